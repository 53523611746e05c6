#!/usr/bin/env python3
"""The layer rule, checked on every include of the program's sources.

Each layer includes only its own folder and the folders of the layers it links
(helper_add_layer in cmake/SourceSets.cmake hands them over as --layer FOLDER=REACH,...), and
every include of the program's own files names its file from src/ ("http/message.h"), never
relative to the including file. A relative include that climbs out of its layer
("../service/hub/json/start_params.h", or "http/../service/hub/json/start_params.h" through
the layer's own folder) would otherwise build unseen, since the compiler finds it beside the
file or resolves the "..". Files directly in src/ (the entry) may include every layer.

Exits 1, naming each file, line and include that breaks the rule, when any does."""

import argparse
import pathlib
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')
RULE = ("each layer includes only itself and the layers below it, naming the file from src/ "
        "(entry -> service/windows -> service/hub -> http -> platform), never with ./ or ../")


def layer_of(path, folders):
    """The longest layer folder that holds `path` (relative to src/), or None."""
    holding = [f for f in folders if path.startswith(f + "/")]
    return max(holding, key=len) if holding else None


def breaks(path, include, quoted, reach, folders):
    """Why `include` in `path` breaks the rule, or None when it keeps it."""
    if any(part in (".", "..") for part in include.split("/")):
        return "named relative to the file"
    named = layer_of(include, folders)
    if named is None:
        # Quotes are for the program's own files, which are named from src/; anything else in
        # angle brackets is the system's or a library's.
        return "not named from src/" if quoted else None
    if named not in reach:
        return f"{named} is above {layer_of(path, folders) or 'this file'}"
    return None


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--layer", action="append", default=[], metavar="FOLDER=REACH,...")
    parser.add_argument("sources", type=pathlib.Path)
    args = parser.parse_args()
    reach_of = {}
    for layer in args.layer:
        folder, reach = layer.split("=", 1)
        reach_of[folder] = set(reach.split(","))
    folders = list(reach_of)

    found = []
    for file in sorted(args.sources.rglob("*")):
        if file.suffix not in (".h", ".cpp"):
            continue
        path = file.relative_to(args.sources).as_posix()
        layer = layer_of(path, folders)
        reach = reach_of[layer] if layer else set(folders)
        for number, line in enumerate(file.read_text(encoding="utf-8").splitlines(), 1):
            match = INCLUDE.match(line)
            if not match:
                continue
            why = breaks(path, match[2], match[1] == '"', reach, folders)
            if why:
                close = '"' if match[1] == '"' else ">"
                found.append(f"{path}:{number}: #include {match[1]}{match[2]}{close}: {why}")
    for line in found:
        print(line)
    if found:
        print(f"layer rule broken by {len(found)} include(s): {RULE}")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())

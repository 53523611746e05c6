#!/usr/bin/env python3
"""Proves the include check on a tree that breaks the layer rule on purpose.

    expect_marked_breaks.py TREE CHECK...

Each include in TREE that breaks the rule ends with the comment `// breaks: WHY`, WHY being the
reason the check must give. Runs CHECK... TREE and exits 0 only when the check exits 1 and names
exactly the marked includes, each with its reason; otherwise prints what differs and exits 1.
The exit status counts as much as the names: a check that names every break but exits 0 would
let any break in src/ pass."""

import pathlib
import re
import subprocess
import sys

MARK = re.compile(r"//\s*breaks:\s*(.+?)\s*$")
NAMED = re.compile(r"^(?P<place>[^:\s]+:\d+): #include .*: (?P<why>[^:]+)$")


def marked_breaks(tree):
    """{"path:line": why} for every marked include, in every file of `tree`: not only the
    suffixes the check reads, so that a check that skips some is caught."""
    marked = {}
    for file in sorted(p for p in tree.rglob("*") if p.is_file()):
        path = file.relative_to(tree).as_posix()
        for number, line in enumerate(file.read_text(encoding="utf-8").splitlines(), 1):
            if match := MARK.search(line):
                marked[f"{path}:{number}"] = match[1]
    return marked


def main():
    tree = pathlib.Path(sys.argv[1])
    check = sys.argv[2:] + [str(tree)]
    expected = marked_breaks(tree)
    run = subprocess.run(check, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    print(run.stdout, end="")

    problems = []
    if run.returncode != 1:
        problems.append(f"the check exited {run.returncode}, not 1")
    named = {}
    summary = []
    for line in run.stdout.splitlines():
        if match := NAMED.match(line):
            named[match["place"]] = match["why"]
        else:
            summary.append(line)
    for place, why in sorted(expected.items()):
        if place not in named:
            problems.append(f"not named: {place} ({why})")
        elif named[place] != why:
            problems.append(f"named for the wrong reason: {place}: {named[place]!r}, not {why!r}")
    problems += [f"named but keeps the rule: {place}" for place in sorted(named.keys() - expected)]
    count = f"layer rule broken by {len(expected)} include(s): "
    if len(summary) != 1 or not summary[0].startswith(count):
        problems.append(f"expected one last line starting {count!r}, got {summary!r}")

    for problem in problems:
        print(f"expect_marked_breaks: {problem}")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())

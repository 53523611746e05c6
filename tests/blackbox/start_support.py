"""Driving POST start end to end: the hub under Wine, its child programs, and the Windows tools
that watch them. Windows only; the Wine session is conftest's."""

import hashlib
import json
import re
import shutil
import subprocess
from dataclasses import dataclass, field
from pathlib import Path

from client import request_h1, request_h2, wait_until
from conftest import (START_DEADLINE, TESTS_DIR, program_command, read_line, stop_process,
                      wait_for_listener, windows_path)

CHILD = TESTS_DIR / "permitted_child.exe"
DEADLINE = 20.0
REQUEST_DEADLINE = 120.0  # a start hashes and creates a process under Wine

EMPTY_DIGEST = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"
NUL_TEXT = "nul byte found in provided data"


def tool(name, *args, timeout=DEADLINE):
    """Runs a Windows test tool to its end and returns its standard output as text."""
    done = subprocess.run(program_command(name, *args), stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                          stderr=subprocess.DEVNULL, timeout=timeout, check=False)
    return done.stdout.decode("utf-8")


def refusal(digest, expected):
    return ("The SHA256 hash of the program requesting execution is: " + digest +
            ". The helper program only allows execution of applications with the SHA256 hash: " +
            expected + ".")


def sha256_of(path):
    return hashlib.sha256(Path(path).read_bytes()).hexdigest()


# --- the hub ---------------------------------------------------------------------------------

class Hub:
    """hub_console under Wine: the control API without the service manager, for a whole module
    (the log it keeps spans every test). Its standard output and error go to files, so a child's
    standard output can be found where the hub's goes."""

    def __init__(self, folder):
        self.folder = Path(folder)
        self.stdout_path = self.folder / "hub.stdout"
        self.stderr_path = self.folder / "hub.stderr"
        self.process = None

    def __enter__(self):
        with open(self.stdout_path, "wb") as out, open(self.stderr_path, "wb") as err:
            self.process = subprocess.Popen(program_command("hub_console_win"), cwd=self.folder,
                                            stdin=subprocess.DEVNULL, stdout=out, stderr=err)
        try:
            wait_for_listener(self.process)
        except BaseException:
            stop_process(self.process)
            raise
        return self

    def __exit__(self, *exc):
        try:
            if self.process.poll() is None:
                post("/stop")  # a child outlives the hub
        finally:
            stop_process(self.process)

    def stdout(self):
        return self.stdout_path.read_bytes()


# --- HTTP/1.1 and HTTP/2 ---------------------------------------------------------------------

def request(method, path, body=b"", fields=(), via="h1"):
    send = request_h2 if via == "h2" else request_h1
    return send(method, path, body, fields, timeout=REQUEST_DEADLINE)


def post(path, body=b"", via="h1"):
    return request("POST", path, body, [("Content-Type", "application/json")] if body else [], via)


def start(path, arg, via="h1"):
    """POST start; the reply text."""
    reply = post("/start", json.dumps({"path": str(path), "arg": arg}).encode(), via)
    assert reply.status == 200, reply
    assert reply.get("content-type") == "text/plain; charset=utf-8", reply.fields
    return reply.body.decode("utf-8")


def stop(via="h1"):
    reply = post("/stop", via=via)
    assert reply.status == 200, reply
    return reply.body.decode("utf-8")


def ping():
    return request("GET", "/ping").body.decode("ascii")


def log_body(via="h1"):
    reply = request("GET", "/logs", via=via)
    assert reply.status == 200, reply
    return reply.body


def log_entries(via="h1"):
    """The log's entries, oldest first, without their newlines. In the body each entry keeps its
    newline and neighbours are joined by one more."""
    body = log_body(via).decode("utf-8")
    entries, position = [], 0
    while position < len(body):
        end = body.index("\n", position)
        entries.append(body[position:end])
        position = end + 2
    return entries


# --- children --------------------------------------------------------------------------------

@dataclass
class ChildBlock:
    """What one permitted_child wrote to its standard error, as the log holds it."""
    pid: int
    parent: int = 0
    created: int = 0
    cmdline: str = None
    argc: int = None
    argv: list = field(default_factory=list)
    rest: list = field(default_factory=list)  # every later line

    @property
    def key(self):
        return (self.pid, self.created)

    @property
    def complete(self):
        return self.argc is not None and len(self.argv) == self.argc


def child_blocks(entries):
    """Splits log entries into the blocks the children wrote. A child's block starts at its
    "pid:" line; it is complete once its "argv[...]" lines are in."""
    blocks, current = [], None
    fields = {"parent: ": ("parent", int), "created: ": ("created", int),
              "cmdline: ": ("cmdline", str), "argc: ": ("argc", int)}
    for entry in entries:
        if entry.startswith("pid: "):
            current = ChildBlock(int(entry[5:]))
            blocks.append(current)
            continue
        if current is None:
            continue
        for prefix, (name, kind) in fields.items():
            if entry.startswith(prefix) and getattr(current, name) in (None, 0):
                setattr(current, name, kind(entry[len(prefix):]))
                break
        else:
            match = re.match(r"argv\[(\d+)\]: ", entry)
            if match and int(match.group(1)) == len(current.argv) and not current.complete:
                current.argv.append(entry[match.end():])
            else:
                current.rest.append(entry)
    return blocks


def known_children():
    return {block.key for block in child_blocks(log_entries())}


def new_child(before, via="h1"):
    """Waits for the block of a child that was not in the log at `before` (a known_children()
    set) to be complete, and returns it."""
    def found():
        fresh = [b for b in child_blocks(log_entries(via)) if b.key not in before and b.complete]
        return fresh[-1] if fresh else None
    return wait_until(found, "the new child's lines in the log", DEADLINE)


def start_child(arg, path=CHILD, via="h1"):
    """An allowed start; the new child's block."""
    before = known_children()
    reply = start(windows_path(path) if isinstance(path, Path) else path, arg, via)
    assert reply == "", reply
    return new_child(before, via)


class Watcher:
    """process_exit_code_win on one child, started while the child runs, because once the
    service has stopped and released it the process can no longer be opened."""

    def __init__(self, pid):
        self.process = subprocess.Popen(program_command("process_exit_code_win", pid),
                                        stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                        stderr=subprocess.DEVNULL)
        first = read_line(self.process, START_DEADLINE)
        assert first == "watching", f"cannot watch process {pid}: {first!r}"

    def result(self):
        """(exit code, exit time) once the process has ended."""
        code = read_line(self.process, DEADLINE)
        when = read_line(self.process, DEADLINE)
        self.process.wait(timeout=DEADLINE)
        self.process.stdout.close()
        return int(code.removeprefix("exit code: ")), int(when.removeprefix("exit time: "))


def running(pid):
    """Whether the process still runs. One that has ended and been released cannot be opened."""
    return tool("process_exit_code_win", pid, 0).split() == ["watching", "running"]


class Holder:
    """hold_open_win: keeps Windows objects open until it is closed."""

    def __init__(self, *args):
        self.process = subprocess.Popen(program_command("hold_open_win", *args),
                                        stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                        stderr=subprocess.DEVNULL)
        line = read_line(self.process, START_DEADLINE)
        if not line.startswith("holding ") or line == "holding 0":
            self.close()
            raise AssertionError(f"hold_open_win {args}: {line!r}")

    def close(self):
        self.process.stdin.close()
        self.process.wait(timeout=DEADLINE)
        self.process.stdout.close()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


def copy_child(folder, name):
    """A copy of the permitted program: same bytes, so the same digest."""
    target = Path(folder) / name
    shutil.copyfile(CHILD, target)
    return target

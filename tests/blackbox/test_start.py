"""POST start end to end: the digest check of the named file, the start of exactly that file as
the one child, its command line, its standard handles, and its error output in GET logs.

The hub (hub_console under Wine) permits permitted_child.exe; that program reports on its
standard error its pid, parent, creation time, command line and parsed arguments, which is how
these tests see what the service did."""

import threading

import pytest

from client import Http1Connection, wait_until
from conftest import PLATFORM, windows_path
from start_support import (CHILD, EMPTY_DIGEST, NUL_TEXT, Holder, Hub, Watcher,
                           child_blocks, copy_child, known_children, log_body, log_entries,
                           new_child, ping, refusal, request, running, sha256_of, start,
                           start_child, stop, tool)

if PLATFORM != "windows":
    pytest.skip("the start handler runs on Windows only", allow_module_level=True)


@pytest.fixture(scope="module")
def hub(tmp_path_factory):
    with Hub(tmp_path_factory.mktemp("hub")) as running_hub:
        yield running_hub


@pytest.fixture(scope="module")
def expected(hub):
    digest = ping()
    assert digest == sha256_of(CHILD), "the test hub must permit permitted_child.exe"
    return digest


def rest_of(block):
    """The lines the child wrote after its arguments, as far as the log holds them now."""
    current = [b for b in child_blocks(log_entries()) if b.key == block.key]
    return current[-1].rest if current else []


def later_lines(block, count):
    """The child's lines after its arguments, once `count` of them are in the log."""
    return wait_until(lambda: len(rest_of(block)) >= count and rest_of(block),
                      f"{count} more lines of child {block.pid}")


# --- refusals --------------------------------------------------------------------------------

def test_refusals_name_both_digests_and_change_nothing(hub, expected, tmp_path):
    guard = start_child("refusal-guard")
    other = tmp_path / "other.bin"
    other.write_bytes(b"not the permitted program\n")
    empty = tmp_path / "empty.bin"
    empty.write_bytes(b"")
    changed = copy_child(tmp_path, "changed.exe")
    changed.write_bytes(changed.read_bytes() + b"\0")
    locked = copy_child(tmp_path, "locked.exe")
    quoted = tmp_path / 'quote"d.exe'
    quoted.write_bytes(CHILD.read_bytes())
    child = windows_path(CHILD)

    cases = [  # (the fault it guards against, path, digest named in the refusal)
        ("a missing file is hashed as something", windows_path(tmp_path / "missing.exe"), ""),
        ("an empty path opens something", "", ""),
        ("a directory is read", windows_path(tmp_path), ""),
        ("a NUL cuts the path to the permitted program", child + "\0.txt", ""),
        ("a name with a double quote opens", windows_path(quoted), ""),
        ("a file nobody may share is read anyway", windows_path(locked), ""),
        ("another file is allowed", windows_path(other), sha256_of(other)),
        ("an empty file has no digest", windows_path(empty), EMPTY_DIGEST),
        ("one appended byte goes unnoticed", windows_path(changed), sha256_of(changed)),
    ]
    log_before = log_body()
    with Holder("file", windows_path(locked)):
        for fault, path, digest in cases:
            for via in ("h1", "h2"):
                assert start(path, "exit", via) == refusal(digest, expected), fault
    assert log_body() == log_before, "a refusal wrote to the log"
    assert running(guard.pid), "a refusal stopped the running child"


# --- the child's command line ----------------------------------------------------------------

QUOTING = [  # (argument, how it stands on the command line)
    ("plain", "plain"),
    ("with space", '"with space"'),
    ("tab\there", '"tab\there"'),
    ("", '""'),
    ('say"hi', 'say\\"hi'),
    ('back\\"slash', 'back\\\\\\"slash'),
    ("ends in space\\", '"ends in space\\\\"'),
    ("dir\\", "dir\\"),
    ("C:\\a b\\c", '"C:\\a b\\c"'),
    ('two \\\\"', '"two \\\\\\\\\\""'),
    ("\u00e9\u4e2d\U0001f600", "\u00e9\u4e2d\U0001f600"),
]


@pytest.mark.parametrize("arg,quoted", QUOTING)
def test_child_gets_its_argument_back_as_one_argument(hub, expected, arg, quoted):
    block = start_child(arg)
    assert block.cmdline == '"' + windows_path(CHILD) + '" ' + quoted
    assert block.argc == 2, "the argument was split or lost"
    assert block.argv[1] == arg


def test_relative_path_starts_from_the_current_folder_unsearched(hub, expected):
    copy_child(hub.folder, "child copy.exe")
    block = start_child("relative", path="child copy.exe", via="h2")
    assert block.cmdline == '"child copy.exe" relative'
    # No extension is added and nothing is searched: the bare name is no file.
    assert start("child copy", "x") == refusal("", expected)


def test_only_standard_error_reaches_the_log(hub, expected):
    block = start_child("stdout-check")
    assert "stdout line" not in block.rest
    assert "stdout line" not in log_entries()
    # The child's standard output is the service's own.
    wait_until(lambda: b"stdout line\n" in hub.stdout(), "the child's line on the hub's stdout")


def test_child_inherits_only_its_three_standard_handles(hub, expected):
    # Open connections give the service accepted sockets besides its listener.
    with Http1Connection() as keep_alive:
        assert keep_alive.request("GET", "/ping").status == 200
        block = start_child("handles")
        rest = wait_until(lambda: "handles end" in rest_of(block) and rest_of(block),
                          "the child's handle list")
    values = dict(line.split(": ", 1) for line in rest if line.startswith("std"))
    standard = {v for v in values.values() if v != "0"}
    inheritable = dict(line.removeprefix("inheritable: ").split(" ", 1) for line in rest
                       if line.startswith("inheritable: "))
    assert standard, rest
    extra = {value: kind for value, kind in inheritable.items() if value not in standard}
    assert not extra, f"the child inherited handles besides its standard ones: {extra}"
    assert standard <= inheritable.keys()


# --- one child at a time ---------------------------------------------------------------------

def test_start_of_the_running_program_stops_it_before_the_new_one_exists(hub, expected):
    old = start_child("first")
    watcher = Watcher(old.pid)
    new = start_child("second")  # the same file, hashed while it runs
    code, ended = watcher.result()
    assert code == 1, "the old child was not killed with exit code 1"
    assert ended <= new.created, "the new child was created before the old one had ended"
    assert running(new.pid)


def test_two_starts_at_once_leave_exactly_one_child(hub, expected):
    before = known_children()
    replies = []
    threads = [threading.Thread(target=lambda a=arg: replies.append(start(windows_path(CHILD), a)))
               for arg in ("race-a", "race-b")]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join(60)
    assert replies == ["", ""]
    new_child(before)
    fresh = [b for b in child_blocks(log_entries()) if b.key not in before]
    alive = [b.pid for b in fresh if running(b.pid)]
    assert len(alive) == 1, f"children of the two starts still running: {alive}"
    watcher = Watcher(alive[0])
    assert stop() == ""
    assert watcher.result()[0] == 1


@pytest.mark.parametrize("via", ["h1", "h2"])
def test_nul_in_argument_fails_the_start_after_stopping_the_child(hub, expected, via):
    old = start_child("before-nul")
    watcher = Watcher(old.pid)
    assert start(windows_path(CHILD), "a\0b", via) == NUL_TEXT
    assert watcher.result()[0] == 1, "the old child was not stopped"
    assert log_entries(via)[-1] == NUL_TEXT
    assert log_body(via).endswith((NUL_TEXT + "\n").encode())


def test_failed_process_creation_answers_and_logs_the_windows_error(hub, expected):
    # The service names each error pipe "helper-stderr-<its pid>-<count>" and makes it as the
    # first instance of that name. Holding every name it could pick next makes the pipe
    # creation fail, a creation failure like any other: Windows says ERROR_ACCESS_DENIED, Wine
    # ERROR_PIPE_BUSY.
    old = start_child("before-failure")
    watcher = Watcher(old.pid)
    texts = {tool("windows_error_text_win", code) for code in (5, 231)}
    with Holder("pipes", f"helper-stderr-{old.parent}-", 0, 999):
        text = start(windows_path(CHILD), "never")
    assert text in texts
    assert watcher.result()[0] == 1, "the old child was not stopped"
    assert log_entries()[-1] == text
    assert log_body().endswith((text + "\n").encode())
    assert start_child("after-failure").argv[1] == "after-failure"


# --- stop ------------------------------------------------------------------------------------

@pytest.mark.parametrize("via", ["h1", "h2"])
def test_stop_kills_the_child_with_exit_code_1_and_then_finds_none(hub, expected, via):
    child = start_child("to-stop")
    watcher = Watcher(child.pid)
    assert stop(via) == ""
    assert watcher.result()[0] == 1
    assert not running(child.pid)
    assert stop(via) == ""


def test_stop_with_a_hash_in_its_word_stops_nothing(hub, expected):
    # Fault: the path cut at "#" over one protocol, so that /stop#a is taken for stop there.
    child = start_child("hash-stop")
    for via in ("h1", "h2"):
        reply = request("POST", "/stop#a", via=via)
        assert (reply.status, reply.body) == (405, b"HTTP method not allowed"), via
    assert running(child.pid), "POST /stop#a stopped the child"


# --- the child's error lines -----------------------------------------------------------------

def test_error_lines_lose_one_final_carriage_return(hub, expected):
    written = b"a\r\nb\r\r\nc\rd\n\nlast\r"
    child = start_child("bytes:" + written.hex())
    assert later_lines(child, 4)[:4] == ["a", "b\r", "c\rd", ""]
    # The last line, without a newline, arrives when the stream ends, and keeps its CR.
    assert stop() == ""
    assert later_lines(child, 5) == ["a", "b\r", "c\rd", "", "last\r"]
    joined = b"a\n\nb\r\n\nc\rd\n\n\n\nlast\r\n"
    assert joined in log_body("h1")
    assert joined in log_body("h2")


def test_line_that_is_not_utf8_ends_the_reader(hub, expected):
    child = start_child("bytes:" + b"good\n\xffbad\nafter\n".hex())
    assert later_lines(child, 1) == ["good"]
    assert stop() == ""
    # Once the next child's lines are in, anything the first reader would still append is too.
    start_child("after-invalid")
    first = [b for b in child_blocks(log_entries()) if b.key == child.key]
    assert first and first[-1].rest == ["good"]
    assert stop() == ""

"""Shared fixtures of the black-box suites: the programs of this build, started as a client meets
them (under Wine in Windows builds), waited for with a deadline and always stopped.

Under Wine a program's sockets belong to its wineserver, not to the program's own process. A
suite runs in a network namespace of its own (so that 127.0.0.1:47890 is its own), but the
build's Wine prefix has a wineserver that was started outside it. So every Windows suite runs
its programs in a copy of the build's prefix, whose wineserver starts inside the namespace: the
`wine_session` fixture below does this for the whole session, by itself, and points WINEPREFIX
at the copy, so that every Wine program a suite starts, however it starts it, uses it."""

import os
import re
import shutil
import signal
import socket
import subprocess
import threading
from pathlib import Path

import pytest

from client import (CONTROL_ADDRESS, REPLY_DEADLINE, Http1Connection, Http2Connection, Http2Frames,
                    port_answers, wait_until)

PLATFORM = os.environ.get("HELPER_PLATFORM", "native")
BUILD_DIR = Path(os.environ.get("HELPER_BUILD_DIR", "."))
TESTS_DIR = BUILD_DIR / "tests"
WINE = os.environ.get("HELPER_WINE", "/usr/lib/wine/wine64")
WINESERVER = str(Path(WINE).with_name("wineserver"))
START_DEADLINE = 60.0  # a first Wine program can take a while
STOP_DEADLINE = 30.0


def program_command(name, *args):
    """The command that runs the program `name` of $HELPER_BUILD_DIR/tests on this platform."""
    if PLATFORM == "windows":
        return [WINE, str(TESTS_DIR / (name + ".exe")), *map(str, args)]
    return [str(TESTS_DIR / name), *map(str, args)]


def windows_path(path):
    """The name a Windows program under Wine gives a host path: drive Z: is the host's root."""
    return "Z:" + str(Path(path).resolve()).replace("/", "\\")


def wait_for_listener(process, address=CONTROL_ADDRESS, timeout=START_DEADLINE):
    """Returns once `address` accepts a connection; fails when `process` ends first or the
    deadline passes."""
    def answers():
        if port_answers(address):
            return True
        if process.poll() is not None:
            raise AssertionError(f"{process.args} ended with {process.returncode} "
                                 f"before {address[0]}:{address[1]} answered")
        return False
    wait_until(answers, f"{address[0]}:{address[1]} to answer", timeout)


def hold_port():
    """A listening socket on the service's address, as another program would hold it. Retries
    while connections of an earlier run linger on the port."""
    holder = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    holder.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)

    def bound():
        try:
            holder.bind(CONTROL_ADDRESS)
            return True
        except OSError:
            return False

    try:
        wait_until(bound, "the control address to be free", 10)
        holder.listen()
    except BaseException:
        holder.close()
        raise
    return holder


def read_line(process, timeout):
    """One line of `process`'s standard output, or a failure when none comes in time."""
    lines = []
    reader = threading.Thread(target=lambda: lines.append(process.stdout.readline()), daemon=True)
    reader.start()
    reader.join(timeout)
    if not lines:
        process.kill()
        raise AssertionError(f"{process.args} said nothing in time")
    return lines[0].decode().strip()


def stop_process(process):
    """Ends `process` if it still runs, and reaps it."""
    if process.poll() is None:
        process.kill()
    process.wait(timeout=STOP_DEADLINE)


def _link_or_copy(source, target):
    # Hard links cost nothing; what Wine rewrites (the registry) is copied for real below.
    try:
        os.link(source, target)
    except OSError:
        shutil.copy2(source, target)


def _copy_prefix(base, copy):
    shutil.copytree(base, copy, symlinks=True, copy_function=_link_or_copy)
    for entry in copy.iterdir():
        if entry.is_file() and not entry.is_symlink():
            entry.unlink()
            shutil.copy2(base / entry.name, entry)


def _quiet(command, env, timeout):
    # Wine's background processes keep the standard handles of the program that started them:
    # they get null ones here, so that no pipe of a test is held open by them.
    subprocess.run(command, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL, timeout=timeout, check=False)


def pytest_sessionfinish(session, exitstatus):
    # A suite that skips itself at module level on the other platform collects no test; that
    # is a pass, not a failure.
    if exitstatus == pytest.ExitCode.NO_TESTS_COLLECTED:
        session.exitstatus = pytest.ExitCode.OK


@pytest.fixture(scope="session", autouse=True)
def wine_session(tmp_path_factory):
    """Windows builds: a private copy of the Wine prefix with its wineserver running in this
    network namespace, in os.environ["WINEPREFIX"] for the whole session; every Wine process in
    it ends with the session. Native builds: nothing."""
    if PLATFORM != "windows":
        yield None
        return
    base = Path(os.environ.get("WINEPREFIX", BUILD_DIR / "wineprefix"))
    prefix = tmp_path_factory.mktemp("wine") / "prefix"
    _copy_prefix(base, prefix)
    saved = os.environ.copy()
    os.environ.update(WINEPREFIX=str(prefix), WINEDEBUG=os.environ.get("WINEDEBUG", "-all"),
                      WINEDLLOVERRIDES=os.environ.get("WINEDLLOVERRIDES", "mscoree,mshtml="))
    env = os.environ.copy()
    try:
        _quiet([WINESERVER, "-p"], env, STOP_DEADLINE)
        _quiet([WINE, "wineboot"], env, START_DEADLINE)
        yield env
    finally:
        _quiet([WINESERVER, "-k"], env, STOP_DEADLINE)
        _quiet([WINESERVER, "-w"], env, STOP_DEADLINE)
        os.environ.clear()
        os.environ.update(saved)
        shutil.rmtree(prefix, ignore_errors=True)


@pytest.fixture
def start_program():
    """A function that starts a program of the build (see program_command) and returns its
    subprocess.Popen; keyword arguments go to Popen (standard handles default to null). Every
    program started through it is killed and reaped when the test ends."""
    started = []

    def start(name, *args, **popen):
        for handle in ("stdin", "stdout", "stderr"):
            popen.setdefault(handle, subprocess.DEVNULL)
        process = subprocess.Popen(program_command(name, *args), **popen)
        started.append(process)
        return process

    yield start
    for process in started:
        stop_process(process)


TEST_SERVER_HOST = "test.local"  # the authority clients of http_test_server send


class HttpTestServer:
    """http_test_server on an ephemeral port of 127.0.0.1; `address` is known once it has said
    which."""

    def __init__(self, workers=2, idle_timeout_ms=0, stderr=subprocess.DEVNULL):
        self.args = [0, workers, idle_timeout_ms]
        self.stderr = stderr
        self.process = None
        self.address = None

    def __enter__(self):
        self.process = subprocess.Popen(program_command("http_test_server", *self.args),
                                        stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                        stderr=self.stderr)
        try:
            line = read_line(self.process, START_DEADLINE)
            match = re.fullmatch(r"listening on (\d+)", line)
            assert match, f"http_test_server did not start: {line!r}"
        except BaseException:
            self.__exit__()
            raise
        self.address = ("127.0.0.1", int(match.group(1)))
        return self

    def __exit__(self, *exc):
        stop_process(self.process)
        self.process.stdout.close()
        if self.process.stderr:
            self.process.stderr.close()

    def url(self, path):
        return f"http://{self.address[0]}:{self.address[1]}{path}"

    # Connections to the server, each with the authority its clients send.
    def http1(self):
        return Http1Connection(self.address, TEST_SERVER_HOST)

    def http2(self):
        return Http2Connection(self.address, authority=TEST_SERVER_HOST)

    def frames(self):
        return Http2Frames(self.address, authority=TEST_SERVER_HOST)


HELLO = b"hello from the test server, sixty-four bytes of body, exactly!!\n"  # GET /hello's body
IDLE_TIMEOUT_MS = 1500  # impatient_server's idle timeout


@pytest.fixture(scope="module")
def server():
    """http_test_server for the suite, with the default idle timeout (a megabyte crosses Wine's
    sockets slowly) and three workers: one may be blocked on purpose while the others serve."""
    with HttpTestServer(workers=3) as running:
        yield running


@pytest.fixture(scope="module")
def impatient_server():
    """Like `server`, with the idle timeout shortened to IDLE_TIMEOUT_MS."""
    with HttpTestServer(workers=3, idle_timeout_ms=IDLE_TIMEOUT_MS) as running:
        yield running


# What GET /throw's handler throws, and how the process ends then: the status of the fail-fast
# request (STATUS_FAIL_FAST_EXCEPTION, measured under Wine as on Windows), or natively SIGABRT.
THROWN = "thrown on purpose by GET /throw"
FAIL_FAST_STATUS = 0xC0000602
# The same end as exit_status gives it.
FAIL_FAST_END = FAIL_FAST_STATUS if PLATFORM == "windows" else -signal.SIGABRT


def end_through_fail_fast(server, trigger):
    """Calls trigger(), which must end `server`'s process (started with stderr=subprocess.PIPE),
    checks that it ended through the fail-fast request, and returns its standard error as text.

    The end is seen on the process, not on the client's connection: under Wine a connection of
    a process that has ended is sometimes left open. Under Wine the exit code is read through a
    handle to the process (process_exit_code_win, started while the process runs): wine's own
    exit status keeps only its lowest byte."""
    watcher = None
    if PLATFORM == "windows":
        from start_support import Watcher  # Windows only: it drives Wine's tools
        with server.http1() as connection:
            pid = connection.request("GET", "/pid").body
        watcher = Watcher(int(pid))
    trigger()
    server.process.wait(timeout=REPLY_DEADLINE)
    if watcher:
        assert watcher.result()[0] == FAIL_FAST_STATUS
    else:
        assert server.process.returncode == -signal.SIGABRT
    return server.process.stderr.read().decode("utf-8")


def failure_report(what_failed):
    """The report of a failure that escaped, thrown by GET /throw's handler: named after the
    worker thread where threads have names (Windows), at a place in the HTTP layer's source."""
    thread = "thread 'worker' failed" if PLATFORM == "windows" else "failure"
    return re.compile(re.escape(thread) + r" at [^\n]*/src/http/[a-z0-9_]+\.(cpp|h):\d+:\d+:\n" +
                      re.escape(f"{what_failed}: {THROWN}") + r"\n")


def start_watched(start, name, **popen):
    """Starts program `name` through `start` (the start_program fixture's function) so that
    exit_status can tell how it ended, also when it ends at once: under Wine through
    process_exit_code_win --start, which holds the process from its creation (wine's own exit
    status keeps only its lowest byte). Standard output must be a pipe: under Wine the watcher's
    lines follow the program's own there."""
    if PLATFORM == "windows":
        program = windows_path(TESTS_DIR / (name + ".exe"))
        return start("process_exit_code_win", "--start", program, **popen)
    return start(name, **popen)


def exit_status(process, timeout=START_DEADLINE):
    """How a program started by start_watched ended, once it has (a start included, within
    `timeout`): under Wine its exit code, natively its return code (minus the signal that ended
    it)."""
    process.wait(timeout=timeout)
    if PLATFORM != "windows":
        return process.returncode
    lines = process.stdout.read().decode().splitlines()
    codes = [line.removeprefix("exit code: ") for line in lines if line.startswith("exit code: ")]
    assert len(codes) == 1, f"the watcher said {lines}"
    return int(codes[0])

"""Running the HTTP test server (natively or under Wine) and speaking raw HTTP/1.1 to it."""

import ctypes
import email.utils
import os
import re
import signal
import socket
import subprocess
import threading
import time
from dataclasses import dataclass, field

PLATFORM = os.environ.get("HELPER_PLATFORM", "native")
BUILD_DIR = os.environ.get("HELPER_BUILD_DIR", "")
WINE = os.environ.get("HELPER_WINE", "/usr/lib/wine/wine64")

# Under Wine a program's first start in a prefix can take a while.
START_DEADLINE = 60.0
REPLY_DEADLINE = 20.0


def tool_command(name, *args):
    """The command line that runs the test program `name` of this build."""
    if PLATFORM == "windows":
        return [WINE, os.path.join(BUILD_DIR, "tests", name + ".exe"), *map(str, args)]
    return [os.path.join(BUILD_DIR, "tests", name), *map(str, args)]


def join_wine_network():
    """Moves this process into the network namespace of the prefix's wineserver.

    Under Wine the sockets of a program are made by the prefix's wineserver, so they live in
    the network namespace where that server runs, which need not be this suite's. Clients of a
    Wine program therefore connect from there. Only ephemeral ports are used, so nothing here
    depends on the suite's own namespace."""
    prefix = os.path.realpath(os.environ["WINEPREFIX"])
    own = os.readlink("/proc/self/ns/net")
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open(f"/proc/{pid}/comm") as comm:
                if not comm.read().startswith("wineserver"):
                    continue
            with open(f"/proc/{pid}/environ", "rb") as environ:
                variables = environ.read().split(b"\0")
            if f"WINEPREFIX={prefix}".encode() not in variables:
                continue
            if os.readlink(f"/proc/{pid}/ns/net") == own:
                return
            with open(f"/proc/{pid}/ns/net") as namespace:
                if ctypes.CDLL(None, use_errno=True).setns(namespace.fileno(), 0x40000000) != 0:
                    raise OSError(ctypes.get_errno(), "setns into the wineserver's network")
            return
        except (FileNotFoundError, ProcessLookupError):
            continue  # a process that ended while we looked


class HttpTestServer:
    """http_test_server on an ephemeral port; the port is known once it has said so."""

    def __init__(self, workers=2, idle_timeout_ms=0, stderr=subprocess.DEVNULL):
        self.args = [0, workers, idle_timeout_ms]
        self.stderr = stderr
        self.process = None
        self.port = None

    def __enter__(self):
        self.process = subprocess.Popen(
            tool_command("http_test_server", *self.args),
            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=self.stderr)
        first_line = []
        reader = threading.Thread(target=lambda: first_line.append(self.process.stdout.readline()),
                                  daemon=True)
        reader.start()
        reader.join(START_DEADLINE)
        line = first_line[0].decode() if first_line else ""
        match = re.fullmatch(r"listening on (\d+)\r?\n", line)
        if not match:
            self.__exit__(None, None, None)
            raise RuntimeError(f"http_test_server did not start: {line!r}")
        self.port = int(match.group(1))
        if PLATFORM == "windows":
            join_wine_network()
        return self

    def __exit__(self, *exc):
        self.process.kill()
        self.process.wait(timeout=30)
        self.process.stdout.close()
        if self.process.stderr:
            self.process.stderr.close()

    def connect(self):
        return Peer(socket.create_connection(("127.0.0.1", self.port), timeout=REPLY_DEADLINE))

    def url(self, path):
        return f"http://127.0.0.1:{self.port}{path}"


@dataclass
class Reply:
    status: int
    head: bytes
    fields: list = field(default_factory=list)  # (lower-case name, value) in order
    body: bytes = b""

    def get(self, name):
        values = [v for n, v in self.fields if n == name]
        return values[0] if values else None


DATE_FORM = re.compile(r"(Mon|Tue|Wed|Thu|Fri|Sat|Sun), \d\d "
                       r"(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) \d{4} "
                       r"\d\d:\d\d:\d\d GMT")


def check_framing(reply):
    """Every final reply carries its exact length and a current HTTP date, and never chunks."""
    assert reply.get("transfer-encoding") is None, reply.head
    assert len([n for n, _ in reply.fields if n == "content-length"]) == 1, reply.head
    date = reply.get("date")
    assert date is not None and DATE_FORM.fullmatch(date), reply.head
    age = time.time() - email.utils.parsedate_to_datetime(date).timestamp()
    assert -5 < age < 60, date


class Peer:
    """One client connection with its own read buffer."""

    def __init__(self, sock):
        self.sock = sock
        self.sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        self.pending = b""

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.sock.close()

    def send(self, data):
        self.sock.sendall(data)

    def _fill(self):
        data = self.sock.recv(65536)
        if not data:
            raise EOFError("connection closed by the server")
        self.pending += data

    def read_until(self, marker):
        while marker not in self.pending:
            self._fill()
        end = self.pending.index(marker) + len(marker)
        data, self.pending = self.pending[:end], self.pending[end:]
        return data

    def read_exact(self, count):
        while len(self.pending) < count:
            self._fill()
        data, self.pending = self.pending[:count], self.pending[count:]
        return data

    def read_reply(self, head_request=False):
        """Reads one reply (an interim 1xx reply included) and checks the framing of a final one."""
        head = self.read_until(b"\r\n\r\n")
        lines = head[:-4].decode("latin-1").split("\r\n")
        version, status = lines[0].split(" ")[:2]
        assert version == "HTTP/1.1", head
        fields = []
        for line in lines[1:]:
            name, value = line.split(":", 1)
            fields.append((name.lower(), value.strip()))
        reply = Reply(int(status), head, fields)
        if reply.status >= 200:
            check_framing(reply)
            if not head_request:
                reply.body = self.read_exact(int(reply.get("content-length")))
        return reply

    def request(self, method, path, body=b"", fields=(), head_request=False):
        self.send(request_bytes(method, path, body, fields))
        return self.read_reply(head_request=head_request)

    def closed_by_server(self):
        """True when the server has closed its side: the next read finds the end of the stream."""
        try:
            while True:
                if self.pending:
                    return False
                data = self.sock.recv(65536)
                if not data:
                    return True
                self.pending += data
        except ConnectionResetError:
            return True


def request_bytes(method, path, body=b"", fields=()):
    head = f"{method} {path} HTTP/1.1\r\nHost: test.local\r\n"
    for name, value in fields:
        head += f"{name}: {value}\r\n"
    if body or method == "POST":
        head += f"Content-Length: {len(body)}\r\n"
    return head.encode() + b"\r\n" + body


def chunked_request(path, coded_body):
    """A POST whose body, already in chunked coding, follows its head."""
    return (f"POST {path} HTTP/1.1\r\nHost: test.local\r\nTransfer-Encoding: chunked\r\n\r\n"
            .encode() + coded_body)


def chunked(*pieces):
    """A chunked body made of `pieces`, with its last chunk."""
    return b"".join(b"%x\r\n%s\r\n" % (len(p), p) for p in pieces if p) + b"0\r\n\r\n"


# What GET /throw's handler throws, and how the process ends then: the status of the fail-fast
# request (STATUS_FAIL_FAST_EXCEPTION, measured under Wine as on Windows), or natively SIGABRT.
THROWN = "thrown on purpose by GET /throw"
FAIL_FAST_STATUS = 0xC0000602


def end_through_fail_fast(server, trigger):
    """Calls trigger(), which must end `server`'s process (started with stderr=subprocess.PIPE),
    checks that it ended through the fail-fast request, and returns its standard error as text.

    Under Wine the exit code is read through a handle to the process (process_exit_code_win,
    started while the process runs): wine's own exit status keeps only its lowest byte."""
    watcher = None
    if PLATFORM == "windows":
        from start_support import Watcher  # Windows only: it drives Wine's tools
        with server.connect() as peer:
            watcher = Watcher(int(peer.request("GET", "/pid").body))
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

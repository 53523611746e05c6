"""The control API as local clients meet it: hub_console under Wine (the service's routes and
runtime without the service manager), driven over raw HTTP/1.1, HTTP/2 with prior knowledge
(python-h2) and curl. Windows only."""

import hashlib
import os
import re
import socket
import subprocess
from pathlib import Path

import pytest

from conftest import (CONTROL_ADDRESS, PLATFORM, START_DEADLINE, TESTS_DIR, program_command,
                      stop_process, wait_for_listener)

if PLATFORM != "windows":
    pytest.skip("the control API runs under Wine in Windows builds only", allow_module_level=True)

import h2.config  # noqa: E402
import h2.connection  # noqa: E402
import h2.events  # noqa: E402

HOST, PORT = CONTROL_ADDRESS
AUTHORITY = f"{HOST}:{PORT}"
REPLY_DEADLINE = 20.0
TEXT = "text/plain; charset=utf-8"
NOT_ALLOWED = b"HTTP method not allowed"
WEB_PAGE = b"Requests from web pages are not accepted"
DATE_FORM = re.compile(r"(Mon|Tue|Wed|Thu|Fri|Sat|Sun), \d\d (Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep"
                       r"|Oct|Nov|Dec) \d{4} \d\d:\d\d:\d\d GMT")
BIND_FAILURE = re.compile(rb"error binding to 127\.0\.0\.1:47890: error creating server listener: "
                          rb".+ \(os error 10048\)\n")

# The build's default digest: the one of the permitted fixture program.
DIGEST = hashlib.sha256((TESTS_DIR / "permitted_child.exe").read_bytes()).hexdigest().encode()
SLEEPER = TESTS_DIR / "sleeper.exe"
SLEEPER_DIGEST = hashlib.sha256(SLEEPER.read_bytes()).hexdigest()


def windows_path(path):
    return "Z:" + str(Path(path).resolve()).replace("/", "\\")


def start_body(path, arg="x"):
    return ('{"path": "' + windows_path(path).replace("\\", "\\\\") + '", "arg": "' + arg +
            '"}').encode()


REFUSAL = ("The SHA256 hash of the program requesting execution is: " + SLEEPER_DIGEST +
           ". The helper program only allows execution of applications with the SHA256 hash: " +
           DIGEST.decode() + ".").encode()


# --- clients ---------------------------------------------------------------------------------

def read_until(connection, buffer, marker):
    while marker not in buffer:
        chunk = connection.recv(65536)
        if not chunk:
            raise AssertionError(f"connection closed before {marker!r}: {bytes(buffer)!r}")
        buffer += chunk


def http1(method, target, body=b"", headers=None):
    """One request on a fresh HTTP/1.1 connection: (status, [(name, value)], body)."""
    fields = [("Host", AUTHORITY)] if headers is None else list(headers)
    if body:
        fields.append(("Content-Length", str(len(body))))
    head = f"{method} {target} HTTP/1.1\r\n" + "".join(f"{n}: {v}\r\n" for n, v in fields) + "\r\n"
    with socket.create_connection(CONTROL_ADDRESS, timeout=REPLY_DEADLINE) as connection:
        connection.sendall(head.encode() + body)
        buffer = bytearray()
        read_until(connection, buffer, b"\r\n\r\n")
        head, _, rest = bytes(buffer).partition(b"\r\n\r\n")
        lines = head.decode("latin-1").split("\r\n")
        status = int(lines[0].split(" ")[1])
        reply_fields = [(n.lower(), v.strip()) for n, v in (line.split(":", 1) for line in lines[1:])]
        length = int(dict(reply_fields).get("content-length", "0"))
        if method == "HEAD":
            return status, reply_fields, rest
        buffer = bytearray(rest)
        while len(buffer) < length:
            chunk = connection.recv(65536)
            if not chunk:
                break
            buffer += chunk
        return status, reply_fields, bytes(buffer)


def http2(method, target, body=b"", headers=None):
    """One request on a fresh HTTP/2 connection with prior knowledge: (status, fields, body)."""
    # Outbound checks off: a request without any authority is one of the cases.
    config = h2.config.H2Configuration(client_side=True, header_encoding=None,
                                       validate_outbound_headers=False)
    peer = h2.connection.H2Connection(config=config)
    with socket.create_connection(CONTROL_ADDRESS, timeout=REPLY_DEADLINE) as connection:
        peer.initiate_connection()
        extra = [("host", AUTHORITY)] if headers is None else [(n.lower(), v) for n, v in headers]
        authority = [v for n, v in extra if n == "host"]
        request = [(":method", method), (":scheme", "http"), (":path", target)]
        if authority:
            request.insert(1, (":authority", authority[0]))
        request += [(n, v) for n, v in extra if n != "host"]
        peer.send_headers(1, request, end_stream=not body)
        if body:
            peer.send_data(1, body, end_stream=True)
        connection.sendall(peer.data_to_send())
        status, fields, data = None, [], bytearray()
        while True:
            chunk = connection.recv(65536)
            if not chunk:
                raise AssertionError("connection closed before the reply ended")
            for event in peer.receive_data(chunk):
                if isinstance(event, h2.events.ResponseReceived):
                    for name, value in event.headers:
                        name, value = name.decode(), value.decode()
                        if name == ":status":
                            status = int(value)
                        else:
                            fields.append((name, value))
                elif isinstance(event, h2.events.DataReceived):
                    data += event.data
                    peer.acknowledge_received_data(event.flow_controlled_length, 1)
                elif isinstance(event, h2.events.StreamEnded):
                    return status, fields, bytes(data)
                elif isinstance(event, h2.events.StreamReset):
                    raise AssertionError(f"stream reset: {event.error_code}")
            connection.sendall(peer.data_to_send())


PROTOCOLS = {"http1": http1, "http2": http2}


def check(reply, status, content_type, body, method="GET"):
    """Status, body and the reply's whole set of header fields."""
    got_status, fields, got_body = reply
    names = sorted(name for name, _ in fields)
    assert (got_status, names) == (status, ["content-length", "content-type", "date"]), fields
    values = dict(fields)
    assert values["content-type"] == content_type
    assert DATE_FORM.fullmatch(values["date"]), values["date"]
    if method == "HEAD":
        assert got_body == b""
    else:
        assert (values["content-length"], got_body) == (str(len(body)), body)


# --- the hub ---------------------------------------------------------------------------------

@pytest.fixture(scope="module")
def hub(wine_session):
    process = subprocess.Popen(program_command("hub_console_win"), stdin=subprocess.DEVNULL,
                               stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    try:
        wait_for_listener(process)
        yield process
    finally:
        stop_process(process)


# Runs before the module's hub exists: here the port must be someone else's.
def test_address_taken_ends_with_bind_failure(start_program):
    with socket.socket() as holder:
        holder.bind(CONTROL_ADDRESS)
        holder.listen()
        process = start_program("hub_console_win", stderr=subprocess.PIPE)
        _, stderr = process.communicate(timeout=START_DEADLINE)
    assert process.returncode != 0
    assert BIND_FAILURE.search(stderr), stderr


# method, target, request body, extra header fields, status, content type, reply body
ROUTES = [
    ("GET", "/ping", b"", None, 200, TEXT, DIGEST),
    ("GET", "/ping/extra", b"", None, 200, TEXT, DIGEST),
    ("GET", "/ping/", b"", None, 200, TEXT, DIGEST),
    ("GET", "/ping?x=1", b"", None, 200, TEXT, DIGEST),
    ("GET", "/PING", b"", None, 405, TEXT, NOT_ALLOWED),
    ("GET", "/", b"", None, 405, TEXT, NOT_ALLOWED),
    ("GET", "//ping", b"", None, 405, TEXT, NOT_ALLOWED),
    ("GET", "/%70ing", b"", None, 405, TEXT, NOT_ALLOWED),
    ("GET", "/pingx", b"", None, 405, TEXT, NOT_ALLOWED),
    # "#" is a byte of the path like any other: these words are no route's.
    ("GET", "/ping#x", b"", None, 405, TEXT, NOT_ALLOWED),
    ("POST", "/ping#x", b"", None, 405, TEXT, NOT_ALLOWED),
    ("PUT", "/ping#x", b"", None, 405, TEXT, NOT_ALLOWED),
    ("GET", "/logs#", b"", None, 405, TEXT, NOT_ALLOWED),
    ("POST", "/logs#", b"", None, 405, TEXT, NOT_ALLOWED),
    ("DELETE", "/logs#", b"", None, 405, TEXT, NOT_ALLOWED),
    ("GET", "/stop#a", b"", None, 405, TEXT, NOT_ALLOWED),
    ("POST", "/stop#a", b"", None, 405, TEXT, NOT_ALLOWED),
    ("OPTIONS", "/stop#a", b"", None, 405, TEXT, NOT_ALLOWED),
    ("POST", "/ping", b"", None, 405, TEXT, NOT_ALLOWED),
    ("PUT", "/stop", b"", None, 405, TEXT, NOT_ALLOWED),
    ("DELETE", "/logs", b"", None, 405, TEXT, NOT_ALLOWED),
    ("OPTIONS", "/ping", b"", None, 405, TEXT, NOT_ALLOWED),
    ("HEAD", "/ping", b"", None, 405, TEXT, NOT_ALLOWED),
    ("GET", "/stop", b"", None, 405, TEXT, NOT_ALLOWED),
    ("GET", "/start", b"", None, 405, TEXT, NOT_ALLOWED),
    ("GET", "/logs", b"", None, 200, "text/plain", b""),
    ("GET", "/logs", b"", None, 200, "text/plain", b""),
    ("POST", "/stop", b"", None, 200, TEXT, b""),
    ("POST", "/stop", b"ignored body", None, 200, TEXT, b""),
    ("POST", "/stop/now", b"", None, 200, TEXT, b""),
    ("POST", "/start", b"{}", [("Host", AUTHORITY), ("Content-Type", "text/plain")], 415, TEXT,
     b"The request's content-type is not supported"),
    ("POST", "/start", b"", None, 400, TEXT,
     b"Request body deserialize error: EOF while parsing a value at line 1 column 0"),
    ("POST", "/start/stop", b"", None, 400, TEXT,
     b"Request body deserialize error: EOF while parsing a value at line 1 column 0"),
    ("POST", "/start/extra", start_body(SLEEPER), None, 200, TEXT, REFUSAL),
    ("GET", "/ping", b"", [("Host", "localhost:47890")], 200, TEXT, DIGEST),
    ("GET", "/ping", b"", [("Host", "[::1]:47890")], 200, TEXT, DIGEST),
    ("GET", "/ping", b"", [("Origin", "http://evil.example"), ("Host", AUTHORITY)], 403, TEXT,
     WEB_PAGE),
    ("GET", "/ping", b"", [("Host", "evil.example:47890")], 403, TEXT, WEB_PAGE),
]


@pytest.mark.parametrize("protocol", PROTOCOLS)
def test_routes(hub, protocol):
    send = PROTOCOLS[protocol]
    for method, target, body, headers, status, content_type, reply_body in ROUTES:
        reply = send(method, target, body, headers)
        try:
            check(reply, status, content_type, reply_body, method)
        except AssertionError as failure:
            raise AssertionError(f"{method} {target} over {protocol}: {reply}") from failure


def test_absolute_form_target(hub):
    check(http1("GET", f"http://{AUTHORITY}/ping"), 200, TEXT, DIGEST)
    check(http1("GET", "http://evil.example/ping", headers=[("Host", AUTHORITY)]), 403, TEXT,
          WEB_PAGE)


def test_request_without_authority_is_served(hub):
    check(http2("GET", "/ping", headers=[]), 200, TEXT, DIGEST)


def test_curl_over_both_protocols(hub):
    for options in ([], ["--http2-prior-knowledge"]):
        done = subprocess.run(["curl", "-sS", "-m", "20", *options, f"http://{AUTHORITY}/ping"],
                              capture_output=True, timeout=60, check=False)
        assert (done.returncode, done.stdout) == (0, DIGEST), done.stderr


# A web page's start of the permitted program is refused and starts nothing: the child would
# write its lines to the log.
def test_web_page_changes_nothing(hub):
    permitted = start_body(TESTS_DIR / "permitted_child.exe", "exit")
    for headers in ([("Host", AUTHORITY), ("Origin", "null")], [("Host", "evil.example:47890")]):
        for send in PROTOCOLS.values():
            check(send("POST", "/start", permitted, headers), 403, TEXT, WEB_PAGE)
    check(http1("GET", "/logs"), 200, "text/plain", b"")


def test_keep_alive_serves_requests_in_turn(hub):
    with socket.create_connection(CONTROL_ADDRESS, timeout=REPLY_DEADLINE) as connection:
        request = f"GET /ping HTTP/1.1\r\nHost: {AUTHORITY}\r\n\r\n".encode()
        connection.sendall(request * 3)
        buffer = bytearray()
        while buffer.count(DIGEST) < 3:
            chunk = connection.recv(65536)
            assert chunk, bytes(buffer)
            buffer += chunk
    assert buffer.count(b"HTTP/1.1 200 ") == 3

"""The control API as local clients meet it: hub_console under Wine (the service's routes and
runtime without the service manager), driven over raw HTTP/1.1, HTTP/2 with prior knowledge
(python-h2) and curl. Windows only."""

import json
import re
import subprocess

import pytest

from client import (CONTROL_AUTHORITY, DATE_FORM, Http1Connection, Http2Connection, chunked,
                    request_h1, request_h2)
from conftest import (FAIL_FAST_STATUS, PLATFORM, TESTS_DIR, exit_status, start_watched,
                      windows_path)
from start_support import CHILD, Hub, refusal, sha256_of, tool

if PLATFORM != "windows":
    pytest.skip("the control API runs under Wine in Windows builds only", allow_module_level=True)

AUTHORITY = CONTROL_AUTHORITY
TEXT = "text/plain; charset=utf-8"
NOT_ALLOWED = b"HTTP method not allowed"
WEB_PAGE = b"Requests from web pages are not accepted"
REPEATED_HOST = b"bad request: more than one Host header field"
# The one report of a listener whose address is taken, in the thread that runs the listener
# (hub_console's main thread, which has no name), before the system's text for WSAEADDRINUSE.
BIND_FAILURE = (rb"failure at [^\n]*/src/service/hub/run_hub_win\.cpp:\d+:\d+:\n" +
                re.escape(b"error binding to 127.0.0.1:47890: error creating server listener: "))

# The build's default digest: the one of the permitted fixture program.
DIGEST = sha256_of(CHILD).encode()
SLEEPER = TESTS_DIR / "sleeper.exe"
REFUSAL = refusal(sha256_of(SLEEPER), DIGEST.decode()).encode()


def start_body(path, arg="x"):
    return json.dumps({"path": windows_path(path), "arg": arg}).encode()


PROTOCOLS = {"http1": request_h1, "http2": request_h2}


def send(protocol, method, target, body=b"", headers=None):
    """`headers`, when given, are the request's whole header list, Host among them, and maybe
    HTTP/2's :authority, which HTTP/1.1 carries in an absolute-form target (client.py)."""
    if headers is None:
        return PROTOCOLS[protocol](method, target, body)
    return PROTOCOLS[protocol](method, target, body, headers, host=None)


def check(reply, status, content_type, body, method="GET"):
    """Status, body and the reply's whole set of header fields, but for HTTP/1.1's
    `connection: close` after a reply the layer makes itself: the connection's matter, for
    which HTTP/2 has no field."""
    assert reply.get("connection") in (None, "close"), reply
    names = sorted(name for name, _ in reply.fields if name != "connection")
    assert (reply.status, names) == (status, ["content-length", "content-type", "date"]), reply
    values = dict(reply.fields)
    assert values["content-type"] == content_type
    assert DATE_FORM.fullmatch(values["date"]), values["date"]
    if method == "HEAD":
        assert reply.body == b""
    else:
        assert (values["content-length"], reply.body) == (str(len(body)), body)


# --- the hub ---------------------------------------------------------------------------------

@pytest.fixture(scope="module")
def hub(tmp_path_factory):
    with Hub(tmp_path_factory.mktemp("hub")) as running_hub:
        yield running_hub


# The module's hub holds the address, as any other program could: a second one cannot bind it.
def test_address_taken_ends_with_bind_failure(hub, start_program):
    # Fault: an exit, or an end that unwinds, in place of the fail-fast request; a report that
    # says more or less than the one failure.
    process = start_watched(start_program, "hub_console_win", stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE)
    assert exit_status(process) == FAIL_FAST_STATUS
    stderr = process.stderr.read()
    in_use = tool("windows_error_text_win", 10048).encode()
    assert re.fullmatch(BIND_FAILURE + re.escape(in_use + b"\n"), stderr), stderr


def numbered_fields(count):
    return [(f"X-F{i}", "v") for i in range(count)]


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
    # Every host name counts: an absolute-form target's, HTTP/2's :authority (over HTTP/1.1 an
    # absolute-form target), every Host field; an empty one names none.
    ("GET", f"http://{AUTHORITY}/ping", b"", None, 200, TEXT, DIGEST),
    ("GET", "http://localhost:47890/ping", b"", [("Host", "evil.example:47890")], 403, TEXT,
     WEB_PAGE),
    ("GET", "http://evil.example/ping", b"", None, 403, TEXT, WEB_PAGE),
    ("GET", "http://example.test/ping", b"", [], 403, TEXT, WEB_PAGE),
    ("GET", "http:///ping", b"", [("Host", "evil.example")], 403, TEXT, WEB_PAGE),
    ("GET", "/ping", b"", [(":authority", "127.0.0.1"), ("Host", "evil.example")], 403, TEXT,
     WEB_PAGE),
    ("GET", "/ping", b"", [(":authority", ""), ("Host", "evil.example")], 403, TEXT, WEB_PAGE),
    ("GET", "/ping", b"", [(":authority", AUTHORITY), ("Host", "localhost")], 200, TEXT, DIGEST),
    # A second Host field is a bad request, refused before any route looks at the names.
    ("GET", "/ping", b"", [("Host", "127.0.0.1"), ("Host", "evil.example")], 400, TEXT,
     REPEATED_HOST),
    ("GET", "/ping", b"", [("Host", ""), ("Host", "evil.example")], 400, TEXT, REPEATED_HOST),
    ("GET", "/ping", b"", [("Host", AUTHORITY), ("Host", AUTHORITY)], 400, TEXT, REPEATED_HOST),
    # CONNECT's target names its host as HTTP/2's :authority does, and no route takes it.
    ("CONNECT", "evil.example:443", b"", [], 403, TEXT, WEB_PAGE),
    ("CONNECT", AUTHORITY, b"", [], 405, TEXT, NOT_ALLOWED),
    # The limits of a head: its fields, Host among them (over HTTP/2, :authority), its bytes.
    ("GET", "/ping", b"", [("Host", AUTHORITY), *numbered_fields(99)], 200, TEXT, DIGEST),
    ("GET", "/ping", b"", [("Host", AUTHORITY), *numbered_fields(100)], 431, TEXT,
     b"more than 100 header fields"),
    ("GET", "/ping", b"", [("Host", AUTHORITY), ("X-Big", "b" * 17000)], 431, TEXT,
     b"request head larger than 16384 bytes"),
]


@pytest.mark.parametrize("protocol", PROTOCOLS)
def test_routes(hub, protocol):
    for method, target, body, headers, status, content_type, reply_body in ROUTES:
        reply = send(protocol, method, target, body, headers)
        try:
            check(reply, status, content_type, reply_body, method)
        except AssertionError as failure:
            raise AssertionError(f"{method} {target} over {protocol}: {reply}") from failure


OVER_THE_BODY_LIMIT = (1 << 20) + 1


def send_past_the_body_limit(protocol, path, declared):
    """A POST whose body is past the limit: declared, a content-length and no body; else sent
    without one, chunked over HTTP/1.1 and in DATA frames over HTTP/2."""
    if protocol == "http1":
        with Http1Connection() as connection:
            if declared:
                return connection.request(
                    "POST", path, fields=[("Content-Length", str(OVER_THE_BODY_LIMIT))])
            # In pieces, as the limit is met by their sum rather than by one chunk's size.
            connection.send(connection.chunked_request(path, chunked(*[b"x" * 65536] * 17)))
            return connection.read_reply()
    with Http2Connection() as connection:
        if declared:
            stream = connection.start("POST", path, [("content-length", str(OVER_THE_BODY_LIMIT))],
                                      end_stream=False)
        else:
            stream = connection.start("POST", path, end_stream=False)
            connection.send_body(stream, b"x" * OVER_THE_BODY_LIMIT)
        return connection.wait(stream)[0]


BODY_TOO_LARGE = b"request body larger than 1048576 bytes"

# path, whether the length is declared, status, reply body
BODY_LIMITS = [
    ("/ping", True, 413, BODY_TOO_LARGE),
    ("/start", True, 413, BODY_TOO_LARGE),
    ("/start", False, 400, b"Request body read error: error reading a body from connection: " +
     BODY_TOO_LARGE),
]


@pytest.mark.parametrize("protocol", PROTOCOLS)
def test_body_limit(hub, protocol):
    for path, declared, status, reply_body in BODY_LIMITS:
        reply = send_past_the_body_limit(protocol, path, declared)
        try:
            check(reply, status, TEXT, reply_body, "POST")
        except AssertionError as failure:
            raise AssertionError(f"POST {path} (declared: {declared}) over {protocol}: "
                                 f"{reply}") from failure


def test_request_without_authority_is_served(hub):
    check(request_h2("GET", "/ping", host=None), 200, TEXT, DIGEST)


def test_curl_over_both_protocols(hub):
    for options in ([], ["--http2-prior-knowledge"]):
        done = subprocess.run(["curl", "-sS", "-m", "20", *options, f"http://{AUTHORITY}/ping"],
                              capture_output=True, timeout=60, check=False)
        assert (done.returncode, done.stdout) == (0, DIGEST), done.stderr


# A web page's start of the permitted program is refused and starts nothing: the child would
# write its lines to the log.
def test_web_page_changes_nothing(hub):
    permitted = start_body(CHILD, "exit")
    for headers in ([("Host", AUTHORITY), ("Origin", "null")], [("Host", "evil.example:47890")]):
        for protocol in PROTOCOLS:
            check(send(protocol, "POST", "/start", permitted, headers), 403, TEXT, WEB_PAGE)
    check(request_h1("GET", "/logs"), 200, "text/plain", b"")


def test_keep_alive_serves_requests_in_turn(hub):
    with Http1Connection() as connection:
        connection.send(connection.request_bytes("GET", "/ping") * 3)
        replies = [connection.read_reply() for _ in range(3)]
    assert [(reply.status, reply.body) for reply in replies] == [(200, DIGEST)] * 3

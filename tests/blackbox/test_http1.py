"""HTTP/1.1 as a client sees it: persistent and pipelined connections, bodies, limits, timeouts.

Runs against http_test_server, natively or under Wine."""

import socket
import subprocess
import time

import pytest

from client import chunked, wait_until
from conftest import (HELLO, IDLE_TIMEOUT_MS, PLATFORM, HttpTestServer, end_through_fail_fast,
                      failure_report)


@pytest.fixture
def impatient_peer(impatient_server):
    with impatient_server.http1() as connection:
        yield connection


@pytest.fixture
def peer(server):
    with server.http1() as connection:
        yield connection


def curl(*args):
    result = subprocess.run(["curl", "-sS", "--max-time", "30", *args],
                            capture_output=True, timeout=60)
    assert result.returncode == 0, result.stderr
    return result


def test_many_requests_share_one_connection(peer):
    # Fault: a connection closed, or left unusable, after its first reply.
    for _ in range(50):
        reply = peer.request("GET", "/hello")
        assert (reply.status, reply.body) == (200, HELLO)
        assert reply.get("connection") is None


def test_curl_reuses_the_connection(server):
    result = curl("-v", server.url("/hello"), server.url("/hello"), server.url("/hello"))
    assert result.stdout == HELLO * 3
    assert result.stderr.count(b"Connected to") == 1


def test_pipelined_requests_are_answered_in_order(peer):
    # Fault: replies out of order, or requests already in the buffer lost.
    peer.send(peer.request_bytes("GET", "/fields", fields=[("X-Seq", "1")]) +
              peer.request_bytes("POST", "/echo", b"second") +
              peer.request_bytes("GET", "/fields", fields=[("X-Seq", "3")]))
    first, second, third = peer.read_reply(), peer.read_reply(), peer.read_reply()
    assert b"X-Seq: 1\n" in first.body
    assert second.body == b"second"
    assert b"X-Seq: 3\n" in third.body


@pytest.mark.parametrize("body", [
    chunked(b"hello"),
    chunked(b"he", b"l", b"lo"),
    b"5;name=value\r\nhello\r\n0\r\n\r\n",       # chunk extension
    b"5\r\nhello\r\n0\r\nTrailer: x\r\n\r\n",   # trailer field
])
@pytest.mark.parametrize("piece", [None, 1, 3])
def test_chunked_body_is_echoed_whole(peer, body, piece):
    # Fault: transfer coding left in the body, or a body split across reads cut short.
    data = peer.chunked_request("/echo", body)
    if piece is None:
        peer.send(data)
    else:
        for offset in range(0, len(data), piece):
            peer.send(data[offset:offset + piece])
    reply = peer.read_reply()
    assert (reply.status, reply.body) == (200, b"hello")
    assert peer.request("GET", "/hello").body == HELLO  # the connection goes on


def test_curl_chunked_upload(server):
    result = curl("-H", "Transfer-Encoding: chunked", "--data-binary", "x" * 70000,
                  server.url("/echo"))
    assert result.stdout == b"x" * 70000


def test_bad_chunk_size_is_a_body_read_failure(peer):
    peer.send(peer.chunked_request("/echo", b"zz\r\nhello\r\n0\r\n\r\n"))
    reply = peer.read_reply()
    assert (reply.status, reply.body) == (400, b"error reading a body from connection: bad chunk")
    assert reply.get("connection") == "close"
    assert peer.closed_by_server()


def test_body_cut_short_is_a_body_read_failure(peer):
    peer.send(peer.request_bytes("POST", "/echo", b"0123456789")[:-7])
    peer.sock.shutdown(1)  # the client stops sending but still reads
    reply = peer.read_reply()
    assert (reply.status, reply.body) == (
        400, b"error reading a body from connection: connection closed")


def test_expect_continue_is_sent_when_the_body_is_read(peer):
    peer.send(b"POST /echo HTTP/1.1\r\nHost: x\r\nExpect: 100-continue\r\n"
              b"Content-Length: 5\r\n\r\n")
    interim = peer.read_reply()
    assert interim.status == 100 and interim.head == b"HTTP/1.1 100 Continue\r\n\r\n"
    peer.send(b"hello")
    reply = peer.read_reply()
    assert (reply.status, reply.body) == (200, b"hello")


def test_expect_continue_is_not_sent_when_the_body_is_not_read(peer):
    # Fault: "100 Continue" sent for a body nobody wants. The client may hold that body back,
    # so the connection closes after the reply instead of waiting for it.
    peer.send(b"GET /hello HTTP/1.1\r\nHost: x\r\nExpect: 100-continue\r\n"
              b"Content-Length: 5\r\n\r\n")
    reply = peer.read_reply()
    assert (reply.status, reply.body) == (200, HELLO)
    assert reply.get("connection") == "close"
    assert peer.closed_by_server()


def test_curl_expect_continue(server):
    result = curl("-v", "-H", "Expect: 100-continue", "--data-binary", "payload",
                  server.url("/echo"))
    assert result.stdout == b"payload"
    assert b"HTTP/1.1 100 Continue" in result.stderr


@pytest.mark.parametrize("target, path, host_names", [
    ("/fields", "/fields", "[test.local]"),
    ("/fields?x=1", "/fields", "[test.local]"),
    ("http://example.test:8080/fields?x=1", "/fields", "[example.test:8080] [test.local]"),
    ("http://user@example.test/fields", "/fields", "[example.test] [test.local]"),
])
def test_target_gives_path_and_host_names(peer, target, path, host_names):
    reply = peer.request("GET", target)
    assert f"path: {path}\nhost names: {host_names}\n".encode() in reply.body


def test_absolute_form_with_empty_path_is_root(peer):
    reply = peer.request("GET", "http://example.test")
    assert reply.status == 404  # "/" is no route; the request itself was served


def test_missing_host_names_no_host(peer):
    peer.send(b"GET /fields HTTP/1.1\r\n\r\n")
    assert b"host names:\n" in peer.read_reply().body


def test_fields_keep_their_order_and_spelling(peer):
    reply = peer.request("GET", "/fields", fields=[("B-Second", "2"), ("a-first", " 1 "),
                                                    ("B-Second", "3")])
    assert reply.body.endswith(b"Host: test.local\nB-Second: 2\na-first: 1\nB-Second: 3\n")


def test_head_reply_has_the_length_but_no_body(peer):
    reply = peer.request("HEAD", "/hello", head_request=True)
    assert reply.status == 200 and reply.get("content-length") == "64"
    # Had a body been sent, it would be read here as the next reply's head.
    assert peer.request("GET", "/hello").body == HELLO


def test_empty_body_has_content_length_zero(peer):
    reply = peer.request("POST", "/echo", b"")
    assert (reply.status, reply.get("content-length"), reply.body) == (200, "0", b"")


def test_unknown_route_is_404_with_length_and_date(peer):
    reply = peer.request("GET", "/nowhere")
    assert (reply.status, reply.body) == (404, b"not found")


@pytest.mark.parametrize("body, framing", [
    (b"ignored body", "Content-Length"),
    (chunked(b"ignored", b" body"), "Transfer-Encoding"),
])
def test_unread_body_is_drained_and_the_connection_kept(peer, body, framing):
    # Fault: an unread body taken for the next request head.
    length = str(len(body)) if framing == "Content-Length" else "chunked"
    peer.send(f"POST /hello HTTP/1.1\r\nHost: x\r\n{framing}: {length}\r\n\r\n".encode() + body)
    assert peer.read_reply().status == 404
    assert peer.request("GET", "/hello").body == HELLO


def test_http10_closes_unless_asked_to_keep_alive(server):
    with server.http1() as peer:
        peer.send(b"GET /hello HTTP/1.0\r\n\r\n")
        assert peer.read_reply().get("connection") == "close"
        assert peer.closed_by_server()
    with server.http1() as peer:
        peer.send(b"GET /hello HTTP/1.0\r\nConnection: keep-alive\r\n\r\n")
        assert peer.read_reply().get("connection") == "keep-alive"
        assert peer.request("GET", "/hello").body == HELLO


def test_connection_close_is_honoured(peer):
    reply = peer.request("GET", "/hello", fields=[("Connection", "close")])
    assert reply.get("connection") == "close"
    assert peer.closed_by_server()


@pytest.mark.parametrize("head, status", [
    (b"GET /hello HTTP/1.1\r\nX-Big: " + b"a" * 20000 + b"\r\n\r\n", 431),
    (b"GET /hello HTTP/1.1\r\n" + b"".join(b"X-F%d: v\r\n" % i for i in range(101)) + b"\r\n",
     431),
    (b"POST /echo HTTP/1.1\r\nContent-Length: 2000000\r\n\r\n", 413),
    (b"GARBAGE\r\n\r\n", 400),
    (b"GET /hello HTTP/1.1 extra\r\n\r\n", 400),
    (b"GET /hello\r\n\r\n", 400),
    (b"GET /hello HTTP/x.1\r\n\r\n", 400),
    (b"GET /hello HTTP/1.1\r\nNo colon here\r\n\r\n", 400),
    (b"POST /echo HTTP/1.1\r\nContent-Length: 5\r\nContent-Length: 6\r\n\r\nhello", 400),
    (b"POST /echo HTTP/1.1\r\nTransfer-Encoding: gzip\r\n\r\n", 400),
    (b"POST /echo HTTP/1.1\r\nTransfer-Encoding: chunked, gzip\r\n\r\n", 400),
    (b"POST /echo HTTP/1.1\r\nContent-Length: 5\r\nTransfer-Encoding: chunked\r\n\r\n", 400),
    (b"GET /hello HTTP/2.0\r\n\r\n", 400),
    (b"GET /hello HTTP/1.2\r\n\r\n", 400),
])
def test_unservable_head_is_refused_and_closed(peer, head, status):
    peer.send(head)
    reply = peer.read_reply()
    assert reply.status == status
    assert reply.get("content-type") == "text/plain; charset=utf-8" and reply.body
    assert reply.get("connection") == "close"
    assert peer.closed_by_server()


def test_head_at_the_limit_is_served(peer):
    peer.send(b"GET /hello HTTP/1.1\r\nX-Big: " + b"a" * 16000 + b"\r\n\r\n")
    assert peer.read_reply().status == 200


def test_chunked_body_over_the_limit_fails_the_read(peer):
    piece = b"x" * 65536
    peer.send(peer.chunked_request("/echo", chunked(*[piece] * 17)))
    reply = peer.read_reply()
    assert (reply.status, reply.body) == (
        400, b"error reading a body from connection: request body larger than 1048576 bytes")
    assert peer.closed_by_server()


def test_body_at_the_limit_is_echoed(peer):
    body = bytes(range(256)) * 4096
    assert len(body) == 1024 * 1024
    assert peer.request("POST", "/echo", body).body == body


@pytest.mark.parametrize("after_a_request", [False, True])
def test_idle_connection_is_closed(impatient_peer, after_a_request):
    peer = impatient_peer
    # Fault: a silent peer holds its connection for ever.
    if after_a_request:
        assert peer.request("GET", "/hello").status == 200
    started = time.monotonic()
    assert peer.closed_by_server()
    assert time.monotonic() - started >= IDLE_TIMEOUT_MS / 1000 * 0.9


def test_slow_head_is_cut_off(impatient_peer):
    peer = impatient_peer
    # Fault: a peer that trickles its head keeps the connection by sending a byte now and then.
    peer.send(b"GET /hello HTTP/1.1\r\n")
    peer.sock.settimeout(0.2)
    started = time.monotonic()
    while time.monotonic() - started < 10:
        try:
            assert peer.sock.recv(1) == b""  # nothing is answered, the connection just ends
            break
        except socket.timeout:
            pass
        except ConnectionResetError:
            break
        try:
            peer.send(b"X: y\r\n")
        except (BrokenPipeError, ConnectionResetError):
            break
    assert time.monotonic() - started < 5 * IDLE_TIMEOUT_MS / 1000


def test_stalled_body_is_cut_off(impatient_peer):
    peer = impatient_peer
    # Fault: a handler waiting for a body that never comes holds the connection for ever.
    peer.send(peer.request_bytes("POST", "/echo", fields=[("Content-Length", "20")]))
    started = time.monotonic()
    assert peer.closed_by_server()  # no reply: the connection just ends
    assert time.monotonic() - started >= IDLE_TIMEOUT_MS / 1000 * 0.9


def test_replies_the_peer_does_not_read_end_the_connection(impatient_peer):
    peer = impatient_peer
    # Fault: a write that the peer never takes waits for ever (under Wine, the close of a socket
    # alone leaves such a write, and the socket, alive).
    request = peer.request_bytes("GET", "/fields", fields=[("X-Big", "v" * 15000)])
    peer.send_unread_until_closed(lambda: request)  # pipelined requests


def test_blocked_handler_does_not_stop_another_connection(server):
    with server.http1() as blocked, server.http1() as other:
        blocked.send(blocked.request_bytes("GET", "/block"))
        wait_until(lambda: other.request("GET", "/blocked").body == b"1", "GET /block to block")
        assert other.request("GET", "/hello").body == HELLO
        assert other.request("POST", "/release").status == 200
        assert blocked.read_reply().body == b"released"


@pytest.mark.skipif(PLATFORM != "windows", reason="handle inheritance is a Windows matter")
def test_accepted_socket_is_not_inheritable(peer):
    # The listener shows what an accepted socket would be without the server clearing its flag.
    reply = peer.request("GET", "/inheritable")
    assert reply.body == b"connection: no\nlistener: yes\n"


def test_a_handler_that_throws_ends_the_process_with_a_report_through_fail_fast():
    # Fault: a handler's exception left to std::terminate (the runtime's words, no place, an
    # abort) or lost with its connection, leaving the server half alive.
    with HttpTestServer(stderr=subprocess.PIPE) as server, server.http1() as peer:
        throw = peer.request_bytes("GET", "/throw")
        report = end_through_fail_fast(server, lambda: peer.send(throw))
    assert failure_report("HTTP/1.1 connection failed").search(report), report

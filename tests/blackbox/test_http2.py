"""HTTP/2 with prior knowledge as clients see it: streams side by side, bodies and flow control,
header blocks, limits, and the connection and stream errors that protocol faults must draw.

Runs against http_test_server, natively or under Wine."""

import itertools
import struct
import subprocess
import time

import pytest

from client import (ACK, CONTINUATION, DATA, DATE_FORM, END_HEADERS, END_STREAM, GOAWAY, HEADERS,
                    PADDED, PING, PREFACE, PRIORITY, PUSH_PROMISE, RST_STREAM, SETTINGS, field,
                    frame, rst_stream, settings, wait_until, window_update)
from conftest import HELLO, IDLE_TIMEOUT_MS, HttpTestServer, end_through_fail_fast, failure_report


@pytest.fixture
def client(server):
    with server.http2() as connection:
        yield connection


@pytest.fixture
def raw(server):
    with server.frames() as peer:
        yield peer


@pytest.fixture
def impatient_raw(impatient_server):
    with impatient_server.frames() as peer:
        yield peer


def check_reply(reply, status, body):
    """The status and body, and the fields the layer adds to every reply."""
    assert (reply.status, reply.body) == (status, body)
    assert [v for n, v in reply.fields if n == "content-length"] == [str(len(body))]
    assert DATE_FORM.fullmatch(reply.get("date"))


def run(*command):
    result = subprocess.run(command, capture_output=True, timeout=60)
    assert result.returncode == 0, result.stderr
    return result.stdout


# ---- Ordinary exchanges ------------------------------------------------------------------------

def test_many_streams_on_one_connection(client):
    # Fault: streams served one at a time, lost, or answered on the wrong stream.
    streams = [client.start("GET", "/hello") for _ in range(60)]
    streams += [client.start("GET", f"/fields?n={i}", [("x-n", str(i))]) for i in range(20)]
    replies = client.wait(*streams)
    for reply in replies[:60]:
        check_reply(reply, 200, HELLO)
    for i, reply in enumerate(replies[60:]):
        assert f"x-n: {i}\n".encode() in reply.body


def test_body_in_many_data_frames_is_echoed(client):
    # Fault: DATA frames joined out of order or short.
    body = bytes(range(256)) * 400
    stream = client.start("POST", "/echo", end_stream=False)
    client.send_body(stream, body, piece=1000)
    check_reply(client.wait(stream)[0], 200, body)


def test_one_mebibyte_body_flows_through_the_windows(client):
    # Fault: stream or connection window never credited, so a body past 64 KiB stalls.
    body = bytes((i * 7) & 0xff for i in range(1 << 20))
    stream = client.start("POST", "/echo", end_stream=False)
    client.send_body(stream, body)
    check_reply(client.wait(stream)[0], 200, body)


def test_request_fields_reach_the_handler(client):
    # Fault: pseudo-headers among the fields, query left on the path, :authority lost.
    reply = client.get("/fields?x=1", [("x-one", "1"), ("x-two", "2")])
    lines = reply.body.decode().splitlines()
    assert lines[:3] == ["method: GET", "path: /fields", "host names: [test.local]"]
    assert lines[3:] == ["x-one: 1", "x-two: 2"]


def test_head_gets_the_length_without_data(raw):
    # Fault: a body sent with HEAD, or its length reported as 0.
    raw.start()
    raw.send(raw.request(1, "HEAD", "/hello"))
    got = raw.read_until(lambda f: f.stream == 1 and f.kind in (HEADERS, DATA))[-1]
    assert got.kind == HEADERS and got.flags & END_STREAM
    assert field(got.fields, ":status") == "200" and field(got.fields, "content-length") == "64"
    assert not [f for f in raw.ping_round_trip() if f.kind == DATA]


def test_ping_is_answered_with_its_data(raw):
    raw.start()
    assert not [f for f in raw.ping_round_trip(b"12345678") if f.kind == GOAWAY]


def test_continuation_frames_make_one_header_block(raw):
    # Fault: CONTINUATION payloads dropped, or the block decoded before it ends.
    raw.start()
    block = raw.block([(":method", "GET"), (":scheme", "http"), (":path", "/fields"),
                       (":authority", "test.local"), ("x-long", "v" * 3000)])
    raw.send(frame(HEADERS, END_STREAM, 1, block[:10]), frame(CONTINUATION, 0, 1, block[10:20]),
             frame(CONTINUATION, 0, 1, b""), frame(CONTINUATION, END_HEADERS, 1, block[20:]))
    reply = raw.response(1)
    assert reply.status == 200
    assert ("x-long: " + "v" * 3000 + "\n").encode() in reply.body


def test_padded_and_prioritised_frames(raw):
    # Fault: padding or priority fields read as header block or body bytes.
    raw.start()
    block = raw.block([(":method", "POST"), (":scheme", "http"), (":path", "/echo"),
                       (":authority", "test.local")])
    raw.send(frame(HEADERS, END_HEADERS | PADDED | 0x20, 1, bytes([3]) + b"\0\0\0\0\x10" + block + b"\0" * 3),
             frame(PRIORITY, 0, 1, b"\0\0\0\0\x20"),
             frame(DATA, PADDED, 1, bytes([5]) + b"abc" + b"\0" * 5),
             frame(DATA, END_STREAM | PADDED, 1, bytes([0]) + b"def"))
    reply = raw.response(1)
    assert (reply.status, reply.body) == (200, b"abcdef")


def test_large_header_lists_with_huffman_and_eviction(client):
    # Fault: the HPACK tables of the two sides drift apart once entries are evicted.
    for round_ in range(6):
        extra = [(f"x-field-{i}", f"value {round_} {i} " + "abcdefgh" * 20) for i in range(40)]
        reply = client.get("/fields", extra)
        body = reply.body.decode()
        for name, value in extra:
            assert f"{name}: {value}\n" in body


def test_blocked_handler_holds_up_only_its_own_stream(client, server):
    # Fault: the handler runs on the connection's strand, so one blocked handler stops every
    # stream of the connection.
    blocked = client.start("GET", "/block")
    wait_until(lambda: client.get("/blocked").body == b"1", "GET /block to block")
    others = client.wait(*[client.start("GET", "/hello") for _ in range(10)])
    assert all(r.body == HELLO for r in others)
    assert blocked not in client.ended
    # Other connections go on too.
    with server.http2() as other:
        assert other.get("/hello").body == HELLO
    release = client.start("POST", "/release")
    check_reply(client.wait(blocked)[0], 200, b"released")
    client.wait(release)


def test_curl_with_prior_knowledge(server):
    assert run("curl", "-sS", "--http2-prior-knowledge", server.url("/hello")) == HELLO
    body = bytes(range(256)) * 300
    out = subprocess.run(["curl", "-sS", "--http2-prior-knowledge", "--data-binary", "@-",
                          server.url("/echo")], input=body, capture_output=True, timeout=60)
    assert out.returncode == 0 and out.stdout == body


def test_nghttp_streams_in_parallel(server):
    out = run("nghttp", "-n", "-s", *[server.url(f"/hello?{i}") for i in range(8)])
    assert out.count(b" 200   64 /hello?") == 8


# ---- Flow control ------------------------------------------------------------------------------

def test_reply_waits_for_the_clients_window(raw):
    # Fault: the server sends past the client's stream window, or never resumes after it grows.
    raw.start((4, 10))  # SETTINGS_INITIAL_WINDOW_SIZE 10
    raw.send(raw.request(1))
    before = raw.read_until(lambda f: f.kind == HEADERS and f.stream == 1)
    before += [f for f in raw.ping_round_trip() if f.stream == 1]
    data = b"".join(f.payload for f in before if f.kind == DATA)
    assert data == HELLO[:10]
    raw.send(window_update(1, 20))
    data += b"".join(f.payload for f in raw.read_until(lambda f: f.kind == DATA) if f.kind == DATA)
    assert data == HELLO[:30]
    raw.send(settings((4, 100)))  # a larger initial window adds to open streams (6.9.2)
    assert data + raw.response(1).body == HELLO


def test_client_reset_leaves_the_connection_usable(client):
    # Fault: RST_STREAM during a body wedges the stream's reader or the connection.
    stream = client.start("POST", "/echo", end_stream=False)
    client.conn.send_data(stream, b"partial")
    client.conn.reset_stream(stream, 8)
    client.flush()
    check_reply(client.get("/hello"), 200, HELLO)


# ---- Limits ------------------------------------------------------------------------------------

def test_declared_body_over_the_limit_gets_413(client):
    stream = client.start("POST", "/echo", [("content-length", str(2 << 20))], end_stream=False)
    assert client.wait(stream)[0].status == 413


def test_body_growing_over_the_limit_fails_the_read(client):
    stream = client.start("POST", "/echo", end_stream=False)
    try:
        client.send_body(stream, b"x" * ((1 << 20) + 1))
    except Exception:  # the stream may already be closed when the reply overtakes the body
        pass
    reply = client.wait(stream)[0]
    assert reply.status == 400
    assert reply.body == b"error reading a body from connection: request body larger than 1048576 bytes"


def test_header_list_over_the_limit_gets_431(raw):
    raw.start()
    raw.send(raw.request(1, extra=[("x-big", "b" * 20000)]))
    assert raw.response(1).status == 431
    raw.send(raw.request(3))  # the connection and its HPACK state go on
    assert raw.response(3).body == HELLO


def test_header_block_over_the_limit_ends_the_connection(raw):
    raw.start()
    raw.send(frame(HEADERS, 0, 1, b"\0" * 16384),
             *[frame(CONTINUATION, 0, 1, b"\0" * 16384) for _ in range(4)])
    assert raw.expect_goaway().error_name() == "ENHANCE_YOUR_CALM"


# ---- Protocol faults ---------------------------------------------------------------------------

def opened_and_closed(peer):
    """Stream 1 served to its end."""
    peer.send(peer.request(1))
    peer.response(1)
    return b""


GOAWAY_CASES = [
    # (fault, frames after the preface's SETTINGS, expected code)
    ("DATA on an idle stream", lambda p: frame(DATA, 0, 1, b"x"), "PROTOCOL_ERROR"),
    ("DATA on stream 0", lambda p: frame(DATA, 0, 0, b"x"), "PROTOCOL_ERROR"),
    ("HEADERS on a closed stream", lambda p: opened_and_closed(p) + p.request(1), "STREAM_CLOSED"),
    ("stream id going down", lambda p: p.request(5) + p.request(3), "PROTOCOL_ERROR"),
    ("even stream id", lambda p: p.request(2), "PROTOCOL_ERROR"),
    ("WINDOW_UPDATE of 0 on the connection", lambda p: window_update(0, 0), "PROTOCOL_ERROR"),
    ("WINDOW_UPDATE on an idle stream", lambda p: window_update(9, 1), "PROTOCOL_ERROR"),
    ("connection window past 2^31-1", lambda p: window_update(0, 0x7fffffff), "FLOW_CONTROL_ERROR"),
    ("initial window of 2^31", lambda p: settings((4, 1 << 31)), "FLOW_CONTROL_ERROR"),
    ("max frame size below 16384", lambda p: settings((5, 100)), "PROTOCOL_ERROR"),
    ("ENABLE_PUSH of 2", lambda p: settings((2, 2)), "PROTOCOL_ERROR"),
    ("SETTINGS of 5 bytes", lambda p: frame(SETTINGS, 0, 0, b"\0" * 5), "FRAME_SIZE_ERROR"),
    ("SETTINGS ack with a payload", lambda p: frame(SETTINGS, ACK, 0, b"\0" * 6), "FRAME_SIZE_ERROR"),
    ("SETTINGS on a stream", lambda p: frame(SETTINGS, 0, 1), "PROTOCOL_ERROR"),
    ("PING on a stream", lambda p: frame(PING, 0, 1, b"\0" * 8), "PROTOCOL_ERROR"),
    ("PING of 7 bytes", lambda p: frame(PING, 0, 0, b"\0" * 7), "FRAME_SIZE_ERROR"),
    ("RST_STREAM on an idle stream", lambda p: rst_stream(7, 8), "PROTOCOL_ERROR"),
    ("RST_STREAM on stream 0", lambda p: rst_stream(0, 8), "PROTOCOL_ERROR"),
    ("PUSH_PROMISE from a client", lambda p: frame(PUSH_PROMISE, END_HEADERS, 1, b"\0\0\0\2"), "PROTOCOL_ERROR"),
    ("CONTINUATION without HEADERS", lambda p: frame(CONTINUATION, END_HEADERS, 1, b""), "PROTOCOL_ERROR"),
    ("other frame inside a header block",
     lambda p: frame(HEADERS, 0, 1, p.block([(":method", "GET")])) + frame(PING, 0, 0, b"\0" * 8),
     "PROTOCOL_ERROR"),
    ("frame over SETTINGS_MAX_FRAME_SIZE", lambda p: frame(DATA, 0, 1, b"\0" * 16385), "FRAME_SIZE_ERROR"),
    ("padding over the payload", lambda p: p.request(1, "POST", "/echo", end_stream=False) +
     frame(DATA, PADDED, 1, bytes([9]) + b"abc"), "PROTOCOL_ERROR"),
    ("undecodable header block", lambda p: frame(HEADERS, END_HEADERS, 1, b"\xff\xff\xff\xff\xff\xff"),
     "COMPRESSION_ERROR"),
]


@pytest.mark.parametrize("fault,frames,code", GOAWAY_CASES, ids=[c[0] for c in GOAWAY_CASES])
def test_connection_errors_send_goaway(raw, fault, frames, code):
    raw.start()
    raw.send(frames(raw))
    assert raw.expect_goaway().error_name() == code, fault


def request_fields(extra=(), method="GET", path="/hello", drop=()):
    fields = [(":method", method), (":scheme", "http"), (":path", path), (":authority", "test.local")]
    return [f for f in fields if f[0] not in drop] + list(extra)


RST_CASES = [
    # (fault, header list, code)
    ("upper-case field name", request_fields([("X-Upper", "1")]), "PROTOCOL_ERROR"),
    ("missing :path", request_fields(drop=(":path",)), "PROTOCOL_ERROR"),
    ("empty :path", [(":method", "GET"), (":scheme", "http"), (":path", "")], "PROTOCOL_ERROR"),
    ("missing :method", request_fields(drop=(":method",)), "PROTOCOL_ERROR"),
    ("unknown pseudo-header", request_fields([(":protocol", "x")]), "PROTOCOL_ERROR"),
    ("pseudo-header after a field", [("accept", "*/*")] + request_fields(), "PROTOCOL_ERROR"),
    ("repeated pseudo-header", request_fields([(":path", "/again")]), "PROTOCOL_ERROR"),
    ("connection-specific field", request_fields([("connection", "keep-alive")]), "PROTOCOL_ERROR"),
    ("TE other than trailers", request_fields([("te", "gzip")]), "PROTOCOL_ERROR"),
    ("content-length over an empty body", request_fields([("content-length", "5")]), "PROTOCOL_ERROR"),
]


@pytest.mark.parametrize("fault,fields,code", RST_CASES, ids=[c[0] for c in RST_CASES])
def test_malformed_requests_are_reset(raw, fault, fields, code):
    raw.start()
    raw.send(frame(HEADERS, END_HEADERS | END_STREAM, 1, raw.block(fields)))
    got = raw.expect_rst(1)
    assert (got.kind, got.error_name()) == (RST_STREAM, code), fault
    raw.send(raw.request(3))  # only the stream failed
    assert raw.response(3).body == HELLO


def test_stream_errors_keep_the_connection(raw):
    raw.start()
    raw.send(raw.request(1, "POST", "/echo", end_stream=False), window_update(1, 0))
    assert raw.expect_rst(1).error_name() == "PROTOCOL_ERROR"  # WINDOW_UPDATE of 0 on a stream
    raw.send(raw.request(3), frame(DATA, 0, 3, b"late"))
    assert raw.expect_rst(3).error_name() == "STREAM_CLOSED"  # DATA after END_STREAM
    raw.send(frame(PRIORITY, 0, 5, b"\0\0\0\5\0"))
    assert raw.expect_rst(5).error_name() == "PROTOCOL_ERROR"  # depends on itself
    raw.send(raw.request(7, "POST", "/echo", extra=[("content-length", "2")], end_stream=False),
             frame(DATA, END_STREAM, 7, b"abc"))
    assert raw.expect_rst(7).error_name() == "PROTOCOL_ERROR"  # body longer than declared
    raw.send(raw.request(9))
    assert raw.response(9).body == HELLO


TRAILER_CASES = [
    # (case, flags of the second HEADERS frame, its fields, stream error or None when served)
    ("trailers end the body", END_STREAM, [("x-checksum", "1")], None),
    ("pseudo-header in trailers", END_STREAM, [(":path", "/x")], "PROTOCOL_ERROR"),
    ("trailers without END_STREAM", 0, [("x-checksum", "1")], "PROTOCOL_ERROR"),
]


@pytest.mark.parametrize("case,flags,trailers,code", TRAILER_CASES, ids=[c[0] for c in TRAILER_CASES])
def test_trailers(raw, case, flags, trailers, code):
    # Fault: a trailer section taken for a new request or left without ending the body, or
    # malformed trailers served (RFC 9113 8.1).
    raw.start()
    raw.send(raw.request(1, "POST", "/echo", end_stream=False), frame(DATA, 0, 1, b"abc"),
             frame(HEADERS, END_HEADERS | flags, 1, raw.block(trailers)))
    if code is None:
        reply = raw.response(1)
        assert (reply.status, reply.body) == (200, b"abc"), case
    else:
        assert raw.expect_rst(1).error_name() == code, case
    raw.send(raw.request(3))  # the connection goes on
    assert raw.response(3).body == HELLO


def test_bad_preface_gets_no_http2(server):
    # Fault: a connection that does not open with the preface served as HTTP/2 anyway.
    with server.frames() as peer:
        peer.send(b"PRI * HTTP/2.0\r\n\r\nXX\r\n\r\n")
        try:
            head = peer.read_exact(9)
        except EOFError:
            return
        assert head[3] != SETTINGS or head.startswith(b"HTTP/1.1")


def test_preface_not_followed_by_settings(raw):
    raw.send(PREFACE + frame(PING, 0, 0, b"\0" * 8))
    assert raw.expect_goaway().error_name() == "PROTOCOL_ERROR"


def test_closing_connection_reads_a_mebibyte_at_most(raw):
    # Fault: after GOAWAY the connection reads whatever its peer sends for the whole linger.
    raw.start()
    raw.send(frame(PING, 0, 1, b"\0" * 8))  # PING on a stream: a connection error
    raw.read_until(lambda f: f.kind == GOAWAY)
    sent, chunk = 0, b"\0" * 65536
    try:
        while sent < 64 << 20:  # far more than a mebibyte and the sockets' buffers
            raw.sock.sendall(chunk)
            sent += len(chunk)
    except (BrokenPipeError, ConnectionResetError):
        return
    raise AssertionError(f"the server read {sent} bytes after GOAWAY")


def test_idle_connection_gets_goaway(impatient_raw):
    raw = impatient_raw
    raw.start()
    raw.send(raw.request(1))
    raw.response(1)
    started = time.monotonic()
    goaway = raw.expect_goaway()
    assert goaway.error_name() == "NO_ERROR"
    assert struct.unpack(">I", goaway.payload[:4])[0] == 1  # the last stream it served
    assert time.monotonic() - started > IDLE_TIMEOUT_MS / 2000


# ---- Waits on the peer -------------------------------------------------------------------------

def test_stalled_body_on_a_silent_connection_ends_it(impatient_raw):
    raw = impatient_raw
    # Fault: a handler waiting in read_body counts as working, so a body that never comes holds
    # the connection, and the handler, for ever.
    raw.start()
    raw.send(raw.request(1, "POST", "/echo", extra=[("content-length", "20")], end_stream=False))
    started = time.monotonic()
    frames = raw.read_until(lambda f: f.kind == GOAWAY)
    assert time.monotonic() - started >= IDLE_TIMEOUT_MS / 1000 * 0.9
    assert frames[-1].error_name() == "NO_ERROR"
    assert not [f for f in frames if f.stream == 1]  # no reply, no reset first: the silence ends it
    with pytest.raises(EOFError):
        raw.read_frame()


def stalled_body(peer):
    return peer.request(1, "POST", "/echo", end_stream=False)


WAIT_CASES = [
    # (stream 1 waits on the peer for, our SETTINGS, the frames that open it, the frames that
    #  keep the connection busy in each round)
    ("its body, while the peer pings", (), stalled_body, lambda p: b""),
    ("its body, while another stream's body flows", (),
     lambda p: stalled_body(p) + p.request(3, "POST", "/echo", end_stream=False),
     lambda p: frame(DATA, 0, 3, b"x" * 100)),
    ("room for its reply", ((4, 10),), lambda p: p.request(1), lambda p: b""),
]


@pytest.mark.parametrize("wait,our_settings,opening,busy", WAIT_CASES, ids=[c[0] for c in WAIT_CASES])
def test_busy_connection_does_not_keep_a_stalled_stream(impatient_raw, wait, our_settings, opening,
                                                        busy):
    raw = impatient_raw
    # Fault: a stream's wait on the peer bounded only by the connection's silence, so that any
    # traffic keeps it open for ever.
    raw.start(*our_settings)
    raw.send(opening(raw))
    started = time.monotonic()

    def stream_1_reset():
        raw.send(busy(raw))
        frames = raw.ping_round_trip()  # everything the server has said so far
        assert not [f for f in frames if f.kind == GOAWAY], wait
        return next((f for f in frames if f.kind == RST_STREAM and f.stream == 1), None)

    reset = wait_until(stream_1_reset, f"stream 1 waiting for {wait} to be reset", 10)
    assert reset.error_name() == "CANCEL", wait
    assert time.monotonic() - started >= IDLE_TIMEOUT_MS / 1000 * 0.9, wait
    raw.send(raw.request(5, "HEAD"))  # the connection goes on
    assert field(raw.read_until(lambda f: f.kind == HEADERS and f.stream == 5)[-1].fields,
                 ":status") == "200"


def test_replies_the_peer_does_not_read_end_the_connection(impatient_server):
    # Fault: a write that the peer never takes waits for ever while another handler works,
    # holding the connection and every reply queued on it (under Wine, the close of a socket
    # alone leaves such a write, and the socket, alive).
    def ask(method, path):  # on a connection of its own: an idle one would time out
        with impatient_server.http1() as other:
            return other.request(method, path).body

    with impatient_server.frames() as raw:
        raw.start((4, 0x7fffffff))  # flow control never holds a reply back
        raw.send(window_update(0, 0x7fffffff - 65535), raw.request(1, "GET", "/block"))
        try:
            wait_until(lambda: ask("GET", "/blocked") == b"1", "GET /block to block")
            # A small request for a large reply: the same 3.9 KB field four times, indexed.
            big = [("x-big", "v" * 3900)] * 4
            streams = itertools.count(3, 2)
            raw.send_unread_until_closed(
                lambda: raw.request(next(streams), path="/fields", extra=big))
        finally:
            ask("POST", "/release")


def test_a_handler_that_throws_ends_the_process_with_a_report_through_fail_fast():
    # Fault: a stream handler's exception left to std::terminate, or lost, leaving the stream
    # without a reply and the connection half alive.
    with HttpTestServer(stderr=subprocess.PIPE) as server, \
            server.http2() as client:
        report = end_through_fail_fast(server, lambda: client.start("GET", "/throw"))
    assert failure_report("HTTP/2 request handler failed").search(report), report

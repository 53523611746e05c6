"""The black-box suites' client side: waiting with a deadline, one reply type, HTTP/1.1 and HTTP/2
(prior knowledge) connections, and a one-shot request for each protocol.

    wait_until(condition, what, timeout)      first true value of condition(), or a failure
    port_answers(address)                     whether address accepts a connection now
    Reply                                     status, fields, body (+ head, reset); get(name)
    request_h1(method, target, body, fields)  one request on a fresh HTTP/1.1 connection
    request_h2(method, target, body, fields)  the same on a fresh HTTP/2 connection
    Connection(address, timeout)              the socket of the three below: send(), read_exact()
    Http1Connection(address, host)            raw HTTP/1.1: request(), request_bytes(),
                                              read_reply(), closed_by_server()
    Http2Connection(address, ...)             python-h2: start(), send_body(), wait(), get()
    Http2Frames(address, authority)           raw HTTP/2 frames: start(), request(),
                                              read_frame(), response(), expect_goaway(), ...
The connections talk to the control address by default; each one is a context manager.
"""

import email.utils
import re
import socket
import struct
import time
from dataclasses import dataclass, field as dataclass_field

import h2.config
import h2.connection
import h2.events
import hpack

CONTROL_ADDRESS = ("127.0.0.1", 47890)
CONTROL_AUTHORITY = f"{CONTROL_ADDRESS[0]}:{CONTROL_ADDRESS[1]}"
REPLY_DEADLINE = 20.0
WAIT_DEADLINE = 20.0

DATE_FORM = re.compile(r"(Mon|Tue|Wed|Thu|Fri|Sat|Sun), \d\d "
                       r"(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) \d{4} "
                       r"\d\d:\d\d:\d\d GMT")


def wait_until(condition, what, timeout=WAIT_DEADLINE):
    """The first true value of `condition()`, polled until the deadline; a failure naming
    `what` when none comes in time."""
    deadline = time.monotonic() + timeout
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() > deadline:
            raise AssertionError(f"timed out after {timeout} s waiting for {what}")
        time.sleep(0.02)


def port_answers(address=CONTROL_ADDRESS):
    try:
        socket.create_connection(address, timeout=1).close()
        return True
    except OSError:
        return False


def field(fields, name):
    """The first value of `name` among (name, value) pairs, or None."""
    values = [v for n, v in fields if n == name]
    return values[0] if values else None


@dataclass
class Reply:
    """A reply of either protocol. `fields` are (lower-case name, value) pairs in order, the
    pseudo-header fields left out; `head` is an HTTP/1.1 reply's head as it came, `reset` the
    error code of an HTTP/2 RST_STREAM that ended the stream instead."""
    status: int = None
    fields: list = dataclass_field(default_factory=list)
    body: bytes = b""
    head: bytes = b""
    reset: int = None

    def get(self, name):
        return field(self.fields, name)


# --- one-shot requests -----------------------------------------------------------------------

def request_h1(method, target, body=b"", fields=(), host=CONTROL_AUTHORITY,
               address=CONTROL_ADDRESS, timeout=REPLY_DEADLINE):
    """One request on a fresh HTTP/1.1 connection: a Host field unless `host` is None, then
    `fields`. An (":authority", name) among `fields` is what HTTP/2 sends in :authority: here it
    goes where HTTP/1.1 carries it, in an absolute-form target. A reply to HEAD has as body
    whatever came after its head."""
    authority = field(fields, ":authority")
    if authority is not None:
        target = f"http://{authority}{target}"
        fields = [f for f in fields if f[0] != ":authority"]
    with Http1Connection(address, host, timeout) as connection:
        reply = connection.request(method, target, body, fields, head_request=method == "HEAD")
        if method == "HEAD":
            reply.body = connection.pending
        return reply


def request_h2(method, target, body=b"", fields=(), host=CONTROL_AUTHORITY,
               address=CONTROL_ADDRESS, timeout=REPLY_DEADLINE):
    """One request on a fresh HTTP/2 connection with prior knowledge, as request_h1 would send
    it: `host`, or else the one Host field among `fields`, becomes :authority; without either
    the request has none. An (":authority", name) among `fields` is sent as it is, and so are
    two or more Host fields, as host fields: names no client would merge into one."""
    fields = [(n.lower(), v) for n, v in fields]
    hosts = [v for n, v in fields if n == "host"]
    authority = host if host is not None else field(fields, ":authority")
    if authority is None and len(hosts) == 1:
        authority = hosts[0]
        fields = [f for f in fields if f[0] != "host"]
    fields = [f for f in fields if f[0] != ":authority"]
    with Http2Connection(address, authority=authority, timeout=timeout) as connection:
        stream = connection.start(method, target, fields, end_stream=not body)
        if body:
            connection.send_body(stream, body)
        reply = connection.wait(stream)[0]
    if reply.reset is not None:
        raise AssertionError(f"stream reset: {reply.reset}")
    return reply


# --- a socket with a read buffer ------------------------------------------------------------

class Connection:
    """One client connection with its own read buffer; a context manager that closes it."""

    def __init__(self, address, timeout):
        self.sock = socket.create_connection(address, timeout=timeout)
        self.sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        self.timeout = timeout
        self.pending = b""

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.sock.close()

    def send(self, *data):
        self.sock.sendall(b"".join(data))

    def _fill(self):
        try:
            data = self.sock.recv(65536)
        except ConnectionResetError:
            data = b""
        if not data:
            raise EOFError("connection closed by the server")
        self.pending += data

    def read_exact(self, count):
        while len(self.pending) < count:
            self._fill()
        data, self.pending = self.pending[:count], self.pending[count:]
        return data

    def send_unread_until_closed(self, next_bytes, timeout=30):
        """Sends what next_bytes() gives, again and again, and never reads a reply, until the
        server ends the connection; fails when it has not within `timeout` seconds. While the
        server cannot write, it reads no more, so the send buffers fill and stay full."""
        self.sock.setblocking(False)
        unsent = b""

        def connection_ended():
            nonlocal unsent
            try:
                while True:
                    unsent = unsent or next_bytes()
                    unsent = unsent[self.sock.send(unsent):]
            except BlockingIOError:  # the server reads no more: it cannot write
                return False
            except (BrokenPipeError, ConnectionResetError):
                return True

        wait_until(connection_ended, "the connection to end", timeout)


# --- HTTP/1.1 --------------------------------------------------------------------------------

def chunked(*pieces):
    """A chunked body made of `pieces`, with its last chunk."""
    return b"".join(b"%x\r\n%s\r\n" % (len(p), p) for p in pieces if p) + b"0\r\n\r\n"


def check_framing(reply):
    """Every final reply carries its exact length and a current HTTP date, and never chunks."""
    assert reply.get("transfer-encoding") is None, reply.head
    assert len([n for n, _ in reply.fields if n == "content-length"]) == 1, reply.head
    date = reply.get("date")
    assert date is not None and DATE_FORM.fullmatch(date), reply.head
    age = time.time() - email.utils.parsedate_to_datetime(date).timestamp()
    assert -5 < age < 60, date


class Http1Connection(Connection):
    """One HTTP/1.1 client connection. Its requests carry `Host: host` (none when host is
    None)."""

    def __init__(self, address=CONTROL_ADDRESS, host=CONTROL_AUTHORITY, timeout=REPLY_DEADLINE):
        super().__init__(address, timeout)
        self.host = host

    def read_until(self, marker):
        while marker not in self.pending:
            self._fill()
        end = self.pending.index(marker) + len(marker)
        data, self.pending = self.pending[:end], self.pending[end:]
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
        reply = Reply(int(status), fields, head=head)
        if reply.status >= 200:
            check_framing(reply)
            if not head_request:
                reply.body = self.read_exact(int(reply.get("content-length")))
        return reply

    def request_bytes(self, method, target, body=b"", fields=()):
        """A request's bytes: the Host field, then `fields`, and a Content-Length for a body or a
        POST unless `fields` frame the body themselves."""
        framed = any(n.lower() in ("content-length", "transfer-encoding") for n, _ in fields)
        if (body or method == "POST") and not framed:
            fields = [*fields, ("Content-Length", str(len(body)))]
        if self.host is not None:
            fields = [("Host", self.host), *fields]
        head = f"{method} {target} HTTP/1.1\r\n" + "".join(f"{n}: {v}\r\n" for n, v in fields)
        return (head + "\r\n").encode() + body

    def chunked_request(self, path, coded_body):
        """A POST whose body, already in chunked coding, follows its head."""
        return self.request_bytes("POST", path, coded_body, [("Transfer-Encoding", "chunked")])

    def request(self, method, target, body=b"", fields=(), head_request=False):
        """Sends a request and reads its reply."""
        self.send(self.request_bytes(method, target, body, fields))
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


# --- HTTP/2 with python-h2 -------------------------------------------------------------------

class Http2Connection(Connection):
    """python-h2 over a socket: requests on many streams, flow control kept by the library.
    Requests carry `:authority: authority` (none when authority is None)."""

    def __init__(self, address=CONTROL_ADDRESS, local_settings=None, authority=CONTROL_AUTHORITY,
                 timeout=REPLY_DEADLINE):
        super().__init__(address, timeout)
        self.authority = authority
        # Outbound checks off: some requests are ones a careful client would not send.
        self.conn = h2.connection.H2Connection(h2.config.H2Configuration(
            client_side=True, header_encoding="utf-8", validate_outbound_headers=False))
        self.conn.initiate_connection()
        if local_settings:
            self.conn.update_settings(local_settings)
        self.replies = {}  # stream id -> Reply
        self.ended = set()  # ids of the streams whose reply has ended
        self.flush()

    def flush(self):
        data = self.conn.data_to_send()
        if data:
            self.sock.sendall(data)

    def start(self, method, path, fields=(), end_stream=True):
        """Sends a request's HEADERS on a new stream; its id. CONNECT's target `path` is its
        :authority, and it has no :scheme and :path."""
        stream = self.conn.get_next_available_stream_id()
        if method == "CONNECT":
            pseudo = [(":method", method), (":authority", path)]
        else:
            pseudo = [(":method", method), (":scheme", "http"), (":path", path)]
            if self.authority is not None:
                pseudo.append((":authority", self.authority))
        self.conn.send_headers(stream, pseudo + list(fields), end_stream=end_stream)
        self.replies[stream] = Reply()
        self.flush()
        return stream

    def send_body(self, stream, body, piece=16384):
        """Sends `body` in DATA frames of at most `piece` bytes, waiting for window as needed."""
        at = 0
        while at < len(body):
            room = min(self.conn.local_flow_control_window(stream), self.conn.max_outbound_frame_size, piece)
            if room <= 0:
                self.receive_once()
                continue
            self.conn.send_data(stream, body[at:at + room])
            at += room
            self.flush()
        self.conn.end_stream(stream)
        self.flush()

    def receive_once(self):
        data = self.sock.recv(65536)
        if not data:
            raise EOFError("connection closed by the server")
        for event in self.conn.receive_data(data):
            reply = self.replies.get(getattr(event, "stream_id", None))
            if isinstance(event, h2.events.ResponseReceived):
                reply.status = int(field(event.headers, ":status"))
                reply.fields = [(n, v) for n, v in event.headers if not n.startswith(":")]
            elif isinstance(event, h2.events.DataReceived):
                reply.body += event.data
                self.conn.acknowledge_received_data(event.flow_controlled_length, event.stream_id)
            elif isinstance(event, h2.events.StreamEnded):
                self.ended.add(event.stream_id)
            elif isinstance(event, h2.events.StreamReset) and reply is not None:
                reply.reset = event.error_code
            elif isinstance(event, h2.events.ConnectionTerminated):
                raise EOFError(f"GOAWAY {event.error_code}")
        self.flush()

    def wait(self, *streams):
        """The replies on `streams`, each once it has ended or been reset."""
        deadline = time.monotonic() + self.timeout
        while not all(s in self.ended or self.replies[s].reset is not None for s in streams):
            assert time.monotonic() < deadline, "no reply in time"
            self.receive_once()
        return [self.replies[s] for s in streams]

    def get(self, path, fields=()):
        return self.wait(self.start("GET", path, fields))[0]


# --- raw HTTP/2 frames -----------------------------------------------------------------------

PREFACE = b"PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n"

DATA, HEADERS, PRIORITY, RST_STREAM, SETTINGS, PUSH_PROMISE, PING, GOAWAY, WINDOW_UPDATE, \
    CONTINUATION = range(10)
END_STREAM = ACK = 0x1
END_HEADERS = 0x4
PADDED = 0x8

ERRORS = ["NO_ERROR", "PROTOCOL_ERROR", "INTERNAL_ERROR", "FLOW_CONTROL_ERROR", "SETTINGS_TIMEOUT",
          "STREAM_CLOSED", "FRAME_SIZE_ERROR", "REFUSED_STREAM", "CANCEL", "COMPRESSION_ERROR",
          "CONNECT_ERROR", "ENHANCE_YOUR_CALM", "INADEQUATE_SECURITY", "HTTP_1_1_REQUIRED"]


def frame(kind, flags, stream, payload=b""):
    return struct.pack(">I", len(payload))[1:] + bytes([kind, flags]) + struct.pack(">I", stream) + payload


def settings(*pairs):
    return frame(SETTINGS, 0, 0, b"".join(struct.pack(">HI", k, v) for k, v in pairs))


def window_update(stream, increment):
    return frame(WINDOW_UPDATE, 0, stream, struct.pack(">I", increment))


def rst_stream(stream, code):
    return frame(RST_STREAM, 0, stream, struct.pack(">I", code))


@dataclass
class Frame:
    kind: int
    flags: int
    stream: int
    payload: bytes
    fields: list = None  # decoded header list of a HEADERS frame (CONTINUATIONs joined)

    def error_name(self):
        """The error code of RST_STREAM or GOAWAY by name."""
        code = struct.unpack(">I", self.payload[4:8] if self.kind == GOAWAY else self.payload[:4])[0]
        return ERRORS[code] if code < len(ERRORS) else hex(code)

    def __repr__(self):
        return f"Frame(type={self.kind}, flags={self.flags:#x}, stream={self.stream}, {self.payload[:40]!r})"


class Http2Frames(Connection):
    """A client that writes frames byte for byte and reads the server's frames one by one."""

    def __init__(self, address=CONTROL_ADDRESS, authority=CONTROL_AUTHORITY, timeout=REPLY_DEADLINE):
        super().__init__(address, timeout)
        self.authority = authority
        self.encoder = hpack.Encoder()
        self.decoder = hpack.Decoder()
        self.decoder.max_allowed_table_size = 4096

    def start(self, *pairs):
        """The preface and a SETTINGS frame of (identifier, value) `pairs`."""
        self.send(PREFACE + settings(*pairs))

    def block(self, fields):
        return self.encoder.encode(fields)

    def request(self, stream, method="GET", path="/hello", extra=(), end_stream=True):
        """A HEADERS frame of a request with `extra` fields."""
        fields = [(":method", method), (":scheme", "http"), (":path", path),
                  (":authority", self.authority), *extra]
        return frame(HEADERS, END_HEADERS | (END_STREAM if end_stream else 0), stream, self.block(fields))

    def read_frame_raw(self):
        head = self.read_exact(9)
        length = struct.unpack(">I", b"\0" + head[:3])[0]
        return Frame(head[3], head[4], struct.unpack(">I", head[5:9])[0] & 0x7fffffff,
                     self.read_exact(length))

    def read_frame(self):
        """The next frame; a HEADERS frame with its block decoded."""
        result = self.read_frame_raw()
        if result.kind == HEADERS:  # every block is decoded, in order, to keep HPACK in step
            block, flags = result.payload, result.flags
            while not flags & END_HEADERS:
                more = self.read_frame_raw()
                assert more.kind == CONTINUATION, more
                block, flags = block + more.payload, more.flags
            result.fields = [(n.decode(), v.decode()) for n, v in self.decoder.decode(block, raw=True)]
        return result

    def read_until(self, predicate):
        """Frames up to and including the first that `predicate` accepts."""
        seen = []
        while True:
            got = self.read_frame()
            seen.append(got)
            if predicate(got):
                return seen

    def expect_goaway(self):
        """The GOAWAY that must come, after which the server closes the connection."""
        goaway = self.read_until(lambda f: f.kind == GOAWAY)[-1]
        deadline = time.monotonic() + self.timeout
        while time.monotonic() < deadline:
            try:
                self._fill()
            except (EOFError, OSError):
                return goaway
        raise AssertionError("connection still open after GOAWAY")

    def expect_rst(self, stream):
        return self.read_until(lambda f: f.kind in (RST_STREAM, GOAWAY) and f.stream == stream)[-1]

    def response(self, stream):
        """The reply on `stream`, read to its END_STREAM."""
        reply = Reply()
        for got in self.read_until(lambda f: f.stream == stream and (
                f.flags & END_STREAM and f.kind in (HEADERS, DATA) or f.kind in (RST_STREAM, GOAWAY))):
            if got.stream != stream:
                continue
            assert got.kind in (HEADERS, DATA), got
            if got.kind == HEADERS:
                reply.status = int(field(got.fields, ":status"))
                reply.fields = [(n, v) for n, v in got.fields if not n.startswith(":")]
            else:
                reply.body += got.payload
        return reply

    def ping_round_trip(self, data=b"roundtrp"):
        """Frames the server sent before it answered our PING: everything it had to say so far."""
        self.send(frame(PING, 0, 0, data))
        seen = self.read_until(lambda f: f.kind == PING and f.flags & ACK)
        assert seen[-1].payload == data
        return seen[:-1]

"""Speaking HTTP/2 with prior knowledge to the test server: raw frames for protocol faults, and
python-h2 for ordinary exchanges. The server itself is started by http1_support."""

import socket
import struct
import time

import h2.config
import h2.connection
import h2.events
import hpack

REPLY_DEADLINE = 20.0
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


class Frame:
    def __init__(self, kind, flags, stream, payload):
        self.kind, self.flags, self.stream, self.payload = kind, flags, stream, payload
        self.fields = None  # decoded header list of a HEADERS frame (CONTINUATIONs joined)

    def error_name(self):
        """The error code of RST_STREAM or GOAWAY by name."""
        code = struct.unpack(">I", self.payload[4:8] if self.kind == GOAWAY else self.payload[:4])[0]
        return ERRORS[code] if code < len(ERRORS) else hex(code)

    def __repr__(self):
        return f"Frame(type={self.kind}, flags={self.flags:#x}, stream={self.stream}, {self.payload[:40]!r})"


class RawPeer:
    """A client that writes frames byte for byte and reads the server's frames one by one."""

    def __init__(self, port):
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=REPLY_DEADLINE)
        self.sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        self.pending = b""
        self.encoder = hpack.Encoder()
        self.decoder = hpack.Decoder()
        self.decoder.max_allowed_table_size = 4096

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.sock.close()

    def start(self, *pairs):
        self.send(PREFACE + settings(*pairs))

    def send(self, *data):
        self.sock.sendall(b"".join(data))

    def block(self, fields):
        return self.encoder.encode(fields)

    def request(self, stream, method="GET", path="/hello", extra=(), end_stream=True):
        fields = [(":method", method), (":scheme", "http"), (":path", path),
                  (":authority", "test.local"), *extra]
        return frame(HEADERS, END_HEADERS | (END_STREAM if end_stream else 0), stream, self.block(fields))

    def _fill(self):
        try:
            data = self.sock.recv(65536)
        except ConnectionResetError:
            data = b""
        if not data:
            raise EOFError("connection closed by the server")
        self.pending += data

    def _take(self, count):
        while len(self.pending) < count:
            self._fill()
        data, self.pending = self.pending[:count], self.pending[count:]
        return data

    def read_frame(self):
        head = self._take(9)
        length = struct.unpack(">I", b"\0" + head[:3])[0]
        result = Frame(head[3], head[4], struct.unpack(">I", head[5:9])[0] & 0x7fffffff, self._take(length))
        if result.kind == HEADERS:  # every block is decoded, in order, to keep HPACK in step
            block, flags = result.payload, result.flags
            while not flags & END_HEADERS:
                more = self.read_frame_raw()
                assert more.kind == CONTINUATION, more
                block, flags = block + more.payload, more.flags
            result.fields = [(n.decode(), v.decode()) for n, v in self.decoder.decode(block, raw=True)]
        return result

    def read_frame_raw(self):
        head = self._take(9)
        length = struct.unpack(">I", b"\0" + head[:3])[0]
        return Frame(head[3], head[4], struct.unpack(">I", head[5:9])[0] & 0x7fffffff, self._take(length))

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
        deadline = time.monotonic() + REPLY_DEADLINE
        while time.monotonic() < deadline:
            try:
                self._fill()
            except (EOFError, OSError):
                return goaway
        raise AssertionError("connection still open after GOAWAY")

    def expect_rst(self, stream):
        return self.read_until(lambda f: f.kind in (RST_STREAM, GOAWAY) and f.stream == stream)[-1]

    def response(self, stream):
        """(fields, body) of the reply on `stream`, read to its END_STREAM."""
        fields, body = None, b""
        for got in self.read_until(lambda f: f.stream == stream and (
                f.flags & END_STREAM and f.kind in (HEADERS, DATA) or f.kind in (RST_STREAM, GOAWAY))):
            if got.stream != stream:
                continue
            assert got.kind in (HEADERS, DATA), got
            if got.kind == HEADERS:
                fields = got.fields
            else:
                body += got.payload
        return fields, body

    def ping_round_trip(self, data=b"roundtrp"):
        """Frames the server sent before it answered our PING: everything it had to say so far."""
        self.send(frame(PING, 0, 0, data))
        seen = self.read_until(lambda f: f.kind == PING and f.flags & ACK)
        assert seen[-1].payload == data
        return seen[:-1]


class Client:
    """python-h2 over a socket: requests on many streams, flow control kept by the library."""

    def __init__(self, port, local_settings=None):
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=REPLY_DEADLINE)
        self.conn = h2.connection.H2Connection(h2.config.H2Configuration(client_side=True,
                                                                         header_encoding="utf-8"))
        self.conn.initiate_connection()
        if local_settings:
            self.conn.update_settings(local_settings)
        self.streams = {}  # id -> {"fields", "body", "ended", "reset"}
        self.flush()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.sock.close()

    def flush(self):
        data = self.conn.data_to_send()
        if data:
            self.sock.sendall(data)

    def start(self, method, path, fields=(), end_stream=True):
        stream = self.conn.get_next_available_stream_id()
        self.conn.send_headers(stream, [(":method", method), (":scheme", "http"), (":path", path),
                                        (":authority", "test.local"), *fields],
                               end_stream=end_stream)
        self.streams[stream] = {"fields": None, "body": b"", "ended": False, "reset": None}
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
            state = self.streams.get(getattr(event, "stream_id", None))
            if isinstance(event, h2.events.ResponseReceived):
                state["fields"] = event.headers
            elif isinstance(event, h2.events.DataReceived):
                state["body"] += event.data
                self.conn.acknowledge_received_data(event.flow_controlled_length, event.stream_id)
            elif isinstance(event, h2.events.StreamEnded):
                state["ended"] = True
            elif isinstance(event, h2.events.StreamReset) and state is not None:
                state["reset"] = event.error_code
            elif isinstance(event, h2.events.ConnectionTerminated):
                raise EOFError(f"GOAWAY {event.error_code}")
        self.flush()

    def wait(self, *streams):
        deadline = time.monotonic() + REPLY_DEADLINE
        while not all(self.streams[s]["ended"] or self.streams[s]["reset"] is not None for s in streams):
            assert time.monotonic() < deadline, "no reply in time"
            self.receive_once()
        return [self.streams[s] for s in streams]

    def get(self, path, fields=()):
        return self.wait(self.start("GET", path, fields))[0]


def field(fields, name):
    values = [v for n, v in fields if n == name]
    return values[0] if values else None

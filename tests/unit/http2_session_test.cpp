// The HTTP/2 session without a socket: what it writes back for the peer's frames, above all
// the flow-control credit of request bodies and the waits of replies on the peer's windows,
// trailers, and the GOAWAY or RST_STREAM that each protocol fault draws.

#include "http/connection_timeouts.h"
#include "http/hpack.h"
#include "http/http2_error_code_name.h"
#include "http/http2_frame.h"
#include "http/http2_session.h"
#include "http/request_limits.h"

#include <gtest/gtest.h>

#include <chrono>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace helper::http::h2 {
namespace {

// Like MakeFrame in the frame codec's test, but the type is a FrameType.
std::string Frame(FrameType type, std::uint8_t frame_flags, std::uint32_t stream,
                  const std::string& payload) {
  std::string out;
  AppendFrameHeader(out, static_cast<std::uint32_t>(payload.size()), type, frame_flags, stream);
  return out + payload;
}

// The encoder writes the increment as given, so an increment of 0 can be built to test its
// refusal.
std::string Window(std::uint32_t stream, std::uint32_t increment) {
  std::string out;
  AppendWindowUpdate(out, stream, increment);
  return out;
}

// Only DATA, END_STREAM or PADDED matter in frame_flags; the payload is sent as given, without a
// Pad Length byte added.
std::string Data(std::uint32_t stream, std::uint8_t frame_flags, const std::string& data) {
  return Frame(FrameType::Data, frame_flags, stream, data);
}

// Frames in order: unlike the operands of "+", a braced list is evaluated left to right, so
// header blocks are encoded in the order the session decodes them.
std::string Cat(std::initializer_list<std::string> frames) {
  std::string out;
  for (const std::string& frame : frames) out += frame;
  return out;
}

// A SETTINGS frame holding a single setting, for raising or breaking one limit.
std::string Settings(SettingId id, std::uint32_t value) {
  std::string out;
  const Setting setting{static_cast<std::uint16_t>(id), value};
  AppendSettings(out, &setting, 1);
  return out;
}

// The RST_STREAM a peer would send, used both to reset live streams and to probe closed ones.
std::string Reset(std::uint32_t stream, ErrorCode code) {
  std::string out;
  AppendRstStream(out, stream, code);
  return out;
}

// Plays the client. The session decodes header blocks with HPACK, whose state carries over from
// block to block, so every block built with this encoder must be fed in the order it was encoded.
struct Peer {
  Session session;
  HpackEncoder encoder;

  // The fixed date keeps reply heads the same from run to run. The peer's empty SETTINGS is fed,
  // and Sent then drops everything the session wrote so far, so each test starts with nothing
  // pending.
  Peer() {
    session.date = "Thu, 01 Jan 1970 00:00:00 GMT";
    SessionStart(session, false);
    Feed(Frame(FrameType::Settings, 0, 0, ""));
    Sent();
  }

  // Each call is one read from the socket; the frames in bytes are handled in order.
  void Feed(const std::string& bytes) { SessionReceive(session, bytes); }

  // A whole header block in one HEADERS frame; the peer's encoder keeps HPACK in step.
  std::string Headers(std::uint32_t stream, std::uint8_t frame_flags,
                      const std::vector<Field>& fields) {
    // END_HEADERS is always set, so a block is never left waiting for a CONTINUATION.
    std::string block;
    HpackEncode(encoder, fields, block);
    return Frame(FrameType::Headers, flags::EndHeaders | frame_flags, stream, block);
  }

  // The four pseudo-header fields come first and extra follows them, which keeps the field order
  // the session checks. END_STREAM marks a request without a body.
  std::string Request(std::uint32_t stream, const std::string& method, bool end_stream,
                      const std::string& path = "/p", std::vector<Field> extra = {}) {
    std::vector<Field> fields{
        {":method", method}, {":scheme", "http"}, {":path", path}, {":authority", "a"}};
    fields.insert(fields.end(), extra.begin(), extra.end());
    return Headers(stream, end_stream ? flags::EndStream : 0, fields);
  }

  // `stream` served to its end (a GET and its empty reply): closed by both sides.
  void Serve(std::uint32_t stream) {
    // A GET with END_STREAM closes the peer's side, and the empty reply closes the session's side.
    Feed(Request(stream, "GET", true));
    SessionSubmitReply(session, stream, Reply{});
    Sent();
    session.started.clear();  // as the transport does once it has started the handler
  }

  // The frames the session has written and not yet handed out, or nothing after the first
  // that cannot be decoded (`whole` false then).
  std::vector<http::h2::Frame> Written(bool& whole) {
    // SessionFillData runs first, with 1 << 20 as its argument, so that DATA the session can send
    // is in session.out before it is read. session.out is only read here, not cleared.
    SessionFillData(session, 1 << 20);
    std::vector<http::h2::Frame> frames;
    FrameReader reader;
    // The session's output carries no preface, so the reader starts at a frame header.
    reader.state = FrameReader::State::Header;
    std::string_view rest = session.out;
    whole = true;
    while (!rest.empty()) {
      ReadStep step = ReadFrame(reader, rest);
      rest.remove_prefix(step.consumed);
      // NeedMore counts too: a frame cut short at the end of session.out also marks the output as
      // not whole.
      if (step.kind != ReadStep::Kind::Frame) {
        whole = false;
        break;
      }
      frames.push_back(std::move(step.frame));
    }
    return frames;
  }

  // What the session has written since the last call, one line a frame.
  std::vector<std::string> Sent() {
    // Each line is the type, then, for RST_STREAM, WINDOW_UPDATE and GOAWAY, the code or
    // increment, for DATA its length, then the stream and " end". A SETTINGS ack comes out as
    // "type 4 on 0" and a PING answer as "type 6 on 0".
    bool whole;
    std::vector<std::string> lines;
    for (const http::h2::Frame& frame : Written(whole)) {
      const FrameHeader& h = frame.header;
      std::string line;
      switch (static_cast<FrameType>(h.type)) {
        case FrameType::Data: line = "DATA " + std::to_string(h.length); break;
        case FrameType::Headers: line = "HEADERS"; break;
        case FrameType::RstStream:
          line = std::string("RST_STREAM ") + ErrorCodeName(std::get<RstStreamFrame>(frame.payload).code);
          break;
        case FrameType::WindowUpdate:
          line = "WINDOW_UPDATE " + std::to_string(std::get<WindowUpdateFrame>(frame.payload).increment);
          break;
        case FrameType::Goaway:
          line = std::string("GOAWAY ") + ErrorCodeName(std::get<GoawayFrame>(frame.payload).code);
          break;
        // Types without their own line print their number, which the tests match as text.
        default: line = "type " + std::to_string(h.type); break;
      }
      line += " on " + std::to_string(h.stream_id);
      // " end" appears only for DATA (type 0) and HEADERS (type 1). On SETTINGS and PING the same
      // flag bit is ACK, so a SETTINGS ack is not shown as ending anything.
      if (h.flags & flags::EndStream && h.type <= 1) line += " end";
      lines.push_back(line);
    }
    // Appended after the frames that did decode, so a test sees both the good frames and the
    // failure.
    if (!whole) lines.push_back("undecodable");
    // Cleared so that the next call reports only what is written from now on.
    session.out.clear();
    return lines;
  }

  // The status and body of the first reply the session has written (the first, so that a
  // fresh HPACK decoder reads its head); what was written stays for Sent.
  Reply FirstReply() {
    bool whole;
    Reply reply;
    HpackDecoder decoder;
    for (const http::h2::Frame& frame : Written(whole)) {
      if (const auto* headers = std::get_if<HeadersFrame>(&frame.payload)) {
        const auto fields = HpackDecode(decoder, headers->fragment);
        // A block that cannot be decoded stops the scan and leaves the reply as read so far.
        if (!fields) break;
        for (const Field& field : *fields)
          if (field.name == ":status") reply.status = static_cast<unsigned>(std::stoul(field.value));
      } else if (const auto* data = std::get_if<DataFrame>(&frame.payload)) {
        // The ":status" text goes through stoul, so a status that is not a number would throw
        // here.
        reply.body.append(data->data);
      }
    }
    return reply;
  }
};

using Lines = std::vector<std::string>;

// This body is never sent with END_STREAM until the end, so the handler starts on the head alone.
TEST(Http2SessionTest, HeldBodyIsCreditedOnceTheHandlerReadsIt) {
  // Fault: a body nobody asked for credited at once (unbounded buffering), or one being read
  // never credited (a body past the window stalls).
  Peer peer;
  // A full 16384-byte DATA frame arrives before the handler asks for the body.
  peer.Feed(peer.Request(1, "POST", false) + Frame(FrameType::Data, 0, 1, std::string(16384, 'a')));
  EXPECT_EQ(peer.session.started, std::vector<std::uint32_t>{1});
  // No credit yet: held bytes are not returned to the peer while no one reads them.
  EXPECT_EQ(peer.Sent(), Lines{});
  EXPECT_EQ(SessionPollBody(peer.session, 1).state, BodyPoll::State::Pending);
  // The poll hands the held bytes to the handler and credits exactly those 16384 bytes on the
  // stream.
  EXPECT_EQ(peer.Sent(), Lines{"WINDOW_UPDATE 16384 on 1"});
  // Data that arrives after the handler has started reading is added to the body.
  peer.Feed(Frame(FrameType::Data, flags::EndStream, 1, "b"));
  const BodyPoll poll = SessionPollBody(peer.session, 1);
  ASSERT_EQ(poll.state, BodyPoll::State::Done);
  // The body is everything held plus the late byte, 16385 bytes in all.
  EXPECT_EQ(poll.body, std::string(16384, 'a') + "b");
}

TEST(Http2SessionTest, UnreadBodyIsDroppedAndCreditedAfterTheReply) {
  // Fault: a handler that ignores the body leaves the stream (and its window) stuck.
  Peer peer;
  peer.Feed(peer.Request(1, "POST", false) + Frame(FrameType::Data, 0, 1, std::string(16384, 'a')));
  // The reply is submitted while the body is still unread, so the session drops it.
  SessionSubmitReply(peer.session, 1, Reply{200, {}, "ok"});
  // The held bytes are credited before the reply goes out, and "ok" is the 2-byte DATA with
  // END_STREAM.
  EXPECT_EQ(peer.Sent(), (Lines{"WINDOW_UPDATE 16384 on 1", "HEADERS on 1", "DATA 2 on 1 end"}));
  peer.Feed(Frame(FrameType::Data, 0, 1, std::string(16384, 'b')));
  // Dropped data is credited at once, so the peer can finish sending.
  EXPECT_EQ(peer.Sent(), Lines{"WINDOW_UPDATE 16384 on 1"});
  peer.Feed(Frame(FrameType::Data, flags::EndStream, 1, "c"));
  // Once the peer's END_STREAM arrives, both sides are closed and the stream is removed.
  EXPECT_TRUE(peer.session.streams.empty());
}

// The worked numbers: a 64-byte body and a peer window of 10 send 10 bytes. A WINDOW_UPDATE of 20
// sends 20 more, leaving 34. Raising the initial window from 10 to 100 adds 90 to the stream,
// giving 70 against the 34 bytes still owed, so the rest goes out with END_STREAM.
TEST(Http2SessionTest, ReplyWaitsForThePeersWindow) {
  // Fault: DATA beyond the peer's stream window, or no resumption after WINDOW_UPDATE or a
  // larger SETTINGS_INITIAL_WINDOW_SIZE.
  Peer peer;
  std::string settings;
  const Setting small[] = {{static_cast<std::uint16_t>(SettingId::InitialWindowSize), 10}};
  AppendSettings(settings, small, 1);
  // The SETTINGS comes before the request, so stream 1 opens with a window of 10.
  peer.Feed(settings + peer.Request(1, "GET", true));
  EXPECT_EQ(peer.Sent(), Lines{"type 4 on 0"});  // SETTINGS ack
  SessionSubmitReply(peer.session, 1, Reply{200, {}, std::string(64, 'x')});
  EXPECT_EQ(peer.Sent(), (Lines{"HEADERS on 1", "DATA 10 on 1"}));
  peer.Feed(Window(1, 20));
  EXPECT_EQ(peer.Sent(), Lines{"DATA 20 on 1"});
  const Setting larger[] = {{static_cast<std::uint16_t>(SettingId::InitialWindowSize), 100}};
  settings.clear();
  AppendSettings(settings, larger, 1);
  peer.Feed(settings);
  // The ack comes first, then the resumed DATA, because the new setting is applied as the frame is
  // handled.
  EXPECT_EQ(peer.Sent(), (Lines{"type 4 on 0", "DATA 34 on 1 end"}));
  EXPECT_TRUE(peer.session.streams.empty());
}

TEST(Http2SessionTest, HeadReplyHasNoData) {
  Peer peer;
  peer.Feed(peer.Request(1, "HEAD", true));
  SessionSubmitReply(peer.session, 1, Reply{200, {}, "body"});
  // A HEAD reply puts END_STREAM on its HEADERS and sends no DATA, even though the handler gave a
  // body.
  EXPECT_EQ(peer.Sent(), Lines{"HEADERS on 1 end"});
}

TEST(Http2SessionTest, StreamsAboveTheLimitAreRefused) {
  // Fault: unbounded handlers from one connection.
  Peer peer;
  std::string requests;
  // i runs to MaxConcurrentStreams inclusive, so one request more than the limit is sent, on ids
  // 1, 3, 5 and up. The last id, 2 * MaxConcurrentStreams + 1, is the 201 expected below.
  for (std::uint32_t i = 0; i <= MaxConcurrentStreams; ++i) requests += peer.Request(2 * i + 1, "GET", true);
  peer.Feed(requests);
  EXPECT_EQ(peer.session.started.size(), MaxConcurrentStreams);
  // Only the stream past the limit is refused, with REFUSED_STREAM, and the connection stays open.
  EXPECT_EQ(peer.Sent(), Lines{"RST_STREAM REFUSED_STREAM on 201"});
}

TEST(Http2SessionTest, ResetByPeerFailsTheBodyRead) {
  Peer peer;
  peer.Feed(peer.Request(1, "POST", false));
  // The handler is now waiting for a body that the peer never finishes.
  EXPECT_EQ(SessionPollBody(peer.session, 1).state, BodyPoll::State::Pending);
  std::string reset;
  AppendRstStream(reset, 1, ErrorCode::Cancel);
  peer.Feed(reset);
  // The reset is reported in body_events so that the waiting read can learn of it.
  EXPECT_EQ(peer.session.body_events, std::vector<std::uint32_t>{1});
  // The cause is the text that the handler's failed read carries.
  EXPECT_EQ(SessionPollBody(peer.session, 1).cause, "stream reset by peer");
  SessionSubmitReply(peer.session, 1, Reply{});  // the handler's reply goes nowhere
  EXPECT_EQ(peer.Sent(), Lines{});
  // The stream is forgotten once its handler has replied.
  EXPECT_TRUE(peer.session.streams.empty());
}

TEST(Http2SessionTest, BodyPastTheLimitFailsTheRead) {
  // Fault: a body of any size collected whole.
  Peer peer;
  peer.Feed(peer.Request(1, "POST", false));
  // The first poll makes the handler a reader, so each DATA is credited and the peer can keep
  // sending.
  SessionPollBody(peer.session, 1);
  std::string chunk = Frame(FrameType::Data, 0, 1, std::string(16384, 'a'));
  // 64 frames of 16384 bytes make exactly 1048576, the limit, so the 65th, at 1064960 bytes, goes
  // past it.
  for (int i = 0; i < 65; ++i) {
    peer.Feed(chunk);
    peer.Feed(Window(0, 16384));  // play a peer that may always send more on the connection
  }
  EXPECT_EQ(SessionPollBody(peer.session, 1).cause, "request body larger than 1048576 bytes");
}

// A field name ends in its index, x-f0, x-f1 and so on, so no two fields collide.
std::vector<Field> NumberedFields(std::size_t count) {
  std::vector<Field> fields;
  for (std::size_t i = 0; i < count; ++i) fields.push_back({"x-f" + std::to_string(i), "v"});
  return fields;
}

// The limit counts :authority as the Host field, so the first row fills the limit with FieldLimit
// - 1 extra fields and the second goes one past.
TEST(Http2SessionTest, RefusedHeadsGetTheLayersReply) {
  // Fault: a limit or the Host rule of HTTP/1.1 that HTTP/2 does not keep, or keeps with
  // another answer, or answers with RST_STREAM; or :authority not counted as the field HTTP/1.1
  // counts in Host.
  const struct {
    // Printed in each failing row's trace.
    const char* name;
    std::vector<Field> extra;  // after :method, :scheme, :path and :authority
    // A declared body must still be open for its Content-Length to be checked against the limit
    // before any DATA.
    bool end_stream;
    unsigned status;  // 0: the handler runs
    // The exact body expected in the refusal reply.
    const char* text;
  } cases[] = {
      {"fields at the limit", NumberedFields(FieldLimit - 1), true, 0, ""},
      {"a field past the limit", NumberedFields(FieldLimit), true, 431,
       "more than 100 header fields"},
      {"a head past the limit", {{"x-big", std::string(HeadLimit, 'b')}}, true, 431,
       "request head larger than 16384 bytes"},
      {"a declared body past the limit", {{"content-length", std::to_string(BodyLimit + 1)}},
       false, 413, "request body larger than 1048576 bytes"},
      {"two host fields", {{"host", "a"}, {"host", "b"}}, true, 400,
       "bad request: more than one Host header field"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Peer peer;
    // Each row uses a fresh Peer, so the HPACK state of one row does not affect the next.
    peer.Feed(peer.Request(1, "POST", c.end_stream, "/p", c.extra));
    if (c.status == 0) {
      EXPECT_EQ(peer.session.started, std::vector<std::uint32_t>{1});
      continue;
    }
    // A refused head never reaches a handler.
    EXPECT_EQ(peer.session.started, std::vector<std::uint32_t>{});
    // The refusal is an ordinary reply from the session itself, read here for its status and body.
    const Reply reply = peer.FirstReply();
    EXPECT_EQ(reply.status, c.status);
    EXPECT_EQ(reply.body, c.text);
    // The refusal's HEADERS lacks END_STREAM because DATA with the text follows it. The point is
    // that the stream gets an answer rather than a RST_STREAM.
    EXPECT_EQ(peer.Sent()[0], "HEADERS on 1");
    peer.Feed(peer.Request(3, "GET", true));  // the connection goes on
    EXPECT_EQ(peer.session.started, std::vector<std::uint32_t>{3});
  }
}

TEST(Http2SessionTest, ConnectionErrorFailsBodiesAndStopsReading) {
  Peer peer;
  peer.Feed(peer.Request(1, "POST", false));
  // The PING on stream 1 is a connection error, and stream 3 arrives in the same read behind it.
  peer.Feed(Frame(FrameType::Ping, 0, 1, "12345678") + peer.Request(3, "GET", true));
  // One GOAWAY is written, and nothing for stream 3.
  EXPECT_EQ(peer.Sent(), Lines{"GOAWAY PROTOCOL_ERROR on 0"});
  // Reading stopped at the error, so stream 3 never started.
  EXPECT_EQ(peer.session.started, std::vector<std::uint32_t>{1});
  // The body read of the open stream fails with the connection error's reason.
  EXPECT_EQ(SessionPollBody(peer.session, 1).cause, "connection error: PING frame on a stream");
}

// ---- Waits on the peer ----------------------------------------------------------------------

using std::chrono::nanoseconds;
using std::chrono::steady_clock;

// Fault in every row: a stream that waits on the peer kept for ever, reset with the wrong code,
// reset before its deadline because the connection is busy, or reset while its handler works.
struct WaitCase {
  // Names the row in the test's trace.
  const char* wait;
  void (*start)(Peer&);  // at the session's time zero
  Lines at_deadline;     // what the session writes IdleTimeout() later
};

// A stream is reset only while it waits on the peer: a read that is waiting, DATA held back by the
// peer's window, or a body still to be dropped after the reply. A body held unread, or one fully
// received, leaves the handler at work and sets no deadline.
const WaitCase Waits[] = {
    {"body the handler waits for",
     [](Peer& p) {
       p.Feed(p.Request(1, "POST", false));
       // The poll turns a held body into one the handler is waiting for.
       SessionPollBody(p.session, 1);
     },
     {"RST_STREAM CANCEL on 1"}},
    {"reply waiting for the peer's window",
     [](Peer& p) {
       // Cat keeps the SETTINGS ahead of the request, so the stream opens with a window of only 10
       // bytes.
       p.Feed(Cat({Settings(SettingId::InitialWindowSize, 10), p.Request(1, "GET", true)}));
       // 10 of the 64 bytes go out, and the rest waits on the peer's window.
       SessionSubmitReply(p.session, 1, Reply{200, {}, std::string(64, 'x')});
     },
     {"RST_STREAM CANCEL on 1"}},
    {"body to drop after the whole reply",
     [](Peer& p) {
       p.Feed(p.Request(1, "POST", false));
       // The whole reply is written, but the peer has not ended its body. The reset at the
       // deadline uses NO_ERROR because the exchange itself succeeded.
       SessionSubmitReply(p.session, 1, Reply{});
     },
     {"RST_STREAM NO_ERROR on 1"}},
    {"body held while the handler works",
     [](Peer& p) { p.Feed(Cat({p.Request(1, "POST", false), Data(1, 0, "abc")})); },
     {}},
    {"whole body, the handler at work",
     [](Peer& p) {
       p.Feed(p.Request(1, "POST", false));
       SessionPollBody(p.session, 1);
       p.Feed(Data(1, flags::EndStream, "abc"));
     },
     {}},
};

TEST(Http2SessionTest, StreamsWaitingOnThePeerAreResetAtTheirDeadline) {
  for (const WaitCase& c : Waits) {
    SCOPED_TRACE(c.wait);
    Peer peer;
    c.start(peer);
    // The start's own frames are dropped, so only the later traffic is checked.
    peer.Sent();
    // The deadline counts from when the wait began, at the session's time zero.
    const auto deadline = peer.session.now + IdleTimeout();
    peer.session.now = deadline - nanoseconds(1);
    // A PING and a new stream arrive one nanosecond before the deadline. Traffic on the connection
    // must neither reset the waiting stream early nor move its deadline.
    peer.Feed(Frame(FrameType::Ping, 0, 0, "busy....") + peer.Request(3, "GET", true));
    // The call returns the earliest deadline still pending, or time_point::max() when no stream
    // waits on the peer.
    EXPECT_EQ(SessionEndOverdueStreams(peer.session),
              c.at_deadline.empty() ? steady_clock::time_point::max() : deadline);
    EXPECT_EQ(peer.Sent(), Lines{"type 6 on 0"});  // the PING's answer
    // The wait ends at the deadline itself, not one nanosecond after it.
    peer.session.now = deadline;
    SessionEndOverdueStreams(peer.session);
    // Rows with nothing to expect check that the waiting-free streams are left alone.
    EXPECT_EQ(peer.Sent(), c.at_deadline);
  }
}

TEST(Http2SessionTest, BodyPastItsDeadlineFailsTheReadAsTimedOut) {
  // Fault: a trickle on the stream moving its deadline (holding it for ever), or the read
  // failing with another text than a body that times out over HTTP/1.1.
  Peer peer;
  peer.Feed(peer.Request(1, "POST", false));
  EXPECT_EQ(SessionPollBody(peer.session, 1).state, BodyPoll::State::Pending);
  // The clock is set one nanosecond short of the deadline that began with the poll.
  peer.session.now += IdleTimeout() - nanoseconds(1);
  // DATA that arrives now must not push the deadline back; otherwise a trickle could hold the
  // stream for ever.
  peer.Feed(Data(1, 0, "abc"));
  SessionEndOverdueStreams(peer.session);
  // Not yet overdue, so the read is still pending after the trickle.
  EXPECT_EQ(SessionPollBody(peer.session, 1).state, BodyPoll::State::Pending);
  // The deadline is reached from the first poll, even though data came in a nanosecond ago.
  peer.session.now += nanoseconds(1);
  SessionEndOverdueStreams(peer.session);
  EXPECT_EQ(peer.Sent(), Lines{"RST_STREAM CANCEL on 1"});
  // The timeout is reported in body_events, as a reset by the peer would be.
  EXPECT_EQ(peer.session.body_events, std::vector<std::uint32_t>{1});
  const BodyPoll poll = SessionPollBody(peer.session, 1);
  ASSERT_EQ(poll.state, BodyPoll::State::Failed);
  // BodyReadFailure turns the cause into the same text an HTTP/1.1 body read gives when it times
  // out.
  EXPECT_EQ(BodyReadFailure(poll.cause).text,
            "error reading a body from connection: connection timed out");
  SessionSubmitReply(peer.session, 1, Reply{});  // the handler's reply goes nowhere
  EXPECT_EQ(peer.Sent(), Lines{});
  EXPECT_TRUE(peer.session.streams.empty());
}

// ---- Trailers ------------------------------------------------------------------------------

const std::vector<Field> Trailer{{"x-checksum", "1"}};

TEST(Http2SessionTest, TrailersEndTheBody) {
  // Fault: a trailer section taken for a new request or a protocol fault, or the body not
  // ended by it, so the handler waits for ever.
  struct Case {
    // Names the row in the trace.
    const char* name;
    std::vector<Field> extra;    // of the request head
    std::string (*rest)(Peer&);  // frames after the head
    // The body the handler reads once the trailers end the stream.
    const char* body;
  };
  const Case cases[] = {
      {"body then trailers",
       {},
       [](Peer& p) {
         // The body is split over two DATA frames. Cat encodes the trailer block after the request
         // head, the order in which the session decodes them.
         return Cat({Data(1, 0, "{\"path\":"), Data(1, 0, "\"x\"}"),
                     p.Headers(1, flags::EndStream, Trailer)});
       },
       "{\"path\":\"x\"}"},
      {"trailers with a declared length",
       {{"content-length", "3"}},
       [](Peer& p) {
         // The declared length matches the 3 bytes sent, so the trailers end a complete body.
         return Cat({Data(1, 0, "abc"), p.Headers(1, flags::EndStream, Trailer)});
       },
       "abc"},
      {"trailers right after the head",
       {},
       [](Peer& p) { return p.Headers(1, flags::EndStream, Trailer); },
       ""},
      {"empty trailer section",
       {},
       [](Peer& p) {
         // An empty header block with END_STREAM still counts as a trailer section.
         return Cat({Data(1, 0, "abc"), p.Headers(1, flags::EndStream, {})});
       },
       "abc"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Peer peer;
    peer.Feed(peer.Request(1, "POST", false, "/start", c.extra));
    // rest is called only after the head was encoded and fed, so the trailer block follows it in
    // the HPACK state.
    peer.Feed(c.rest(peer));
    EXPECT_EQ(peer.session.started, std::vector<std::uint32_t>{1});
    const BodyPoll poll = SessionPollBody(peer.session, 1);
    ASSERT_EQ(poll.state, BodyPoll::State::Done);
    EXPECT_EQ(poll.body, c.body);
    SessionSubmitReply(peer.session, 1, Reply{200, {}, "ok"});
    // The reply closes the stream cleanly: no reset and no leftover frames.
    EXPECT_EQ(peer.Sent(), (Lines{"HEADERS on 1", "DATA 2 on 1 end"}));
    EXPECT_TRUE(peer.session.streams.empty());
    // None of these rows may be treated as a connection fault.
    EXPECT_FALSE(peer.session.going_away);
  }
}

TEST(Http2SessionTest, TrailersAfterTheReplyEndTheStream) {
  // Fault: trailers of a body that is being dropped reset the stream, or leave it open.
  Peer peer;
  // The handler never reads this body.
  peer.Feed(peer.Request(1, "POST", false) + Data(1, 0, "abc"));
  // The reply makes the session drop the body.
  SessionSubmitReply(peer.session, 1, Reply{200, {}, "ok"});
  EXPECT_EQ(peer.Sent(), (Lines{"HEADERS on 1", "DATA 2 on 1 end"}));
  peer.Feed(Data(1, 0, "def") + peer.Headers(1, flags::EndStream, Trailer));
  // The late DATA and the trailers with END_STREAM are taken quietly, and they close the stream.
  EXPECT_EQ(peer.Sent(), Lines{});
  EXPECT_TRUE(peer.session.streams.empty());
}

// ---- Protocol faults ----------------------------------------------------------------------

// Fault in every row: a protocol fault answered with the wrong error, at the wrong scope
// (GOAWAY for a stream error, or the reverse), or a frame that crossed our own RST_STREAM
// or END_STREAM punished. A row without GOAWAY must also leave the connection serving.
struct FaultCase {
  // Printed in each failing row's trace.
  const char* fault;
  std::string (*frames)(Peer&);  // after the preface's SETTINGS
  Lines sent;                    // everything the session writes back
};

// drop removes a field by name, so a row can leave out a single pseudo-header; extra fields follow
// the pseudo-headers.
std::vector<Field> RequestFields(std::vector<Field> extra = {}, const std::string& drop = "") {
  std::vector<Field> fields{
      {":method", "GET"}, {":scheme", "http"}, {":path", "/p"}, {":authority", "a"}};
  // std::erase_if needs C++20.
  std::erase_if(fields, [&](const Field& f) { return f.name == drop; });
  fields.insert(fields.end(), extra.begin(), extra.end());
  return fields;
}

// The upper-case field name makes the head malformed. frame_flags lets a row leave the stream open
// so that more frames can follow.
std::string Malformed(Peer& p, std::uint32_t stream, std::uint8_t frame_flags) {
  return p.Headers(stream, frame_flags, RequestFields({{"X-Upper", "1"}}));
}

// `headers`, one HEADERS frame, again with a priority that names its own stream.
std::string DependingOnItself(const std::string& headers) {
  // Only the header is decoded; the payload is reused, so the HPACK block sent is the one already
  // encoded.
  const FrameHeader h = DecodeFrameHeader(headers);
  std::string priority(5, '\0');  // the dependency, exclusive bit clear, then the weight
  // The stream id is written big-endian into the four dependency bytes. The weight byte stays 0.
  for (int i = 0; i < 4; ++i) priority[i] = static_cast<char>(h.stream_id >> (24 - 8 * i));
  // The original flags are kept and PRIORITY is added. The 5 priority bytes go in front of the
  // block that follows the frame header.
  return Frame(FrameType::Headers, h.flags | flags::Priority, h.stream_id,
               priority + headers.substr(FrameHeaderSize));
}

// Stream 1 with its handler done after the peer reset it.
void ResetByPeer(Peer& p) {
  // The peer opens a POST and resets it in the same read, while its handler is still working.
  p.Feed(p.Request(1, "POST", false) + Reset(1, ErrorCode::Cancel));
  // The handler's reply comes after the reset and is discarded, which ends the stream on the
  // session's side.
  SessionSubmitReply(p.session, 1, Reply{});
  // Drops whatever the setup wrote, so the row's expected lines cover only its own frames.
  p.Sent();
}

// Each row must draw one GOAWAY and leave the session going away. The test then checks that no
// later request is read.
const FaultCase ConnectionFaults[] = {
    {"DATA on an idle stream",
     [](Peer&) { return Data(1, 0, "x"); },
     {"GOAWAY PROTOCOL_ERROR on 0"}},
    {"DATA on stream 0", [](Peer&) { return Data(0, 0, "x"); }, {"GOAWAY PROTOCOL_ERROR on 0"}},
    {"HEADERS on stream 0",
     [](Peer& p) { return p.Request(0, "GET", true); },
     {"GOAWAY PROTOCOL_ERROR on 0"}},
    {"stream id going down",
     [](Peer& p) {
       // Cat encodes and sends stream 5 before stream 3, so the id going down is the only fault.
       return Cat({p.Request(5, "GET", true), p.Request(3, "GET", true)});
     },
     {"GOAWAY PROTOCOL_ERROR on 0"}},
    {"even stream id",
     [](Peer& p) { return p.Request(2, "GET", true); },
     {"GOAWAY PROTOCOL_ERROR on 0"}},
    {"WINDOW_UPDATE of 0 on the connection",
     [](Peer&) { return Window(0, 0); },
     {"GOAWAY PROTOCOL_ERROR on 0"}},
    {"WINDOW_UPDATE on an idle stream",
     [](Peer&) { return Window(9, 1); },
     {"GOAWAY PROTOCOL_ERROR on 0"}},
    {"connection window past 2^31-1",
     [](Peer&) { return Window(0, MaxWindowSize); },
     {"GOAWAY FLOW_CONTROL_ERROR on 0"}},
    {"stream window past 2^31-1 by SETTINGS",
     [](Peer& p) {
       // The WINDOW_UPDATE brings stream 1 to exactly MaxWindowSize, DefaultWindowSize +
       // (MaxWindowSize - DefaultWindowSize). Raising the initial window by one then adds 1 to it,
       // which overflows by way of SETTINGS, a connection error.
       return Cat({p.Request(1, "GET", true), Window(1, MaxWindowSize - DefaultWindowSize),
                   Settings(SettingId::InitialWindowSize, DefaultWindowSize + 1)});
     },
     {"GOAWAY FLOW_CONTROL_ERROR on 0"}},
    {"initial window of 2^31",
     [](Peer&) { return Settings(SettingId::InitialWindowSize, 1u << 31); },
     {"GOAWAY FLOW_CONTROL_ERROR on 0"}},
    {"max frame size below 16384",
     [](Peer&) { return Settings(SettingId::MaxFrameSize, 100); },
     {"GOAWAY PROTOCOL_ERROR on 0"}},
    {"ENABLE_PUSH of 2",
     [](Peer&) { return Settings(SettingId::EnablePush, 2); },
     {"GOAWAY PROTOCOL_ERROR on 0"}},
    {"SETTINGS of 5 bytes",
     [](Peer&) { return Frame(FrameType::Settings, 0, 0, std::string(5, '\0')); },
     {"GOAWAY FRAME_SIZE_ERROR on 0"}},
    {"SETTINGS ack with a payload",
     [](Peer&) { return Frame(FrameType::Settings, flags::Ack, 0, std::string(6, '\0')); },
     {"GOAWAY FRAME_SIZE_ERROR on 0"}},
    {"SETTINGS on a stream",
     [](Peer&) { return Frame(FrameType::Settings, 0, 1, ""); },
     {"GOAWAY PROTOCOL_ERROR on 0"}},
    {"PING on a stream",
     [](Peer&) { return Frame(FrameType::Ping, 0, 1, std::string(8, '\0')); },
     {"GOAWAY PROTOCOL_ERROR on 0"}},
    {"PING of 7 bytes",
     [](Peer&) { return Frame(FrameType::Ping, 0, 0, std::string(7, '\0')); },
     {"GOAWAY FRAME_SIZE_ERROR on 0"}},
    {"RST_STREAM on an idle stream",
     [](Peer&) { return Reset(7, ErrorCode::Cancel); },
     {"GOAWAY PROTOCOL_ERROR on 0"}},
    {"RST_STREAM on stream 0",
     [](Peer&) { return Reset(0, ErrorCode::Cancel); },
     {"GOAWAY PROTOCOL_ERROR on 0"}},
    {"PUSH_PROMISE from a client",
     [](Peer&) {
       // A four-byte payload is enough, since a frame of this type from a client is refused
       // whatever it carries.
       return Frame(FrameType::PushPromise, flags::EndHeaders, 1, std::string("\0\0\0\2", 4));
     },
     {"GOAWAY PROTOCOL_ERROR on 0"}},
    {"CONTINUATION without HEADERS",
     [](Peer&) { return Frame(FrameType::Continuation, flags::EndHeaders, 1, ""); },
     {"GOAWAY PROTOCOL_ERROR on 0"}},
    {"CONTINUATION on another stream",
     [](Peer& p) {
       // The request's block is taken out of its frame so that it can be resent without
       // END_HEADERS, which leaves the session expecting a CONTINUATION on stream 1.
       const std::string head = p.Request(1, "GET", true);
       return Frame(FrameType::Headers, 0, 1, head.substr(FrameHeaderSize)) +
              Frame(FrameType::Continuation, flags::EndHeaders, 3, "");
     },
     {"GOAWAY PROTOCOL_ERROR on 0"}},
    {"other frame inside a header block",
     [](Peer& p) {
       const std::string head = p.Request(1, "GET", true);
       // Any frame other than CONTINUATION inside an open header block is refused, even a valid
       // PING on stream 0.
       return Frame(FrameType::Headers, 0, 1, head.substr(FrameHeaderSize)) +
              Frame(FrameType::Ping, 0, 0, std::string(8, '\0'));
     },
     {"GOAWAY PROTOCOL_ERROR on 0"}},
    {"frame over SETTINGS_MAX_FRAME_SIZE",
     [](Peer&) { return Data(1, 0, std::string(16385, '\0')); },
     {"GOAWAY FRAME_SIZE_ERROR on 0"}},
    {"padding over the payload",
     [](Peer& p) {
       // The Pad Length of 9 is larger than the 3 bytes left after it.
       return Cat({p.Request(1, "POST", false), Data(1, flags::Padded, std::string(1, 9) + "abc")});
     },
     {"GOAWAY PROTOCOL_ERROR on 0"}},
    {"undecodable header block",
     [](Peer&) { return Frame(FrameType::Headers, flags::EndHeaders, 1, std::string(6, '\xff')); },
     {"GOAWAY COMPRESSION_ERROR on 0"}},
    {"header block over 64 KiB",
     [](Peer&) {
       // The block has no END_HEADERS anywhere: 5 frames of 16384 bytes make 81920, past 65536, so
       // the session refuses it before the block ends.
       std::string frames = Frame(FrameType::Headers, 0, 1, std::string(16384, '\0'));
       for (int i = 0; i < 4; ++i)
         frames += Frame(FrameType::Continuation, 0, 1, std::string(16384, '\0'));
       return frames;
     },
     {"GOAWAY ENHANCE_YOUR_CALM on 0"}},
    // Recently closed streams.
    {"HEADERS on a stream that ended",
     [](Peer& p) {
       // Stream 1 is served and closed by both sides, so a new HEADERS on it is a connection
       // error, unlike the stream errors for frames after a reset.
       p.Serve(1);
       return p.Request(1, "GET", true);
     },
     {"GOAWAY STREAM_CLOSED on 0"}},
};

// Each row must draw only its RST_STREAM lines, with no GOAWAY. The test then checks that a new
// stream still starts.
const FaultCase StreamFaults[] = {
    // Malformed requests (8.1.1).
    {"upper-case field name",
     [](Peer& p) { return Malformed(p, 1, flags::EndStream); },
     {"RST_STREAM PROTOCOL_ERROR on 1"}},
    {"missing :path",
     [](Peer& p) { return p.Headers(1, flags::EndStream, RequestFields({}, ":path")); },
     {"RST_STREAM PROTOCOL_ERROR on 1"}},
    {"empty :path",
     [](Peer& p) { return p.Request(1, "GET", true, ""); },
     {"RST_STREAM PROTOCOL_ERROR on 1"}},
    {"missing :method",
     [](Peer& p) { return p.Headers(1, flags::EndStream, RequestFields({}, ":method")); },
     {"RST_STREAM PROTOCOL_ERROR on 1"}},
    {"missing :scheme",
     [](Peer& p) { return p.Headers(1, flags::EndStream, RequestFields({}, ":scheme")); },
     {"RST_STREAM PROTOCOL_ERROR on 1"}},
    {"unknown pseudo-header",
     [](Peer& p) {
       // ":protocol" is not a request pseudo-header that the session accepts.
       return p.Headers(1, flags::EndStream, RequestFields({{":protocol", "x"}}));
     },
     {"RST_STREAM PROTOCOL_ERROR on 1"}},
    {"pseudo-header after a field",
     [](Peer& p) {
       // A regular field comes first and the pseudo-headers follow it.
       std::vector<Field> fields{{"accept", "*/*"}};
       for (Field& f : RequestFields()) fields.push_back(f);
       return p.Headers(1, flags::EndStream, fields);
     },
     {"RST_STREAM PROTOCOL_ERROR on 1"}},
    {"repeated pseudo-header",
     [](Peer& p) {
       // A second :path after the first.
       return p.Headers(1, flags::EndStream, RequestFields({{":path", "/again"}}));
     },
     {"RST_STREAM PROTOCOL_ERROR on 1"}},
    {"connection-specific field",
     [](Peer& p) {
       return p.Headers(1, flags::EndStream, RequestFields({{"connection", "keep-alive"}}));
     },
     {"RST_STREAM PROTOCOL_ERROR on 1"}},
    {"TE other than trailers",
     [](Peer& p) {
       return p.Headers(1, flags::EndStream, RequestFields({{"te", "gzip"}}));
     },
     {"RST_STREAM PROTOCOL_ERROR on 1"}},
    {"content-length over an empty body",
     [](Peer& p) {
       // The head ends the stream, so the body is empty while 5 bytes were declared.
       return p.Headers(1, flags::EndStream, RequestFields({{"content-length", "5"}}));
     },
     {"RST_STREAM PROTOCOL_ERROR on 1"}},
    {"body longer than declared",
     [](Peer& p) {
       // Stream 7 declares 2 bytes and sends 3.
       return Cat({p.Request(7, "POST", false, "/p", {{"content-length", "2"}}),
                   Data(7, flags::EndStream, "abc")});
     },
     {"RST_STREAM PROTOCOL_ERROR on 7"}},
    {"body shorter than declared",
     [](Peer& p) {
       // Stream 7 declares 5 bytes and sends 3, then ends.
       return Cat({p.Request(7, "POST", false, "/p", {{"content-length", "5"}}),
                   Data(7, flags::EndStream, "abc")});
     },
     {"RST_STREAM PROTOCOL_ERROR on 7"}},
    {"HEADERS depending on its own stream",
     [](Peer& p) { return DependingOnItself(p.Request(1, "GET", true)); },
     {"RST_STREAM PROTOCOL_ERROR on 1"}},
    // Other stream errors.
    {"WINDOW_UPDATE of 0 on a stream",
     [](Peer& p) {
       // The POST keeps stream 1 open, so the zero increment is a stream error rather than one on
       // an idle stream.
       return Cat({p.Request(1, "POST", false), Window(1, 0)});
     },
     {"RST_STREAM PROTOCOL_ERROR on 1"}},
    {"stream window past 2^31-1",
     [](Peer& p) {
       // The stream stays open for the reply after the GET ends. MaxWindowSize on top of its
       // starting window overflows the stream alone.
       return Cat({p.Request(1, "GET", true), Window(1, MaxWindowSize)});
     },
     {"RST_STREAM FLOW_CONTROL_ERROR on 1"}},
    {"DATA past the stream window",
     [](Peer& p) {
       std::string frames = p.Request(1, "POST", false);
       // Four full frames, 65536 bytes with no poll to credit them, go past the window the session
       // grants the stream.
       for (int i = 0; i < 4; ++i) frames += Data(1, 0, std::string(16384, 'a'));
       return frames;
     },
     {"RST_STREAM FLOW_CONTROL_ERROR on 1"}},
    {"PRIORITY depending on its own stream",
     [](Peer&) { return Frame(FrameType::Priority, 0, 5, std::string("\0\0\0\5\0", 5)); },
     {"RST_STREAM PROTOCOL_ERROR on 5"}},
    {"DATA after END_STREAM",
     [](Peer& p) {
       // The GET ended the peer's side, so the late DATA is STREAM_CLOSED on that stream alone.
       return Cat({p.Request(3, "GET", true), Data(3, 0, "late")});
     },
     {"RST_STREAM STREAM_CLOSED on 3"}},
    // Trailers (8.1).
    {"pseudo-header in trailers",
     [](Peer& p) {
       return Cat({p.Request(1, "POST", false), Data(1, 0, "abc"),
                   p.Headers(1, flags::EndStream, {{":path", "/x"}})});
     },
     {"RST_STREAM PROTOCOL_ERROR on 1"}},
    {"trailers without END_STREAM",
     [](Peer& p) {
       // A second header block without END_STREAM.
       return Cat({p.Request(1, "POST", false), Data(1, 0, "abc"), p.Headers(1, 0, Trailer)});
     },
     {"RST_STREAM PROTOCOL_ERROR on 1"}},
    {"upper-case field name in trailers",
     [](Peer& p) {
       return Cat({p.Request(1, "POST", false), p.Headers(1, flags::EndStream, {{"X-Sum", "1"}})});
     },
     {"RST_STREAM PROTOCOL_ERROR on 1"}},
    {"connection-specific field in trailers",
     [](Peer& p) {
       return Cat({p.Request(1, "POST", false),
                   p.Headers(1, flags::EndStream, {{"transfer-encoding", "chunked"}})});
     },
     {"RST_STREAM PROTOCOL_ERROR on 1"}},
    {"trailers short of the declared length",
     [](Peer& p) {
       // 3 bytes arrive against 5 declared, and the trailers then end the body short.
       return Cat({p.Request(1, "POST", false, "/p", {{"content-length", "5"}}), Data(1, 0, "abc"),
                   p.Headers(1, flags::EndStream, Trailer)});
     },
     {"RST_STREAM PROTOCOL_ERROR on 1"}},
    {"trailers depending on their own stream",
     [](Peer& p) {
       // The trailer block gets a self-dependency by way of its own HEADERS frame.
       return Cat({p.Request(1, "POST", false),
                   DependingOnItself(p.Headers(1, flags::EndStream, Trailer))});
     },
     {"RST_STREAM PROTOCOL_ERROR on 1"}},
    {"trailers after END_STREAM",
     [](Peer& p) {
       // END_STREAM is already on the DATA, so the trailers come after the peer's side has closed.
       return Cat({p.Request(1, "POST", false), Data(1, flags::EndStream, "abc"),
                   p.Headers(1, flags::EndStream, Trailer)});
     },
     {"RST_STREAM STREAM_CLOSED on 1"}},
    // Recently closed streams: frames that crossed our RST_STREAM are dropped (5.1); after
    // the peer's own RST_STREAM or END_STREAM they are stream errors (5.1, 6.1).
    {"DATA on a stream that ended",
     [](Peer& p) {
       // After Serve both sides are closed, yet DATA here is only a stream error, while HEADERS on
       // the same stream is a connection error.
       p.Serve(1);
       return Data(1, 0, "x");
     },
     {"RST_STREAM STREAM_CLOSED on 1"}},
    {"RST_STREAM and WINDOW_UPDATE on a stream that ended",
     [](Peer& p) {
       p.Serve(1);
       // Both are tolerated on a stream that ended; the session writes nothing.
       return Reset(1, ErrorCode::Cancel) + Window(1, 1);
     },
     {}},
    {"DATA on a stream the peer reset, its handler running",
     [](Peer& p) {
       // The handler has not replied, so the stream is still known when the DATA arrives after the
       // peer's own reset.
       return Cat({p.Request(1, "POST", false), Reset(1, ErrorCode::Cancel), Data(1, 0, "x")});
     },
     {"RST_STREAM STREAM_CLOSED on 1"}},
    {"DATA on a stream the peer reset",
     [](Peer& p) {
       ResetByPeer(p);
       return Data(1, 0, "x");
     },
     {"RST_STREAM STREAM_CLOSED on 1"}},
    {"HEADERS on a stream the peer reset",
     [](Peer& p) {
       // HEADERS after the peer's reset is a stream error, unlike after END_STREAM.
       ResetByPeer(p);
       return p.Request(1, "GET", true);
     },
     {"RST_STREAM STREAM_CLOSED on 1"}},
    {"DATA and trailers on a stream we reset",
     [](Peer& p) {
       // The head is refused with a RST_STREAM, and the DATA and trailers that crossed it are
       // dropped, so one reset is the only line.
       return Cat({Malformed(p, 1, 0), Data(1, 0, "x"), p.Headers(1, flags::EndStream, Trailer)});
     },
     {"RST_STREAM PROTOCOL_ERROR on 1"}},
    {"DATA and trailers on a stream we reset while its handler runs",
     [](Peer& p) {
       // The zero increment resets the open stream while its handler runs; what follows that reset
       // is dropped in the same way.
       return Cat({p.Request(1, "POST", false), Window(1, 0), Data(1, 0, "x"),
                   p.Headers(1, flags::EndStream, Trailer)});
     },
     {"RST_STREAM PROTOCOL_ERROR on 1"}},
    {"DATA on a stream refused over the limit",
     [](Peer& p) {
       std::string frames;
       // Fills every slot with a GET whose handler is still running.
       for (std::uint32_t i = 0; i < MaxConcurrentStreams; ++i)
         frames += p.Request(2 * i + 1, "GET", true);
       frames += p.Request(2 * MaxConcurrentStreams + 1, "POST", false);
       // The POST past the limit is refused and its DATA dropped, so only the one REFUSED_STREAM
       // is written.
       return frames + Data(2 * MaxConcurrentStreams + 1, flags::EndStream, "x");
     },
     {"RST_STREAM REFUSED_STREAM on 201"}},
};

TEST(Http2SessionTest, ConnectionErrorsSendGoaway) {
  for (const FaultCase& c : ConnectionFaults) {
    SCOPED_TRACE(c.fault);
    Peer peer;
    peer.Feed(c.frames(peer));
    EXPECT_EQ(peer.Sent(), c.sent);
    // going_away is what stops further reading.
    EXPECT_TRUE(peer.session.going_away);
    peer.session.started.clear();
    // (last + 2) | 1 gives the next odd id, for example 5 becomes 7 and 0 becomes 3. The new
    // request must neither start nor draw any frame.
    peer.Feed(peer.Request((peer.session.last_stream_id + 2) | 1, "GET", true));  // read no more
    EXPECT_EQ(peer.session.started, std::vector<std::uint32_t>{});
    EXPECT_EQ(peer.Sent(), Lines{});
  }
}

TEST(Http2SessionTest, StreamErrorsResetOnlyTheirStream) {
  for (const FaultCase& c : StreamFaults) {
    SCOPED_TRACE(c.fault);
    Peer peer;
    peer.Feed(c.frames(peer));
    EXPECT_EQ(peer.Sent(), c.sent);
    EXPECT_FALSE(peer.session.going_away);
    // Computed before any reply, from the highest id the row reached.
    const std::uint32_t next = (peer.session.last_stream_id + 2) | 1;
    peer.session.started.clear();
    // A handler finished: room for one more stream even after the refusal row.
    if (!peer.session.streams.empty())
      SessionSubmitReply(peer.session, peer.session.streams.begin()->first, Reply{});
    // Drops the reply's frames so that they do not mix with the check.
    peer.Sent();
    peer.Feed(peer.Request(next, "GET", true));
    // The connection still serves: the new stream starts.
    EXPECT_EQ(peer.session.started, std::vector<std::uint32_t>{next});
  }
}

}  // namespace
}  // namespace helper::http::h2

// The HTTP/2 session without a socket: what it writes back for the peer's frames, above all
// the flow-control credit of request bodies and the waits of replies on the peer's windows.

#include "http/hpack.h"
#include "http/http2_frame.h"
#include "http/http2_session.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace helper::http::h2 {
namespace {

std::string Frame(FrameType type, std::uint8_t frame_flags, std::uint32_t stream,
                  const std::string& payload) {
  std::string out;
  AppendFrameHeader(out, static_cast<std::uint32_t>(payload.size()), type, frame_flags, stream);
  return out + payload;
}

std::string Window(std::uint32_t stream, std::uint32_t increment) {
  std::string out;
  AppendWindowUpdate(out, stream, increment);
  return out;
}

struct Peer {
  Session session;
  HpackEncoder encoder;

  Peer() {
    session.date = "Thu, 01 Jan 1970 00:00:00 GMT";
    SessionStart(session, false);
    Feed(Frame(FrameType::Settings, 0, 0, ""));
    Sent();
  }

  void Feed(const std::string& bytes) { SessionReceive(session, bytes); }

  std::string Request(std::uint32_t stream, const std::string& method, bool end_stream) {
    std::string block;
    HpackEncode(encoder, {{":method", method}, {":scheme", "http"}, {":path", "/p"}, {":authority", "a"}},
                block);
    return Frame(FrameType::Headers, flags::EndHeaders | (end_stream ? flags::EndStream : 0),
                 stream, block);
  }

  // What the session has written since the last call, one line a frame.
  std::vector<std::string> Sent() {
    SessionFillData(session, 1 << 20);
    std::vector<std::string> lines;
    FrameReader reader;
    reader.state = FrameReader::State::Header;
    std::string_view rest = session.out;
    while (!rest.empty()) {
      const ReadStep step = ReadFrame(reader, rest);
      rest.remove_prefix(step.consumed);
      if (step.kind != ReadStep::Kind::Frame) {
        lines.push_back("undecodable");
        break;
      }
      const FrameHeader& h = step.frame.header;
      std::string line;
      switch (static_cast<FrameType>(h.type)) {
        case FrameType::Data: line = "DATA " + std::to_string(h.length); break;
        case FrameType::Headers: line = "HEADERS"; break;
        case FrameType::RstStream:
          line = std::string("RST_STREAM ") + ErrorCodeName(std::get<RstStreamFrame>(step.frame.payload).code);
          break;
        case FrameType::WindowUpdate:
          line = "WINDOW_UPDATE " + std::to_string(std::get<WindowUpdateFrame>(step.frame.payload).increment);
          break;
        case FrameType::Goaway:
          line = std::string("GOAWAY ") + ErrorCodeName(std::get<GoawayFrame>(step.frame.payload).code);
          break;
        default: line = "type " + std::to_string(h.type); break;
      }
      line += " on " + std::to_string(h.stream_id);
      if (h.flags & flags::EndStream && h.type <= 1) line += " end";
      lines.push_back(line);
    }
    session.out.clear();
    return lines;
  }
};

using Lines = std::vector<std::string>;

TEST(Http2SessionTest, HeldBodyIsCreditedOnceTheHandlerReadsIt) {
  // Fault: a body nobody asked for credited at once (unbounded buffering), or one being read
  // never credited (a body past the window stalls).
  Peer peer;
  peer.Feed(peer.Request(1, "POST", false) + Frame(FrameType::Data, 0, 1, std::string(16384, 'a')));
  EXPECT_EQ(peer.session.started, std::vector<std::uint32_t>{1});
  EXPECT_EQ(peer.Sent(), Lines{});
  EXPECT_EQ(SessionPollBody(peer.session, 1).state, BodyPoll::State::Pending);
  EXPECT_EQ(peer.Sent(), Lines{"WINDOW_UPDATE 16384 on 1"});
  peer.Feed(Frame(FrameType::Data, flags::EndStream, 1, "b"));
  const BodyPoll poll = SessionPollBody(peer.session, 1);
  ASSERT_EQ(poll.state, BodyPoll::State::Done);
  EXPECT_EQ(poll.body, std::string(16384, 'a') + "b");
}

TEST(Http2SessionTest, UnreadBodyIsDroppedAndCreditedAfterTheReply) {
  // Fault: a handler that ignores the body leaves the stream (and its window) stuck.
  Peer peer;
  peer.Feed(peer.Request(1, "POST", false) + Frame(FrameType::Data, 0, 1, std::string(16384, 'a')));
  SessionSubmitReply(peer.session, 1, Reply{200, {}, "ok"});
  EXPECT_EQ(peer.Sent(), (Lines{"WINDOW_UPDATE 16384 on 1", "HEADERS on 1", "DATA 2 on 1 end"}));
  peer.Feed(Frame(FrameType::Data, 0, 1, std::string(16384, 'b')));
  EXPECT_EQ(peer.Sent(), Lines{"WINDOW_UPDATE 16384 on 1"});
  peer.Feed(Frame(FrameType::Data, flags::EndStream, 1, "c"));
  EXPECT_TRUE(peer.session.streams.empty());
}

TEST(Http2SessionTest, ReplyWaitsForThePeersWindow) {
  // Fault: DATA beyond the peer's stream window, or no resumption after WINDOW_UPDATE or a
  // larger SETTINGS_INITIAL_WINDOW_SIZE.
  Peer peer;
  std::string settings;
  const Setting small[] = {{static_cast<std::uint16_t>(SettingId::InitialWindowSize), 10}};
  AppendSettings(settings, small, 1);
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
  EXPECT_EQ(peer.Sent(), (Lines{"type 4 on 0", "DATA 34 on 1 end"}));
  EXPECT_TRUE(peer.session.streams.empty());
}

TEST(Http2SessionTest, HeadReplyHasNoData) {
  Peer peer;
  peer.Feed(peer.Request(1, "HEAD", true));
  SessionSubmitReply(peer.session, 1, Reply{200, {}, "body"});
  EXPECT_EQ(peer.Sent(), Lines{"HEADERS on 1 end"});
}

TEST(Http2SessionTest, StreamsAboveTheLimitAreRefused) {
  // Fault: unbounded handlers from one connection.
  Peer peer;
  std::string requests;
  for (std::uint32_t i = 0; i <= MaxConcurrentStreams; ++i) requests += peer.Request(2 * i + 1, "GET", true);
  peer.Feed(requests);
  EXPECT_EQ(peer.session.started.size(), MaxConcurrentStreams);
  EXPECT_EQ(peer.Sent(), Lines{"RST_STREAM REFUSED_STREAM on 201"});
}

TEST(Http2SessionTest, ResetByPeerFailsTheBodyRead) {
  Peer peer;
  peer.Feed(peer.Request(1, "POST", false));
  EXPECT_EQ(SessionPollBody(peer.session, 1).state, BodyPoll::State::Pending);
  std::string reset;
  AppendRstStream(reset, 1, ErrorCode::Cancel);
  peer.Feed(reset);
  EXPECT_EQ(peer.session.body_events, std::vector<std::uint32_t>{1});
  EXPECT_EQ(SessionPollBody(peer.session, 1).cause, "stream reset by peer");
  SessionSubmitReply(peer.session, 1, Reply{});  // the handler's reply goes nowhere
  EXPECT_EQ(peer.Sent(), Lines{});
  EXPECT_TRUE(peer.session.streams.empty());
}

TEST(Http2SessionTest, BodyPastTheLimitFailsTheRead) {
  // Fault: a body of any size collected whole.
  Peer peer;
  peer.Feed(peer.Request(1, "POST", false));
  SessionPollBody(peer.session, 1);
  std::string chunk = Frame(FrameType::Data, 0, 1, std::string(16384, 'a'));
  for (int i = 0; i < 65; ++i) {
    peer.Feed(chunk);
    peer.Feed(Window(0, 16384));  // play a peer that may always send more on the connection
  }
  EXPECT_EQ(SessionPollBody(peer.session, 1).cause, "body larger than 1048576 bytes");
}

TEST(Http2SessionTest, ConnectionErrorFailsBodiesAndStopsReading) {
  Peer peer;
  peer.Feed(peer.Request(1, "POST", false));
  peer.Feed(Frame(FrameType::Ping, 0, 1, "12345678") + peer.Request(3, "GET", true));
  EXPECT_EQ(peer.Sent(), Lines{"GOAWAY PROTOCOL_ERROR on 0"});
  EXPECT_EQ(peer.session.started, std::vector<std::uint32_t>{1});
  EXPECT_EQ(SessionPollBody(peer.session, 1).cause, "connection error: PING frame on a stream");
}

}  // namespace
}  // namespace helper::http::h2

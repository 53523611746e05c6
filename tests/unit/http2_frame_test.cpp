// The HTTP/2 frame codec: every frame type's layout and length, stream and padding rules,
// the scope and code of each refusal, and the resumable reader fed in pieces of any size.

#include "http/http2_error_code_name.h"
#include "http/http2_frame.h"

#include <gtest/gtest.h>

#include <string>
#include <type_traits>
#include <vector>

namespace helper::http::h2 {
namespace {

// Each int is narrowed to one char, so values from 0x80 to 0xff come out as those raw byte values
// even where char is signed.
std::string Bytes(std::initializer_list<int> values) {
  std::string out;
  for (int v : values) out.push_back(static_cast<char>(v));
  return out;
}

// The type is taken as a raw number, not a FrameType, so the tables can also build a frame of a
// type the codec does not know, such as 0x20. AppendFrameHeader writes the header with the
// payload's length, and the payload follows it unchanged.
std::string MakeFrame(std::uint8_t type, std::uint8_t frame_flags, std::uint32_t stream,
                      const std::string& payload) {
  std::string out;
  AppendFrameHeader(out, static_cast<std::uint32_t>(payload.size()), static_cast<FrameType>(type),
                    frame_flags, stream);
  return out + payload;
}

// One line for what the reader produced, so that a table can say what it expects.
std::string Describe(const ReadStep& step) {
  // A reader that has not yet seen a whole frame reports this, and the tables expect this exact
  // text for an input that is cut short.
  if (step.kind == ReadStep::Kind::NeedMore) return "need more";
  // The prefix gives the scope of the refusal, and the tables check it as closely as the code. A
  // stream error and a connection error with the same code and reason still differ here.
  if (step.kind == ReadStep::Kind::Error) {
    return std::string(step.error.stream_error ? "stream " : "connection ") +
           ErrorCodeName(static_cast<std::uint32_t>(step.error.code)) + ": " + step.error.reason;
  }
  // Only the stream-scoped frame types print this id; SETTINGS, PING and GOAWAY leave it out.
  const std::uint32_t id = step.frame.header.stream_id;
  // The visitor is resolved at compile time, one branch per payload type. Any type not listed
  // falls through to "unknown", which is also how a frame of an unknown type is expected to read.
  return std::visit(
      [&](const auto& f) -> std::string {
        using T = std::decay_t<decltype(f)>;
        const std::string on = " on " + std::to_string(id);
        if constexpr (std::is_same_v<T, DataFrame>)
          return "DATA" + on + " [" + std::string(f.data) + "]" + (f.end_stream ? " end" : "");
        else if constexpr (std::is_same_v<T, HeadersFrame>)
          return "HEADERS" + on + " [" + std::string(f.fragment) + "]" +
                 (f.end_stream ? " end" : "") + (f.end_headers ? " end-headers" : "") +
                 (f.priority ? " dep " + std::to_string(f.priority->dependency) +
                                   (f.priority->exclusive ? " excl" : "") + " w " +
                                   std::to_string(f.priority->weight)
                             : "");
        else if constexpr (std::is_same_v<T, PriorityFrame>)
          return "PRIORITY" + on + " dep " + std::to_string(f.priority.dependency);
        else if constexpr (std::is_same_v<T, RstStreamFrame>)
          return "RST_STREAM" + on + " " + std::to_string(f.code);
        else if constexpr (std::is_same_v<T, SettingsFrame>) {
          // Each pair prints as id=value in the order the frame carried it, so a table row also
          // checks that order.
          std::string text = std::string("SETTINGS") + (f.ack ? " ack" : "");
          // Appended piece by piece: GCC 12 takes " " + std::to_string(...) for an overlapping
          // copy.
          for (std::size_t i = 0; i < SettingCount(f); ++i)
            text.append(" ").append(std::to_string(SettingAt(f, i).id)).append("=").append(
                std::to_string(SettingAt(f, i).value));
          // An empty SETTINGS frame without ack prints just "SETTINGS", which the preface test
          // relies on.
          return text;
        } else if constexpr (std::is_same_v<T, PingFrame>)
          return std::string("PING") + (f.ack ? " ack" : "") + " [" +
                 std::string(f.opaque.data(), 8) + "]";
        else if constexpr (std::is_same_v<T, GoawayFrame>)
          return "GOAWAY last " + std::to_string(f.last_stream_id) + " code " +
                 std::to_string(f.code) + " [" + std::string(f.debug) + "]";
        else if constexpr (std::is_same_v<T, WindowUpdateFrame>)
          return "WINDOW_UPDATE" + on + " " + std::to_string(f.increment);
        else if constexpr (std::is_same_v<T, ContinuationFrame>)
          return "CONTINUATION" + on + " [" + std::string(f.fragment) + "]" +
                 (f.end_headers ? " end-headers" : "");
        else
          return "unknown" + on;
      },
      step.frame.payload);
}

// Feeds `input` in the given pieces and describes the first result that is not "need more".
std::string ReadInPieces(const std::string& input, const std::vector<std::size_t>& cuts) {
  // A default reader expects the client preface first, as the ClientPreface test shows, so these
  // frame-only inputs start the reader past it.
  FrameReader reader;
  reader.state = FrameReader::State::Header;
  std::size_t at = 0;
  // i runs one past the last cut so that the final piece ends at the end of the input. Cuts must
  // be ascending and no larger than the input. For example, a 12-byte input with cuts {5} is read
  // as bytes 0 to 5 and then 5 to 12.
  for (std::size_t i = 0; i <= cuts.size(); ++i) {
    const std::size_t end = i < cuts.size() ? cuts[i] : input.size();
    std::string_view piece(input.data() + at, end - at);
    // One piece can need several calls: each call consumes only part of it, and a piece may end
    // mid-frame.
    while (!piece.empty()) {
      ReadStep step = ReadFrame(reader, piece);
      piece.remove_prefix(step.consumed);
      // Only the first frame or error is described, so every table row holds a single frame.
      if (step.kind != ReadStep::Kind::NeedMore) return Describe(step);
    }
    at = end;
  }
  // Reached when every byte has been consumed and the reader still wants more; an empty input also
  // ends here.
  return "need more";
}

// One row of the decoding table. The same rows drive the whole, split-once and byte-by-byte tests,
// so each row must give the same answer however it is cut.
struct Case {
  // Printed on failure, so that the failing row can be found.
  const char* fault;  // what a wrong answer would mean
  std::string input;
  // Compared with Describe's text for the first result.
  const char* expected;
};

// The tables expect "w 15" for this block, the byte as it was sent.
const std::string PriorityOn3 = Bytes({0x80, 0, 0, 1, 15});  // exclusive, on stream 1, weight 16

// Rebuilt on each call. Every input here is a single frame or a single refused frame, so the first
// result describes the whole row.
std::vector<Case> Cases() {
  return {
      // DATA (6.1)
      {"plain DATA", MakeFrame(0, 1, 1, "abc"), "DATA on 1 [abc] end"},
      {"padding removed", MakeFrame(0, 8, 1, Bytes({2}) + "abc" + Bytes({0, 0})), "DATA on 1 [abc]"},
      {"padding may fill the frame", MakeFrame(0, 8, 1, Bytes({3}) + "abc"), "DATA on 1 []"},
      {"padding longer than the frame", MakeFrame(0, 8, 1, Bytes({4}) + "abc"),
       "connection PROTOCOL_ERROR: padding exceeds the frame payload"},
      {"padded frame without Pad Length", MakeFrame(0, 8, 1, ""),
       "connection FRAME_SIZE_ERROR: frame too short for its padding"},
      {"DATA on stream 0", MakeFrame(0, 0, 0, "x"), "connection PROTOCOL_ERROR: DATA frame on stream 0"},
      {"empty DATA", MakeFrame(0, 1, 5, ""), "DATA on 5 [] end"},
      // HEADERS (6.2)
      {"plain HEADERS", MakeFrame(1, 5, 3, "hb"), "HEADERS on 3 [hb] end end-headers"},
      {"priority fields removed", MakeFrame(1, 0x24, 3, PriorityOn3 + "hb"),
       "HEADERS on 3 [hb] end-headers dep 1 excl w 15"},
      {"padding and priority", MakeFrame(1, 0x2c, 3, Bytes({1}) + PriorityOn3 + "hb" + Bytes({0})),
       "HEADERS on 3 [hb] end-headers dep 1 excl w 15"},
      {"priority cut short", MakeFrame(1, 0x24, 3, Bytes({0, 0, 0})),
       "connection FRAME_SIZE_ERROR: frame too short"},
      {"padding over the fragment", MakeFrame(1, 0x2c, 3, Bytes({3}) + PriorityOn3 + "hb"),
       "connection PROTOCOL_ERROR: padding exceeds the frame payload"},
      {"HEADERS on stream 0", MakeFrame(1, 4, 0, "hb"),
       "connection PROTOCOL_ERROR: HEADERS frame on stream 0"},
      // PRIORITY (6.3)
      {"PRIORITY", MakeFrame(2, 0, 3, PriorityOn3), "PRIORITY on 3 dep 1"},
      {"PRIORITY of 4 bytes", MakeFrame(2, 0, 3, Bytes({0, 0, 0, 1})),
       "stream FRAME_SIZE_ERROR: PRIORITY frame length is not 5"},
      {"PRIORITY on stream 0", MakeFrame(2, 0, 0, PriorityOn3),
       "connection PROTOCOL_ERROR: PRIORITY frame on stream 0"},
      {"stream depending on itself", MakeFrame(2, 0, 1, PriorityOn3),
       "stream PROTOCOL_ERROR: stream depends on itself"},
      // RST_STREAM (6.4)
      {"RST_STREAM", MakeFrame(3, 0, 7, Bytes({0, 0, 0, 8})), "RST_STREAM on 7 8"},
      {"RST_STREAM of 3 bytes", MakeFrame(3, 0, 7, Bytes({0, 0, 8})),
       "connection FRAME_SIZE_ERROR: RST_STREAM frame length is not 4"},
      {"RST_STREAM on stream 0", MakeFrame(3, 0, 0, Bytes({0, 0, 0, 8})),
       "connection PROTOCOL_ERROR: RST_STREAM frame on stream 0"},
      // SETTINGS (6.5)
      {"SETTINGS", MakeFrame(4, 0, 0, Bytes({0, 3, 0, 0, 0, 100, 0, 4, 0, 1, 0, 0})),
       "SETTINGS 3=100 4=65536"},
      {"SETTINGS ack", MakeFrame(4, 1, 0, ""), "SETTINGS ack"},
      {"SETTINGS ack with a payload", MakeFrame(4, 1, 0, Bytes({0, 3, 0, 0, 0, 1})),
       "connection FRAME_SIZE_ERROR: SETTINGS ack with a payload"},
      {"SETTINGS of 5 bytes", MakeFrame(4, 0, 0, Bytes({0, 3, 0, 0, 0})),
       "connection FRAME_SIZE_ERROR: SETTINGS length is not a multiple of 6"},
      {"SETTINGS on a stream", MakeFrame(4, 0, 1, ""),
       "connection PROTOCOL_ERROR: SETTINGS frame on a stream"},
      {"ENABLE_PUSH of 2", MakeFrame(4, 0, 0, Bytes({0, 2, 0, 0, 0, 2})),
       "connection PROTOCOL_ERROR: SETTINGS flag not 0 or 1"},
      {"window of 2^31", MakeFrame(4, 0, 0, Bytes({0, 4, 0x80, 0, 0, 0})),
       "connection FLOW_CONTROL_ERROR: SETTINGS_INITIAL_WINDOW_SIZE too large"},
      {"window of 2^31-1 is allowed", MakeFrame(4, 0, 0, Bytes({0, 4, 0x7f, 0xff, 0xff, 0xff})),
       "SETTINGS 4=2147483647"},
      {"frame size below 16384", MakeFrame(4, 0, 0, Bytes({0, 5, 0, 0, 0x3f, 0xff})),
       "connection PROTOCOL_ERROR: SETTINGS_MAX_FRAME_SIZE out of range"},
      {"frame size of 2^24", MakeFrame(4, 0, 0, Bytes({0, 5, 1, 0, 0, 0})),
       "connection PROTOCOL_ERROR: SETTINGS_MAX_FRAME_SIZE out of range"},
      {"unknown setting ignored", MakeFrame(4, 0, 0, Bytes({0, 0x99, 0xff, 0xff, 0xff, 0xff})),
       "SETTINGS 153=4294967295"},
      // PUSH_PROMISE (8.4)
      {"PUSH_PROMISE from a client", MakeFrame(5, 4, 1, Bytes({0, 0, 0, 2})),
       "connection PROTOCOL_ERROR: PUSH_PROMISE from a client"},
      // PING (6.7)
      {"PING", MakeFrame(6, 0, 0, "12345678"), "PING [12345678]"},
      {"PING ack", MakeFrame(6, 1, 0, "12345678"), "PING ack [12345678]"},
      {"PING of 7 bytes", MakeFrame(6, 0, 0, "1234567"),
       "connection FRAME_SIZE_ERROR: PING frame length is not 8"},
      {"PING on a stream", MakeFrame(6, 0, 1, "12345678"),
       "connection PROTOCOL_ERROR: PING frame on a stream"},
      // GOAWAY (6.8)
      {"GOAWAY with debug data", MakeFrame(7, 0, 0, Bytes({0x80, 0, 0, 5, 0, 0, 0, 2}) + "why"),
       "GOAWAY last 5 code 2 [why]"},
      {"GOAWAY of 7 bytes", MakeFrame(7, 0, 0, Bytes({0, 0, 0, 5, 0, 0, 0})),
       "connection FRAME_SIZE_ERROR: GOAWAY frame shorter than 8"},
      {"GOAWAY on a stream", MakeFrame(7, 0, 3, Bytes({0, 0, 0, 5, 0, 0, 0, 0})),
       "connection PROTOCOL_ERROR: GOAWAY frame on a stream"},
      // WINDOW_UPDATE (6.9)
      {"WINDOW_UPDATE, reserved bit ignored", MakeFrame(8, 0, 1, Bytes({0x80, 0, 1, 0})),
       "WINDOW_UPDATE on 1 256"},
      {"increment 0 on the connection", MakeFrame(8, 0, 0, Bytes({0, 0, 0, 0})),
       "connection PROTOCOL_ERROR: WINDOW_UPDATE increment of 0"},
      {"increment 0 on a stream", MakeFrame(8, 0, 1, Bytes({0, 0, 0, 0})),
       "stream PROTOCOL_ERROR: WINDOW_UPDATE increment of 0"},
      {"WINDOW_UPDATE of 5 bytes", MakeFrame(8, 0, 1, Bytes({0, 0, 0, 1, 0})),
       "connection FRAME_SIZE_ERROR: WINDOW_UPDATE frame length is not 4"},
      // CONTINUATION (6.10)
      {"CONTINUATION", MakeFrame(9, 4, 3, "hb"), "CONTINUATION on 3 [hb] end-headers"},
      {"CONTINUATION on stream 0", MakeFrame(9, 0, 0, "hb"),
       "connection PROTOCOL_ERROR: CONTINUATION frame on stream 0"},
      // Frame header (4.1, 4.2, 5.5)
      {"unknown type ignored", MakeFrame(0x20, 0xff, 9, "anything"), "unknown on 9"},
      {"reserved stream bit ignored", Bytes({0, 0, 1, 0, 1, 0x80, 0, 0, 3}) + "x", "DATA on 3 [x] end"},
      {"frame above SETTINGS_MAX_FRAME_SIZE", Bytes({0, 0x40, 1, 0, 0, 0, 0, 0, 1}),
       "connection FRAME_SIZE_ERROR: frame larger than SETTINGS_MAX_FRAME_SIZE"},
  };
}

// With no cuts, each row is read in one piece.
TEST(Http2FrameTest, DecodesEachFrameWhole) {
  for (const Case& c : Cases()) {
    EXPECT_EQ(ReadInPieces(c.input, {}), c.expected) << c.fault;
  }
}

// Cuts run from 1 to size-1, so neither piece is empty. ASSERT stops at the first failing cut
// rather than reporting every offset of that row.
TEST(Http2FrameTest, DecodesEachFrameSplitAtEveryOffset) {
  for (const Case& c : Cases()) {
    for (std::size_t cut = 1; cut < c.input.size(); ++cut)
      ASSERT_EQ(ReadInPieces(c.input, {cut}), c.expected) << c.fault << ", cut at " << cut;
  }
}

// Compared with the whole-input result rather than the row's text, so this test checks only that
// feeding one byte at a time changes nothing. The whole test checks the text itself.
TEST(Http2FrameTest, DecodesEachFrameByteByByte) {
  for (const Case& c : Cases()) {
    std::vector<std::size_t> cuts;
    for (std::size_t i = 1; i < c.input.size(); ++i) cuts.push_back(i);
    const std::string whole = ReadInPieces(c.input, {});
    EXPECT_EQ(ReadInPieces(c.input, cuts), whole) << c.fault;
  }
}

// The cuts at 100 and 9000 spread the payload of exactly DefaultMaxFrameSize bytes over three
// reads. One byte more is refused, as the last table row shows.
TEST(Http2FrameTest, FrameOfTheMaximumSizeIsAccepted) {
  const std::string payload(DefaultMaxFrameSize, 'z');
  EXPECT_EQ(ReadInPieces(MakeFrame(0, 0, 1, payload), {100, 9000}), "DATA on 1 [" + payload + "]");
}

// Every strict prefix of a 17-byte PING frame, including the empty one, must stop at "need more"
// rather than produce a frame or an error.
TEST(Http2FrameTest, IncompleteFrameNeedsMore) {
  const std::string frame = MakeFrame(6, 0, 0, "12345678");
  for (std::size_t size = 0; size < frame.size(); ++size)
    EXPECT_EQ(ReadInPieces(frame.substr(0, size), {}), "need more") << size << " bytes";
}

// A stream error consumes its frame and leaves the reader ready for the next one, while a
// connection error stops it for good.
TEST(Http2FrameTest, ReadsFramesInSequence) {
  // The frames are a stream-scoped error, a good PING, a PING on a stream, which is a connection
  // error, and one more good PING.
  const std::string input = MakeFrame(8, 0, 1, Bytes({0, 0, 0, 0})) + MakeFrame(6, 0, 0, "abcdefgh") +
                            MakeFrame(6, 0, 1, "abcdefgh") + MakeFrame(6, 0, 0, "abcdefgh");
  FrameReader reader;
  reader.state = FrameReader::State::Header;
  std::string_view rest = input;
  std::vector<std::string> seen;
  // Four calls, even though the last frame is never read, to show what a reader returns after a
  // connection error.
  for (int i = 0; i < 4; ++i) {
    ReadStep step = ReadFrame(reader, rest);
    // A stream error consumes its frame, so the following PING still decodes.
    rest.remove_prefix(step.consumed);
    seen.push_back(Describe(step));
  }
  EXPECT_EQ(seen, (std::vector<std::string>{
                      "stream PROTOCOL_ERROR: WINDOW_UPDATE increment of 0", "PING [abcdefgh]",
                      "connection PROTOCOL_ERROR: PING frame on a stream",
                      "connection PROTOCOL_ERROR: connection already failed"}));
  // 17 bytes is the last PING: a 9-byte frame header plus its 8-byte payload.
  EXPECT_EQ(rest.size(), 17u);  // nothing consumed after the connection error
}

// Here the reader keeps its default state, so the preface is checked before any frame.
TEST(Http2FrameTest, ClientPreface) {
  struct PrefaceCase {
    const char* fault;
    std::string input;
    const char* expected;
  };
  const std::string settings = MakeFrame(4, 0, 0, "");
  const std::vector<PrefaceCase> cases = {
      {"preface then SETTINGS", std::string(ClientPreface) + settings, "SETTINGS"},
      {"HTTP/1.1 request", "GET / HTTP/1.1\r\n\r\n", "connection PROTOCOL_ERROR: invalid connection preface"},
      {"preface differing in its last byte", std::string(ClientPreface.substr(0, 23)) + "X" + settings,
       "connection PROTOCOL_ERROR: invalid connection preface"},
      {"preface cut short", std::string(ClientPreface.substr(0, 10)), "need more"},
  };
  // cut runs from 0 to the full size, so one of the two pieces may be empty. The while condition
  // skips an empty piece.
  for (const PrefaceCase& c : cases) {
    for (std::size_t cut = 0; cut <= c.input.size(); ++cut) {
      FrameReader reader;
      // Starts as "need more" so that an input that never completes, including the cut-short
      // preface, reports that.
      std::string result = "need more";
      for (std::string_view piece : {std::string_view(c.input).substr(0, cut), std::string_view(c.input).substr(cut)}) {
        // Stops at the first result other than "need more", whether it comes in the first or the
        // second piece.
        while (!piece.empty() && result == "need more") {
          ReadStep step = ReadFrame(reader, piece);
          piece.remove_prefix(step.consumed);
          result = Describe(step);
        }
      }
      EXPECT_EQ(result, c.expected) << c.fault << ", cut at " << cut;
    }
  }
}

// What the server writes must read back as written.
TEST(Http2FrameTest, EncodersRoundTrip) {
  // Every encoder writes into one buffer, and a single reader must then read the frames back in
  // order with nothing left over.
  std::string out;
  const Setting settings[] = {{3, 100}, {4, 65535}};
  AppendSettings(out, settings, 2);
  AppendSettingsAck(out);
  // The ack flag makes this read back as "PING ack".
  AppendPing(out, true, {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'});
  AppendGoaway(out, 7, ErrorCode::EnhanceYourCalm, "calm");
  AppendRstStream(out, 5, ErrorCode::Cancel);
  // Stream 0 is the connection-level window.
  AppendWindowUpdate(out, 0, 1000);
  AppendData(out, 3, "body", true);
  // The last argument caps each fragment at 4 bytes, so the 10-byte block is split 4, 4 and 2.
  // Only the last piece carries END_HEADERS, and END_STREAM is not set.
  AppendHeaders(out, 9, "0123456789", false, 4);  // HEADERS + 2 CONTINUATION
  // An empty block with end_stream set still yields one HEADERS frame carrying both END_STREAM and
  // END_HEADERS.
  AppendHeaders(out, 11, "", true, 16384);

  FrameReader reader;
  reader.state = FrameReader::State::Header;
  std::string_view rest = out;
  std::vector<std::string> seen;
  // Every encoded frame is whole, so each call returns a frame and consumes it until the buffer is
  // empty.
  while (!rest.empty()) {
    ReadStep step = ReadFrame(reader, rest);
    rest.remove_prefix(step.consumed);
    seen.push_back(Describe(step));
  }
  // Codes print as numbers: EnhanceYourCalm reads back as 11 and Cancel as 8.
  EXPECT_EQ(seen, (std::vector<std::string>{
                      "SETTINGS 3=100 4=65535", "SETTINGS ack", "PING ack [abcdefgh]",
                      "GOAWAY last 7 code 11 [calm]", "RST_STREAM on 5 8", "WINDOW_UPDATE on 0 1000",
                      "DATA on 3 [body] end", "HEADERS on 9 [0123]", "CONTINUATION on 9 [4567]",
                      "CONTINUATION on 9 [89] end-headers", "HEADERS on 11 [] end end-headers"}));
}

}  // namespace
}  // namespace helper::http::h2

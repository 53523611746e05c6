#pragma once
// HTTP/2 frames (RFC 9113 section 6): decoding and encoding only. Bytes in, a frame or an
// error out; no I/O and no session state. The session (http2_session) decides what a frame
// means for its streams.

#include <boost/system/result.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace helper::http::h2 {

// RFC 9113 section 7.
enum class ErrorCode : std::uint32_t {
  NoError = 0x0,
  ProtocolError = 0x1,
  InternalError = 0x2,
  FlowControlError = 0x3,
  SettingsTimeout = 0x4,
  StreamClosed = 0x5,
  FrameSizeError = 0x6,
  RefusedStream = 0x7,
  Cancel = 0x8,
  CompressionError = 0x9,
  ConnectError = 0xa,
  EnhanceYourCalm = 0xb,
  InadequateSecurity = 0xc,
  Http11Required = 0xd,
};

enum class FrameType : std::uint8_t {
  Data = 0x0,
  Headers = 0x1,
  Priority = 0x2,
  RstStream = 0x3,
  Settings = 0x4,
  PushPromise = 0x5,
  Ping = 0x6,
  Goaway = 0x7,
  WindowUpdate = 0x8,
  Continuation = 0x9,
};

namespace flags {
inline constexpr std::uint8_t EndStream = 0x1;
inline constexpr std::uint8_t Ack = 0x1;
inline constexpr std::uint8_t EndHeaders = 0x4;
inline constexpr std::uint8_t Padded = 0x8;
inline constexpr std::uint8_t Priority = 0x20;
}  // namespace flags

// SETTINGS identifiers (6.5.2).
enum class SettingId : std::uint16_t {
  HeaderTableSize = 0x1,
  EnablePush = 0x2,
  MaxConcurrentStreams = 0x3,
  InitialWindowSize = 0x4,
  MaxFrameSize = 0x5,
  MaxHeaderListSize = 0x6,
  EnableConnectProtocol = 0x8,  // RFC 8441
};

inline constexpr std::size_t FrameHeaderSize = 9;
inline constexpr std::uint32_t DefaultMaxFrameSize = 16384;
inline constexpr std::uint32_t MaxFrameSizeLimit = (1u << 24) - 1;
inline constexpr std::uint32_t MaxWindowSize = 0x7fffffff;
inline constexpr std::uint32_t DefaultWindowSize = 65535;
inline constexpr std::string_view ClientPreface = "PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n";

struct FrameHeader {
  std::uint32_t length = 0;  // 24 bits
  std::uint8_t type = 0;     // raw: unknown types are legal and ignored (5.5)
  std::uint8_t flags = 0;
  std::uint32_t stream_id = 0;  // reserved bit cleared
};

// A frame that cannot be accepted. `stream_error` tells whether only the frame's stream is
// refused (RST_STREAM) or the whole connection (GOAWAY); `reason` is fixed text for the GOAWAY
// debug data and for tests.
struct FrameError {
  ErrorCode code;
  bool stream_error;
  const char* reason;
};

struct Priority {
  bool exclusive = false;
  std::uint32_t dependency = 0;
  std::uint8_t weight = 0;  // on the wire: weight - 1
};

struct Setting {
  std::uint16_t id;
  std::uint32_t value;
};

// Payload views point into the bytes given to the decoder and live as long as they do.
struct DataFrame {
  std::string_view data;  // padding removed
  bool end_stream = false;
};
struct HeadersFrame {
  std::string_view fragment;  // padding and priority removed
  bool end_stream = false;
  bool end_headers = false;
  std::optional<Priority> priority;
};
struct PriorityFrame {
  Priority priority;
};
struct RstStreamFrame {
  std::uint32_t code;  // raw: unknown codes are legal (7)
};
struct SettingsFrame {
  bool ack = false;
  std::string_view entries;  // a whole number of 6-byte entries, each value already checked
};
struct PingFrame {
  bool ack = false;
  std::array<char, 8> opaque{};
};
struct GoawayFrame {
  std::uint32_t last_stream_id = 0;
  std::uint32_t code = 0;
  std::string_view debug;
};
struct WindowUpdateFrame {
  std::uint32_t increment = 0;
};
struct ContinuationFrame {
  std::string_view fragment;
  bool end_headers = false;
};
struct UnknownFrame {};

using FramePayload = std::variant<DataFrame, HeadersFrame, PriorityFrame, RstStreamFrame,
                                  SettingsFrame, PingFrame, GoawayFrame, WindowUpdateFrame,
                                  ContinuationFrame, UnknownFrame>;

struct Frame {
  FrameHeader header;
  FramePayload payload;
};

using FrameResult = boost::system::result<Frame, FrameError>;

// Reads the 9-byte frame header; `bytes` must hold at least FrameHeaderSize bytes.
FrameHeader DecodeFrameHeader(std::string_view bytes);

// Checks what the header alone decides: the length against our SETTINGS_MAX_FRAME_SIZE (4.2).
std::optional<FrameError> CheckFrameHeader(const FrameHeader& header,
                                           std::uint32_t max_frame_size);

// Decodes one frame's payload (exactly header.length bytes) by its type.
FrameResult DecodeFramePayload(const FrameHeader& header, std::string_view payload);

// The number of entries in a decoded SETTINGS frame, and one of them.
std::size_t SettingCount(const SettingsFrame& frame);
Setting SettingAt(const SettingsFrame& frame, std::size_t index);

// Resumable reader: takes the connection's bytes in pieces of any size and yields the client
// preface, then one frame at a time.
struct FrameReader {
  enum class State { Preface, Header, Payload, Failed };
  State state = State::Preface;
  std::size_t preface_matched = 0;
  std::uint32_t max_frame_size = DefaultMaxFrameSize;  // what we announced
  FrameHeader header;
  std::string buffer;  // the header or payload bytes gathered so far
  bool release = false;  // `buffer` holds the payload handed out last: clear it on the next call
};

struct ReadStep {
  enum class Kind { NeedMore, Frame, Error };
  Kind kind = Kind::NeedMore;
  std::size_t consumed = 0;  // bytes of the input used by this step
  Frame frame;               // Frame: views into the input or into the reader's buffer
  FrameError error{};        // Error; a stream error still consumes the whole frame
  std::uint32_t error_stream = 0;
};

// Consumes input until one frame is complete, the input runs out or the input is refused.
// A connection error leaves the reader in Failed: it consumes nothing more.
ReadStep ReadFrame(FrameReader& reader, std::string_view input);

// Encoders for the frames a server sends. Each appends to `out`.
void AppendFrameHeader(std::string& out, std::uint32_t length, FrameType type,
                       std::uint8_t flags, std::uint32_t stream_id);
void AppendSettings(std::string& out, const Setting* settings, std::size_t count);
void AppendSettingsAck(std::string& out);
void AppendPing(std::string& out, bool ack, const std::array<char, 8>& opaque);
void AppendGoaway(std::string& out, std::uint32_t last_stream_id, ErrorCode code,
                  std::string_view debug);
void AppendRstStream(std::string& out, std::uint32_t stream_id, ErrorCode code);
void AppendWindowUpdate(std::string& out, std::uint32_t stream_id, std::uint32_t increment);
void AppendData(std::string& out, std::uint32_t stream_id, std::string_view data,
                bool end_stream);
// A header block in one HEADERS frame and as many CONTINUATION frames as `max_frame_size` needs.
void AppendHeaders(std::string& out, std::uint32_t stream_id, std::string_view block,
                   bool end_stream, std::uint32_t max_frame_size);

}  // namespace helper::http::h2

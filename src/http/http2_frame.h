#pragma once
// HTTP/2 frames (RFC 9113 section 6): decoding and encoding only. Bytes in, a frame or an
// error out; no I/O and no connection state. The connection (http2_session) decides what a
// frame means for its streams.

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
  kNoError = 0x0,
  kProtocolError = 0x1,
  kInternalError = 0x2,
  kFlowControlError = 0x3,
  kSettingsTimeout = 0x4,
  kStreamClosed = 0x5,
  kFrameSizeError = 0x6,
  kRefusedStream = 0x7,
  kCancel = 0x8,
  kCompressionError = 0x9,
  kConnectError = 0xa,
  kEnhanceYourCalm = 0xb,
  kInadequateSecurity = 0xc,
  kHttp11Required = 0xd,
};

enum class FrameType : std::uint8_t {
  kData = 0x0,
  kHeaders = 0x1,
  kPriority = 0x2,
  kRstStream = 0x3,
  kSettings = 0x4,
  kPushPromise = 0x5,
  kPing = 0x6,
  kGoaway = 0x7,
  kWindowUpdate = 0x8,
  kContinuation = 0x9,
};

namespace flags {
inline constexpr std::uint8_t kEndStream = 0x1;
inline constexpr std::uint8_t kAck = 0x1;
inline constexpr std::uint8_t kEndHeaders = 0x4;
inline constexpr std::uint8_t kPadded = 0x8;
inline constexpr std::uint8_t kPriority = 0x20;
}  // namespace flags

// SETTINGS identifiers (6.5.2).
enum class SettingId : std::uint16_t {
  kHeaderTableSize = 0x1,
  kEnablePush = 0x2,
  kMaxConcurrentStreams = 0x3,
  kInitialWindowSize = 0x4,
  kMaxFrameSize = 0x5,
  kMaxHeaderListSize = 0x6,
  kEnableConnectProtocol = 0x8,  // RFC 8441
};

inline constexpr std::size_t kFrameHeaderSize = 9;
inline constexpr std::uint32_t kDefaultMaxFrameSize = 16384;
inline constexpr std::uint32_t kMaxFrameSizeLimit = (1u << 24) - 1;
inline constexpr std::uint32_t kMaxWindowSize = 0x7fffffff;
inline constexpr std::uint32_t kDefaultWindowSize = 65535;
inline constexpr std::string_view kClientPreface = "PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n";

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

// Reads the 9-byte frame header; `bytes` must hold at least kFrameHeaderSize bytes.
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
  enum class State { kPreface, kHeader, kPayload, kFailed };
  State state = State::kPreface;
  std::size_t preface_matched = 0;
  std::uint32_t max_frame_size = kDefaultMaxFrameSize;  // what we announced
  FrameHeader header;
  std::string buffer;  // the header or payload bytes gathered so far
  bool release = false;  // `buffer` holds the payload handed out last: clear it on the next call
};

struct ReadStep {
  enum class Kind { kNeedMore, kFrame, kError };
  Kind kind = Kind::kNeedMore;
  std::size_t consumed = 0;  // bytes of the input used by this step
  Frame frame;               // kFrame: views into the input or into the reader's buffer
  FrameError error{};        // kError; a stream error still consumes the whole frame
  std::uint32_t error_stream = 0;
};

// Consumes input until one frame is complete, the input runs out or the input is refused.
// A connection error leaves the reader in kFailed: it consumes nothing more.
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

const char* ErrorCodeName(std::uint32_t code);

}  // namespace helper::http::h2

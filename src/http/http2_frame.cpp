/*
 * Decodes and encodes HTTP/2 frames as raw bytes. ReadFrame runs a resumable state machine over
 * input pieces of any size: it matches the client preface, then gathers a 9-byte header, checks it
 * with CheckFrameHeader, and gathers the payload for DecodeFramePayload. DecodeFramePayload
 * dispatches by type to per-type decoders, which check stream ids, lengths and flag values. A
 * decoder returns either a Frame whose views point into the caller's input or the reader's buffer,
 * or a FrameError marked as connection or stream scope. The Append functions write big-endian
 * headers and payloads onto the end of a caller's string.
 */
#include "http/http2_frame.h"

#include <algorithm>

namespace helper::http::h2 {
namespace {

// Big-endian read of bytes[at..at+3]; the caller must make sure four bytes exist. Each char goes
// through unsigned char first so that a byte of 0x80 or more is not sign-extended into the high
// bits. For example, 00 00 01 00 gives 256.
std::uint32_t Read32(std::string_view bytes, std::size_t at) {
  return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at])) << 24 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 1])) << 16 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 2])) << 8 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 3]));
}

// Big-endian read of two bytes, with the same unsigned char step as Read32; 01 02 gives 258.
std::uint16_t Read16(std::string_view bytes, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[at]) << 8 |
                                    static_cast<unsigned char>(bytes[at + 1]));
}

// Writes the most significant byte first; each char cast keeps only the low 8 bits of its shift.
void Append32(std::string& out, std::uint32_t value) {
  const char bytes[4] = {static_cast<char>(value >> 24), static_cast<char>(value >> 16),
                         static_cast<char>(value >> 8), static_cast<char>(value)};
  out.append(bytes, 4);
}

// The middle field is FrameError::stream_error: false here, so the whole connection ends; true in
// StreamError, so only the frame's stream is reset.
FrameError ConnectionError(ErrorCode code, const char* reason) { return {code, false, reason}; }
FrameError StreamError(ErrorCode code, const char* reason) { return {code, true, reason}; }

// Removes the Pad Length byte and the padding of a PADDED frame (6.1, 6.2). `fixed` is the
// size of the fields that sit between the Pad Length and the data (HEADERS' priority).
boost::system::result<std::string_view, FrameError> Unpad(const FrameHeader& header,
                                                           std::string_view payload,
                                                           std::size_t fixed) {
  // Unpadded: the payload is returned whole, `fixed` bytes included, after checking only that
  // those bytes are present.
  if (!(header.flags & flags::Padded)) {
    if (payload.size() < fixed) return ConnectionError(ErrorCode::FrameSizeError, "frame too short");
    return payload;
  }
  // The Pad Length byte and the fixed fields must both fit before the pad byte is read.
  if (payload.size() < 1 + fixed)
    return ConnectionError(ErrorCode::FrameSizeError, "frame too short for its padding");
  const std::size_t pad = static_cast<unsigned char>(payload[0]);
  if (pad > payload.size() - 1 - fixed)
    return ConnectionError(ErrorCode::ProtocolError, "padding exceeds the frame payload");
  // Drops the pad byte and the trailing padding, but keeps the fixed fields at the front for the
  // caller. Example: 10 bytes with pad 3 and fixed 0 give bytes 1 to 6.
  return payload.substr(1, payload.size() - 1 - pad);
}

// Needs 5 bytes: the top bit of the first word is the exclusive flag, the low 31 bits are the
// dependency, and the fifth byte is copied into weight unchanged.
Priority DecodePriority(std::string_view bytes) {
  const std::uint32_t word = Read32(bytes, 0);
  return {(word & 0x80000000u) != 0, word & 0x7fffffffu,
          static_cast<std::uint8_t>(static_cast<unsigned char>(bytes[4]))};
}

FrameResult DecodeData(const FrameHeader& h, std::string_view payload) {
  // Checked before Unpad, so a DATA frame on stream 0 is a connection error even when its padding
  // is also bad.
  if (h.stream_id == 0) return ConnectionError(ErrorCode::ProtocolError, "DATA frame on stream 0");
  auto data = Unpad(h, payload, 0);
  if (!data) return data.error();
  return Frame{h, DataFrame{*data, (h.flags & flags::EndStream) != 0}};
}

FrameResult DecodeHeaders(const FrameHeader& h, std::string_view payload) {
  if (h.stream_id == 0)
    return ConnectionError(ErrorCode::ProtocolError, "HEADERS frame on stream 0");
  const bool has_priority = (h.flags & flags::Priority) != 0;
  // With the PRIORITY flag set, the 5 priority bytes must fit between the Pad Length byte and the
  // padding.
  auto rest = Unpad(h, payload, has_priority ? 5 : 0);
  if (!rest) return rest.error();
  HeadersFrame frame;
  frame.end_stream = (h.flags & flags::EndStream) != 0;
  frame.end_headers = (h.flags & flags::EndHeaders) != 0;
  frame.fragment = *rest;
  if (has_priority) {
    // The priority sits at the start of the unpadded bytes; it is decoded and then cut off so that
    // the fragment holds only header-block bytes.
    frame.priority = DecodePriority(*rest);
    frame.fragment.remove_prefix(5);
  }
  return Frame{h, frame};
}

FrameResult DecodePriorityFrame(const FrameHeader& h, std::string_view payload) {
  if (h.stream_id == 0)
    return ConnectionError(ErrorCode::ProtocolError, "PRIORITY frame on stream 0");
  if (payload.size() != 5)
    return StreamError(ErrorCode::FrameSizeError, "PRIORITY frame length is not 5");
  const Priority priority = DecodePriority(payload);
  if (priority.dependency == h.stream_id)  // 5.3.1
    return StreamError(ErrorCode::ProtocolError, "stream depends on itself");
  return Frame{h, PriorityFrame{priority}};
}

FrameResult DecodeRstStream(const FrameHeader& h, std::string_view payload) {
  if (h.stream_id == 0)
    return ConnectionError(ErrorCode::ProtocolError, "RST_STREAM frame on stream 0");
  if (payload.size() != 4)
    return ConnectionError(ErrorCode::FrameSizeError, "RST_STREAM frame length is not 4");
  // The error code is kept raw, with no check against ErrorCode.
  return Frame{h, RstStreamFrame{Read32(payload, 0)}};
}

FrameResult DecodeSettings(const FrameHeader& h, std::string_view payload) {
  if (h.stream_id != 0)
    return ConnectionError(ErrorCode::ProtocolError, "SETTINGS frame on a stream");
  const bool ack = (h.flags & flags::Ack) != 0;
  // An ack must be empty; a non-ack must be whole 6-byte entries. For example, 12 bytes give
  // entries at offsets 0 and 6.
  if (ack && !payload.empty())
    return ConnectionError(ErrorCode::FrameSizeError, "SETTINGS ack with a payload");
  if (payload.size() % 6 != 0)
    return ConnectionError(ErrorCode::FrameSizeError, "SETTINGS length is not a multiple of 6");
  for (std::size_t at = 0; at < payload.size(); at += 6) {
    // Any 16-bit value is cast to SettingId, so identifiers with no case land in default.
    const auto id = static_cast<SettingId>(Read16(payload, at));
    const std::uint32_t value = Read32(payload, at + 2);
    switch (id) {
      case SettingId::EnablePush:
      case SettingId::EnableConnectProtocol:
        if (value > 1) return ConnectionError(ErrorCode::ProtocolError, "SETTINGS flag not 0 or 1");
        break;
      case SettingId::InitialWindowSize:
        if (value > MaxWindowSize)
          return ConnectionError(ErrorCode::FlowControlError, "SETTINGS_INITIAL_WINDOW_SIZE too large");
        break;
      case SettingId::MaxFrameSize:
        // The accepted range is 16384 through 16777215 inclusive.
        if (value < DefaultMaxFrameSize || value > MaxFrameSizeLimit)
          return ConnectionError(ErrorCode::ProtocolError, "SETTINGS_MAX_FRAME_SIZE out of range");
        break;
      default:  // other values are unbounded; unknown identifiers are ignored (6.5.2)
        break;
    }
  }
  // The validated bytes are kept as one view; SettingCount and SettingAt re-read them.
  return Frame{h, SettingsFrame{ack, payload}};
}

FrameResult DecodePing(const FrameHeader& h, std::string_view payload) {
  if (h.stream_id != 0) return ConnectionError(ErrorCode::ProtocolError, "PING frame on a stream");
  if (payload.size() != 8)
    return ConnectionError(ErrorCode::FrameSizeError, "PING frame length is not 8");
  PingFrame frame;
  frame.ack = (h.flags & flags::Ack) != 0;
  // Exactly 8 opaque bytes are copied out of the input, so the frame does not depend on the
  // input's lifetime.
  std::copy_n(payload.data(), 8, frame.opaque.data());
  return Frame{h, frame};
}

FrameResult DecodeGoaway(const FrameHeader& h, std::string_view payload) {
  if (h.stream_id != 0)
    return ConnectionError(ErrorCode::ProtocolError, "GOAWAY frame on a stream");
  if (payload.size() < 8)
    return ConnectionError(ErrorCode::FrameSizeError, "GOAWAY frame shorter than 8");
  // The reserved bit of the last stream id is masked off; any bytes after the first 8 are debug
  // data, which may be empty.
  return Frame{h, GoawayFrame{Read32(payload, 0) & 0x7fffffffu, Read32(payload, 4),
                              payload.substr(8)}};
}

FrameResult DecodeWindowUpdate(const FrameHeader& h, std::string_view payload) {
  // There is no stream-id check: stream 0 updates the connection window and any other stream
  // updates that stream's window.
  if (payload.size() != 4)
    return ConnectionError(ErrorCode::FrameSizeError, "WINDOW_UPDATE frame length is not 4");
  const std::uint32_t increment = Read32(payload, 0) & 0x7fffffffu;
  if (increment == 0) {  // 6.9: the scope follows the frame's stream
    return h.stream_id == 0
               ? ConnectionError(ErrorCode::ProtocolError, "WINDOW_UPDATE increment of 0")
               : StreamError(ErrorCode::ProtocolError, "WINDOW_UPDATE increment of 0");
  }
  return Frame{h, WindowUpdateFrame{increment}};
}

FrameResult DecodeContinuation(const FrameHeader& h, std::string_view payload) {
  if (h.stream_id == 0)
    return ConnectionError(ErrorCode::ProtocolError, "CONTINUATION frame on stream 0");
  // CONTINUATION has no padding or priority, so the whole payload is the fragment.
  return Frame{h, ContinuationFrame{payload, (h.flags & flags::EndHeaders) != 0}};
}

}  // namespace

FrameHeader DecodeFrameHeader(std::string_view bytes) {
  FrameHeader h;
  // The length is the first 24 bits: reading four bytes and shifting right by 8 drops the type
  // byte. For example, 00 00 10 01 gives 16.
  h.length = Read32(bytes, 0) >> 8;
  h.type = static_cast<std::uint8_t>(bytes[3]);
  h.flags = static_cast<std::uint8_t>(bytes[4]);
  h.stream_id = Read32(bytes, 5) & 0x7fffffffu;  // the reserved bit is ignored (4.1)
  return h;
}

std::optional<FrameError> CheckFrameHeader(const FrameHeader& header,
                                           std::uint32_t max_frame_size) {
  // 4.2 lets an oversized DATA frame be a stream error; we end the connection for all kinds,
  // since any stream error may be treated as a connection error (5.4).
  if (header.length > max_frame_size)
    return ConnectionError(ErrorCode::FrameSizeError, "frame larger than SETTINGS_MAX_FRAME_SIZE");
  return std::nullopt;
}

FrameResult DecodeFramePayload(const FrameHeader& header, std::string_view payload) {
  switch (static_cast<FrameType>(header.type)) {
    case FrameType::Data: return DecodeData(header, payload);
    case FrameType::Headers: return DecodeHeaders(header, payload);
    case FrameType::Priority: return DecodePriorityFrame(header, payload);
    case FrameType::RstStream: return DecodeRstStream(header, payload);
    case FrameType::Settings: return DecodeSettings(header, payload);
    case FrameType::PushPromise:  // a client cannot push (8.4)
      return ConnectionError(ErrorCode::ProtocolError, "PUSH_PROMISE from a client");
    case FrameType::Ping: return DecodePing(header, payload);
    case FrameType::Goaway: return DecodeGoaway(header, payload);
    case FrameType::WindowUpdate: return DecodeWindowUpdate(header, payload);
    case FrameType::Continuation: return DecodeContinuation(header, payload);
  }
  return Frame{header, UnknownFrame{}};  // ignore unknown (5.5)
}

// Decoding guarantees the entries are a multiple of 6 bytes, so this division is exact.
std::size_t SettingCount(const SettingsFrame& frame) { return frame.entries.size() / 6; }

Setting SettingAt(const SettingsFrame& frame, std::size_t index) {
  // Entry `index` starts at index * 6: for index 1, the id is bytes 6 and 7 and the value is bytes
  // 8 to 11.
  return {Read16(frame.entries, index * 6), Read32(frame.entries, index * 6 + 2)};
}

ReadStep ReadFrame(FrameReader& reader, std::string_view input) {
  using State = FrameReader::State;
  ReadStep step;
  // A payload view from the previous call may point into `buffer`, so the buffer is cleared only
  // now. The caller's view stays valid until its next call.
  if (reader.release) {  // the caller is done with the payload handed out last
    reader.buffer.clear();
    reader.release = false;
  }
  // Takes bytes into the reader's buffer until it holds `want`; true when it does.
  auto gather = [&](std::size_t want) {
    // Takes the smaller of what `buffer` still lacks and what the input has left. With no input
    // left, it takes 0 and the step returns NeedMore.
    const std::size_t take = std::min(want - reader.buffer.size(), input.size() - step.consumed);
    reader.buffer.append(input.substr(step.consumed, take));
    step.consumed += take;
    return reader.buffer.size() == want;
  };
  auto fail = [&](const FrameError& error) {
    reader.state = State::Failed;
    step.kind = ReadStep::Kind::Error;
    step.error = error;
    return step;
  };
  // The Preface and Header states break to move on within the same call; every path out of Payload
  // or Failed returns.
  for (;;) {
    switch (reader.state) {
      case State::Preface: {
        // The 24-byte preface is compared piece by piece. A 10-byte first input checks those 10
        // bytes, leaves preface_matched at 10 and returns NeedMore with consumed 10.
        const std::size_t take = std::min(ClientPreface.size() - reader.preface_matched,
                                          input.size() - step.consumed);
        if (input.substr(step.consumed, take) != ClientPreface.substr(reader.preface_matched, take))
          return fail(ConnectionError(ErrorCode::ProtocolError, "invalid connection preface"));
        reader.preface_matched += take;
        step.consumed += take;
        // kind is still NeedMore here; all of the input was used.
        if (reader.preface_matched < ClientPreface.size()) return step;
        reader.state = State::Header;
        break;
      }
      case State::Header: {
        std::string_view bytes;
        // When nothing is buffered and the whole header is in the input, it is read in place
        // without a copy. Otherwise partial bytes are joined in `buffer`.
        if (reader.buffer.empty() && input.size() - step.consumed >= FrameHeaderSize) {
          bytes = input.substr(step.consumed, FrameHeaderSize);
          step.consumed += FrameHeaderSize;
        } else {
          if (!gather(FrameHeaderSize)) return step;
          bytes = reader.buffer;
        }
        reader.header = DecodeFrameHeader(bytes);
        // The buffer is emptied so that payload gathering starts from zero.
        reader.buffer.clear();
        // The length is checked before any payload is gathered, so an oversized frame is never
        // buffered.
        if (auto error = CheckFrameHeader(reader.header, reader.max_frame_size)) return fail(*error);
        reader.state = State::Payload;
        break;
      }
      case State::Payload: {
        std::string_view payload;
        // The same in-place path as the header. A zero-length payload always takes it and yields
        // an empty view.
        if (reader.buffer.empty() && input.size() - step.consumed >= reader.header.length) {
          payload = input.substr(step.consumed, reader.header.length);
          step.consumed += reader.header.length;
        } else {
          if (!gather(reader.header.length)) return step;
          payload = reader.buffer;
          reader.release = true;
        }
        // The state is reset before decoding, so a stream error still consumes the whole frame and
        // the next call reads a fresh header.
        reader.state = State::Header;
        auto frame = DecodeFramePayload(reader.header, payload);
        if (!frame) {
          // Only a connection error sets Failed; a stream error returns with error_stream set and
          // the reader stays usable.
          if (!frame.error().stream_error) return fail(frame.error());
          step.kind = ReadStep::Kind::Error;
          step.error = frame.error();
          step.error_stream = reader.header.stream_id;
          return step;
        }
        step.kind = ReadStep::Kind::Frame;
        step.frame = std::move(*frame);
        return step;
      }
      // A failed reader consumes nothing and reports PROTOCOL_ERROR again on every call.
      case State::Failed:
        step.kind = ReadStep::Kind::Error;
        step.error = ConnectionError(ErrorCode::ProtocolError, "connection already failed");
        return step;
    }
  }
}

void AppendFrameHeader(std::string& out, std::uint32_t length, FrameType type,
                       std::uint8_t frame_flags, std::uint32_t stream_id) {
  // The layout is a 3-byte length, the type, the flags and a 4-byte stream id. Masking with 0x7f
  // clears the reserved bit, and length bits above 24 are dropped.
  const char bytes[FrameHeaderSize] = {
      static_cast<char>(length >> 16),    static_cast<char>(length >> 8),
      static_cast<char>(length),          static_cast<char>(type),
      static_cast<char>(frame_flags),     static_cast<char>((stream_id >> 24) & 0x7f),
      static_cast<char>(stream_id >> 16), static_cast<char>(stream_id >> 8),
      static_cast<char>(stream_id)};
  out.append(bytes, FrameHeaderSize);
}

void AppendSettings(std::string& out, const Setting* settings, std::size_t count) {
  // The length is 6 bytes per entry: 2-byte id, then 4-byte value.
  AppendFrameHeader(out, static_cast<std::uint32_t>(count * 6), FrameType::Settings, 0, 0);
  for (std::size_t i = 0; i < count; ++i) {
    out.push_back(static_cast<char>(settings[i].id >> 8));
    out.push_back(static_cast<char>(settings[i].id));
    Append32(out, settings[i].value);
  }
}

void AppendSettingsAck(std::string& out) {
  AppendFrameHeader(out, 0, FrameType::Settings, flags::Ack, 0);
}

void AppendPing(std::string& out, bool ack, const std::array<char, 8>& opaque) {
  AppendFrameHeader(out, 8, FrameType::Ping, ack ? flags::Ack : 0, 0);
  out.append(opaque.data(), opaque.size());
}

void AppendGoaway(std::string& out, std::uint32_t last_stream_id, ErrorCode code,
                  std::string_view debug) {
  // The length counts the 8 bytes of stream id and code plus the debug text.
  AppendFrameHeader(out, static_cast<std::uint32_t>(8 + debug.size()), FrameType::Goaway, 0, 0);
  Append32(out, last_stream_id & 0x7fffffffu);
  Append32(out, static_cast<std::uint32_t>(code));
  out.append(debug);
}

void AppendRstStream(std::string& out, std::uint32_t stream_id, ErrorCode code) {
  AppendFrameHeader(out, 4, FrameType::RstStream, 0, stream_id);
  Append32(out, static_cast<std::uint32_t>(code));
}

void AppendWindowUpdate(std::string& out, std::uint32_t stream_id, std::uint32_t increment) {
  AppendFrameHeader(out, 4, FrameType::WindowUpdate, 0, stream_id);
  // The reserved top bit of the increment is cleared.
  Append32(out, increment & 0x7fffffffu);
}

void AppendData(std::string& out, std::uint32_t stream_id, std::string_view data,
                bool end_stream) {
  AppendFrameHeader(out, static_cast<std::uint32_t>(data.size()), FrameType::Data,
                    end_stream ? flags::EndStream : 0, stream_id);
  out.append(data);
}

void AppendHeaders(std::string& out, std::uint32_t stream_id, std::string_view block,
                   bool end_stream, std::uint32_t max_frame_size) {
  FrameType type = FrameType::Headers;
  std::uint8_t frame_flags = end_stream ? flags::EndStream : 0;
  do {
    // The block is split at max_frame_size. For example, 40000 bytes at 16384 give HEADERS 16384,
    // CONTINUATION 16384 and CONTINUATION 7232 with END_HEADERS. END_STREAM goes only on the first
    // frame. An empty block still yields one empty HEADERS frame with END_HEADERS.
    const std::string_view piece = block.substr(0, max_frame_size);
    block.remove_prefix(piece.size());
    if (block.empty()) frame_flags |= flags::EndHeaders;
    AppendFrameHeader(out, static_cast<std::uint32_t>(piece.size()), type, frame_flags, stream_id);
    out.append(piece);
    type = FrameType::Continuation;
    frame_flags = 0;
  } while (!block.empty());
}

}  // namespace helper::http::h2

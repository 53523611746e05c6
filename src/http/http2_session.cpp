#include "http/http2_session.h"

#include "http/connection_fields.h"
#include "http/connection_timeouts.h"
#include "http/http2_request.h"
#include "http/request_limits.h"

#include <algorithm>
#include <string>
#include <type_traits>

namespace helper::http::h2 {
namespace {

constexpr std::uint32_t StreamCreditThreshold = StreamWindow / 4;
constexpr std::uint32_t ConnectionCreditThreshold = ConnectionWindow / 2;
constexpr std::uint32_t MaxDataFrame = 64 * 1024;

// Sends GOAWAY once and stops reading; bodies still arriving can no longer end.
void Fail(Session& s, ErrorCode code, std::string_view reason) {
  if (s.going_away) return;
  SessionGoaway(s, code, reason);
  SessionConnectionLost(s, std::string("connection error: ") + std::string(reason));
}

void RecordClosed(Session& s, std::uint32_t id, ResetBy how) {
  s.recently_closed.emplace_back(id, how);
  if (s.recently_closed.size() > RecentlyClosed) s.recently_closed.pop_front();
}

std::optional<ResetBy> FindClosed(const Session& s, std::uint32_t id) {
  for (const auto& [closed_id, how] : s.recently_closed)
    if (closed_id == id) return how;
  return std::nullopt;
}

// The stream in the table that a frame names, or null. A frame on a stream the peer has not
// opened yet (idle) fails the connection with `idle_reason` (5.1); one on a closed stream is the
// caller's to judge.
Stream* FindStreamOrFailIdle(Session& s, std::uint32_t id, std::string_view idle_reason) {
  if (auto it = s.streams.find(id); it != s.streams.end()) return &it->second;
  if (id > s.last_stream_id) Fail(s, ErrorCode::ProtocolError, idle_reason);
  return nullptr;
}

// Only the first failure of a body is kept, so `cause` is copied only then.
void FailBody(Session& s, Stream& st, std::string_view cause) {
  if (st.remote_closed || st.body_taken || st.body_error) return;
  st.body_error.emplace(cause);
  st.body.clear();
  s.body_events.push_back(st.id);
}

// The stream starts to wait on the peer: the wait must end within the idle timeout.
void StartWait(const Session& s, Stream& st) { st.deadline = s.now + IdleTimeout(); }

// Whether the stream waits on the peer rather than on its handler: the handler waits in
// read_body for a body still arriving, or has replied and the stream has yet to end.
bool WaitsOnPeer(const Stream& st) {
  if (!st.handler_running) return true;
  return st.mode == BodyMode::Reading && !st.remote_closed && !st.body_error;
}

// Gives consumed bytes back to the peer, in WINDOW_UPDATEs of a useful size.
void CreditStream(Session& s, Stream& st, std::uint32_t bytes) {
  st.recv_unacked += bytes;
  if (st.remote_closed || st.reset != ResetBy::None) return;  // the peer sends no more
  if (st.recv_unacked < StreamCreditThreshold) return;
  AppendWindowUpdate(s.out, st.id, st.recv_unacked);
  st.recv_window += st.recv_unacked;
  st.recv_unacked = 0;
}

void CreditConnection(Session& s, std::uint32_t bytes) {
  s.recv_unacked += bytes;
  if (s.recv_unacked < ConnectionCreditThreshold) return;
  AppendWindowUpdate(s.out, 0, s.recv_unacked);
  s.recv_window += s.recv_unacked;
  s.recv_unacked = 0;
}

// The handler will not read the body: drop what is held and what still comes.
void StartDiscarding(Session& s, Stream& st) {
  if (st.mode == BodyMode::Discarding) return;
  st.mode = BodyMode::Discarding;
  st.body.clear();
  st.body.shrink_to_fit();
  const std::uint32_t held = st.recv_held;
  st.recv_held = 0;
  CreditStream(s, st, held);
}

void ResetStream(Session& s, Stream& st, ErrorCode code, std::string_view reason);

// Forgets a stream once both sides are done with it and its handler has returned. A reply
// that went out while the body is still arriving leaves the rest of the body to be taken and
// dropped, unless it is declared too large for that; then the upload ends with NO_ERROR (8.1).
void MaybeRetire(Session& s, Stream& st) {
  if (st.handler_running) return;
  if (st.reset == ResetBy::None) {
    if (!st.local_closed) return;
    if (!st.remote_closed) {
      if (st.content_length.value_or(0) > MaxDiscardedBody)
        return ResetStream(s, st, ErrorCode::NoError, "reply sent before the whole body");
      return StartDiscarding(s, st);
    }
  }
  RecordClosed(s, st.id, st.reset);
  s.streams.erase(st.id);
}

// A stream error (5.4.2): RST_STREAM, then nothing more is sent or read on the stream.
void ResetStream(Session& s, Stream& st, ErrorCode code, std::string_view reason) {
  AppendRstStream(s.out, st.id, code);
  if (st.reset == ResetBy::None) st.reset = ResetBy::Us;
  FailBody(s, st, reason);
  st.reply_body.clear();
  MaybeRetire(s, st);
}

// RST_STREAM for a stream that is not (or no longer) in the table.
void ResetUntrackedStream(Session& s, std::uint32_t id, ErrorCode code) {
  AppendRstStream(s.out, id, code);
  RecordClosed(s, id, ResetBy::Us);
}

void QueueData(Session& s, Stream& st) {
  if (st.data_queued || st.reset != ResetBy::None || st.local_closed) return;
  if (st.reply_sent >= st.reply_body.size() || st.send_window <= 0) return;
  st.data_queued = true;
  s.data_queue.push_back(st.id);
}

bool SkipReplyField(const std::string& name) {
  // The layer writes these itself, and HTTP/2 has no connection-specific fields (8.2.2).
  return name == "content-length" || name == "date" || IsConnectionSpecificField(name);
}

void SendReply(Session& s, Stream& st, Reply reply) {
  StartWait(s, st);  // for the peer to take the reply and to end a body still arriving
  // The field list and the block are the session's, reused from reply to reply.
  std::vector<Field>& fields = s.reply_fields;
  fields.resize(reply.fields.size() + 3);
  std::size_t count = 0;
  fields[count].name = ":status";
  fields[count++].value = std::to_string(reply.status);
  for (Field& field : reply.fields)
    if (!SkipReplyField(field.name)) fields[count++] = std::move(field);
  fields[count].name = "content-length";
  fields[count++].value = std::to_string(reply.body.size());
  fields[count].name = "date";
  fields[count++].value = s.date;
  fields.resize(count);
  std::string& block = s.reply_block;
  block.clear();
  HpackEncode(s.encoder, fields, block);
  const bool no_body = st.head || reply.body.empty();
  AppendHeaders(s.out, st.id, block, no_body, s.peer_max_frame_size);
  if (no_body) {
    st.local_closed = true;
    return;
  }
  st.reply_body = std::move(reply.body);
  QueueData(s, st);
}

// A reply that the layer makes itself, without the handler.
void LayerReply(Session& s, Stream& st, LayerRefusal refusal) {
  Reply reply;
  reply.status = refusal.status;
  reply.fields.push_back({"content-type", std::string(PlainTextType)});
  reply.body = std::string(refusal.text);
  StartDiscarding(s, st);
  SendReply(s, st, std::move(reply));
  MaybeRetire(s, st);
}

void EndOfBody(Session& s, Stream& st) {
  if (st.content_length && *st.content_length != st.body_received)  // 8.1.1
    return ResetStream(s, st, ErrorCode::ProtocolError, "content-length does not match the body");
  st.remote_closed = true;
  s.body_events.push_back(st.id);
  MaybeRetire(s, st);
}

// A new stream: the request goes to its handler unless it is refused here.
void OpenStream(Session& s, std::uint32_t id, std::vector<Field> fields) {
  s.last_stream_id = id;
  if (s.block_priority && s.block_priority->dependency == id)  // 5.3.1
    return ResetUntrackedStream(s, id, ErrorCode::ProtocolError);
  if (s.streams.size() >= MaxConcurrentStreams)  // 5.1.2
    return ResetUntrackedStream(s, id, ErrorCode::RefusedStream);
  auto head = MakeRequestHead(std::move(fields));
  if (!head) return ResetUntrackedStream(s, id, ErrorCode::ProtocolError);  // malformed (8.1.1)

  Stream& st = s.streams[id];
  st.id = id;
  st.send_window = s.peer_initial_window;
  st.head = head->request.method == "HEAD";
  st.content_length = head->content_length;
  st.remote_closed = s.block_end_stream;
  if (st.remote_closed && st.content_length.value_or(0) != 0)
    return ResetStream(s, st, ErrorCode::ProtocolError, "content-length does not match the body");
  // Refused in the order HTTP/1.1 finds the same faults: the head's size, its fields, the
  // declared length.
  if (s.decoder.list_size > HeadLimit)  // of the block just decoded
    return LayerReply(s, st, HeadTooLarge());
  if (head->refusal) return LayerReply(s, st, *head->refusal);
  if (st.content_length && *st.content_length > BodyLimit) {
    st.body_error.emplace(BodyTooLarge().text);
    return LayerReply(s, st, BodyTooLarge());
  }
  st.request = std::move(head->request);
  st.handler_running = true;
  s.started.push_back(id);
}

// A whole header block has arrived: decode it (always, to keep the HPACK state), then open a
// stream or take the trailers of an open one.
void HeaderBlockDone(Session& s, std::uint32_t id) {
  auto fields = HpackDecode(s.decoder, s.header_block);
  s.header_block.clear();
  if (!fields) return Fail(s, ErrorCode::CompressionError, fields.error().reason);  // 4.3

  auto it = s.streams.find(id);
  if (it != s.streams.end()) {  // trailers
    Stream& st = it->second;
    if (st.reset == ResetBy::Us) return;  // sent before our reset arrived (5.1)
    if (st.reset == ResetBy::Peer || st.remote_closed)
      return ResetStream(s, st, ErrorCode::StreamClosed, "HEADERS frame on a closed stream");
    if (!s.block_end_stream || CheckTrailers(*fields))  // 8.1
      return ResetStream(s, st, ErrorCode::ProtocolError, "malformed trailers");
    if (s.block_priority && s.block_priority->dependency == id)  // 5.3.1
      return ResetStream(s, st, ErrorCode::ProtocolError, "stream depends on itself");
    return EndOfBody(s, st);
  }
  if (id <= s.last_stream_id) {
    const auto closed = FindClosed(s, id);
    if (!closed)  // 5.1.1
      return Fail(s, ErrorCode::ProtocolError, "stream identifier not above the last one");
    switch (*closed) {
      case ResetBy::Us: return;  // sent before our reset arrived (5.1)
      case ResetBy::Peer: return ResetUntrackedStream(s, id, ErrorCode::StreamClosed);
      case ResetBy::None:  // ended by both sides
        return Fail(s, ErrorCode::StreamClosed, "HEADERS frame on a closed stream");
    }
  }
  OpenStream(s, id, std::move(*fields));
}

bool AddHeaderFragment(Session& s, std::string_view fragment) {
  if (s.header_block.size() + fragment.size() > MaxHeaderBlock) {
    Fail(s, ErrorCode::EnhanceYourCalm, "header block too large");
    return false;
  }
  s.header_block.append(fragment);
  return true;
}

// ---- One handler for each frame type --------------------------------------------------------

// DATA: flow control on the connection and the stream, then the body by its mode.
void OnData(Session& s, const FrameHeader& h, const DataFrame& frame) {
  if (h.length > s.recv_window)  // 6.9.1: padding counts too
    return Fail(s, ErrorCode::FlowControlError, "connection flow-control window exceeded");
  s.recv_window -= h.length;
  CreditConnection(s, h.length);  // every byte is now held by a stream or dropped

  Stream* found = FindStreamOrFailIdle(s, h.stream_id, "DATA frame on an idle stream");
  if (!found) {
    if (s.going_away) return;  // idle: the connection has failed
    if (FindClosed(s, h.stream_id) == ResetBy::Us) return;  // in flight (5.1)
    return ResetUntrackedStream(s, h.stream_id, ErrorCode::StreamClosed);  // 6.1
  }
  Stream& st = *found;
  if (st.reset == ResetBy::Us) return;
  if (st.reset == ResetBy::Peer || st.remote_closed)
    return ResetStream(s, st, ErrorCode::StreamClosed, "DATA frame on a closed stream");
  if (h.length > st.recv_window)
    return ResetStream(s, st, ErrorCode::FlowControlError, "stream flow-control window exceeded");
  st.recv_window -= h.length;
  CreditStream(s, st, static_cast<std::uint32_t>(h.length - frame.data.size()));  // padding

  const std::uint32_t size = static_cast<std::uint32_t>(frame.data.size());
  st.body_received += size;
  if (st.content_length && st.body_received > *st.content_length)
    return ResetStream(s, st, ErrorCode::ProtocolError, "content-length does not match the body");
  if (st.body_received > BodyLimit) FailBody(s, st, BodyTooLarge().text);
  switch (st.mode) {
    case BodyMode::Held:
      if (!st.body_error) st.body.append(frame.data);
      st.recv_held += size;
      break;
    case BodyMode::Reading:
      if (st.body_error) {  // held back until the handler has replied
        st.recv_held += size;
        break;
      }
      st.body.append(frame.data);
      CreditStream(s, st, size);
      break;
    case BodyMode::Discarding:
      if (st.body_received > MaxDiscardedBody)
        return ResetStream(s, st, ErrorCode::NoError, "body too large to drop");
      CreditStream(s, st, size);
      break;
  }
  if (frame.end_stream) EndOfBody(s, st);
}

// HEADERS: starts a header block; a block without END_HEADERS continues in CONTINUATION.
void OnHeaders(Session& s, const FrameHeader& h, const HeadersFrame& frame) {
  if (h.stream_id % 2 == 0)  // 5.1.1: clients use odd identifiers
    return Fail(s, ErrorCode::ProtocolError, "even stream identifier from a client");
  s.header_block.clear();
  if (!AddHeaderFragment(s, frame.fragment)) return;
  s.block_end_stream = frame.end_stream;
  s.block_priority = frame.priority;
  if (!frame.end_headers) {
    s.continuation_stream = h.stream_id;
    return;
  }
  HeaderBlockDone(s, h.stream_id);
}

// CONTINUATION: only right after HEADERS without END_HEADERS on the same stream (6.10).
void OnContinuation(Session& s, const FrameHeader& h, const ContinuationFrame& frame) {
  if (s.continuation_stream == 0)
    return Fail(s, ErrorCode::ProtocolError, "CONTINUATION frame without HEADERS");
  if (!AddHeaderFragment(s, frame.fragment)) return;
  if (!frame.end_headers) return;
  s.continuation_stream = 0;
  HeaderBlockDone(s, h.stream_id);
}

// RST_STREAM: the peer abandons the stream; a running handler finishes unheard.
void OnRstStream(Session& s, const FrameHeader& h) {
  Stream* found = FindStreamOrFailIdle(s, h.stream_id, "RST_STREAM frame on an idle stream");
  if (!found) return;  // closed: RST_STREAM may cross ours (5.1)
  Stream& st = *found;
  if (st.reset != ResetBy::None) return;
  st.reset = ResetBy::Peer;
  FailBody(s, st, "stream reset by peer");
  st.reply_body.clear();
  MaybeRetire(s, st);
}

// SETTINGS: apply the peer's values, then acknowledge (6.5.3).
void OnSettings(Session& s, const SettingsFrame& frame) {
  if (frame.ack) return;  // we wait for nothing from our own SETTINGS
  for (std::size_t i = 0; i < SettingCount(frame); ++i) {
    const Setting setting = SettingAt(frame, i);
    switch (static_cast<SettingId>(setting.id)) {
      case SettingId::HeaderTableSize:
        HpackSetPeerTableSize(s.encoder, setting.value);
        break;
      case SettingId::InitialWindowSize: {  // 6.9.2: adjust every stream's window
        const std::int64_t delta =
            static_cast<std::int64_t>(setting.value) - static_cast<std::int64_t>(s.peer_initial_window);
        s.peer_initial_window = setting.value;
        for (auto& [id, st] : s.streams) {
          st.send_window += delta;
          if (st.send_window > MaxWindowSize)
            return Fail(s, ErrorCode::FlowControlError, "stream window above 2^31-1");
          QueueData(s, st);
        }
        break;
      }
      case SettingId::MaxFrameSize:
        s.peer_max_frame_size = setting.value;
        break;
      default:  // push, concurrency and list size limit what we never do or only advise
        break;
    }
  }
  AppendSettingsAck(s.out);
}

// WINDOW_UPDATE: more room for our DATA on the connection or one stream (6.9).
void OnWindowUpdate(Session& s, const FrameHeader& h, const WindowUpdateFrame& frame) {
  if (h.stream_id == 0) {
    s.send_window += frame.increment;
    if (s.send_window > MaxWindowSize)
      Fail(s, ErrorCode::FlowControlError, "connection window above 2^31-1");
    return;
  }
  Stream* found = FindStreamOrFailIdle(s, h.stream_id, "WINDOW_UPDATE frame on an idle stream");
  if (!found) return;  // closed: may cross our END_STREAM (5.1)
  Stream& st = *found;
  st.send_window += frame.increment;
  if (st.send_window > MaxWindowSize)
    return ResetStream(s, st, ErrorCode::FlowControlError, "stream window above 2^31-1");
  QueueData(s, st);
}

// A stream error found by the frame decoder.
void OnStreamError(Session& s, std::uint32_t id, const FrameError& error) {
  auto it = s.streams.find(id);
  if (it != s.streams.end()) return ResetStream(s, it->second, error.code, error.reason);
  ResetUntrackedStream(s, id, error.code);
}

void OnFrame(Session& s, const Frame& frame) {
  const FrameHeader& h = frame.header;
  if (s.continuation_stream != 0 &&
      !(h.type == static_cast<std::uint8_t>(FrameType::Continuation) &&
        h.stream_id == s.continuation_stream))
    return Fail(s, ErrorCode::ProtocolError, "CONTINUATION frame expected");  // 6.10
  if (!s.got_settings) {  // 3.4: the preface ends with SETTINGS
    const auto* settings = std::get_if<SettingsFrame>(&frame.payload);
    if (!settings || settings->ack)
      return Fail(s, ErrorCode::ProtocolError, "connection preface without SETTINGS");
    s.got_settings = true;
  }
  std::visit(
      [&](const auto& payload) {
        using T = std::decay_t<decltype(payload)>;
        if constexpr (std::is_same_v<T, DataFrame>) OnData(s, h, payload);
        else if constexpr (std::is_same_v<T, HeadersFrame>) OnHeaders(s, h, payload);
        else if constexpr (std::is_same_v<T, PriorityFrame>) {}  // advisory only (5.3.2)
        else if constexpr (std::is_same_v<T, RstStreamFrame>) OnRstStream(s, h);
        else if constexpr (std::is_same_v<T, SettingsFrame>) OnSettings(s, payload);
        else if constexpr (std::is_same_v<T, PingFrame>) {  // answer all but answers (6.7)
          if (!payload.ack) AppendPing(s.out, true, payload.opaque);
        } else if constexpr (std::is_same_v<T, GoawayFrame>) {}  // open streams are still answered
        else if constexpr (std::is_same_v<T, WindowUpdateFrame>) OnWindowUpdate(s, h, payload);
        else if constexpr (std::is_same_v<T, ContinuationFrame>) OnContinuation(s, h, payload);
        else static_assert(std::is_same_v<T, UnknownFrame>);  // ignore unknown (5.5)
      },
      frame.payload);
}

}  // namespace

void SessionStart(Session& s, bool expect_preface) {
  if (!expect_preface) s.reader.state = FrameReader::State::Header;
  const Setting settings[] = {
      {static_cast<std::uint16_t>(SettingId::MaxConcurrentStreams), MaxConcurrentStreams},
      {static_cast<std::uint16_t>(SettingId::InitialWindowSize), StreamWindow},
      {static_cast<std::uint16_t>(SettingId::MaxFrameSize), DefaultMaxFrameSize},
      {static_cast<std::uint16_t>(SettingId::MaxHeaderListSize), HeadLimit},
  };
  AppendSettings(s.out, settings, std::size(settings));
  AppendWindowUpdate(s.out, 0, ConnectionWindow - DefaultWindowSize);
}

void SessionReceive(Session& s, std::string_view bytes) {
  while (!bytes.empty() && !s.going_away) {
    const ReadStep step = ReadFrame(s.reader, bytes);
    bytes.remove_prefix(step.consumed);
    switch (step.kind) {
      case ReadStep::Kind::NeedMore:
        break;
      case ReadStep::Kind::Frame:
        OnFrame(s, step.frame);
        break;
      case ReadStep::Kind::Error:
        if (!step.error.stream_error || s.continuation_stream != 0 || !s.got_settings)
          return Fail(s, step.error.code, step.error.reason);
        OnStreamError(s, step.error_stream, step.error);
        break;
    }
  }
}

void SessionSubmitReply(Session& s, std::uint32_t stream_id, Reply reply) {
  auto it = s.streams.find(stream_id);
  if (it == s.streams.end()) return;
  Stream& st = it->second;
  st.handler_running = false;
  if (st.reset == ResetBy::None && !s.going_away) {
    StartDiscarding(s, st);
    SendReply(s, st, std::move(reply));
  }
  MaybeRetire(s, st);
}

BodyPoll SessionPollBody(Session& s, std::uint32_t stream_id) {
  BodyPoll poll;
  poll.state = BodyPoll::State::Failed;
  auto it = s.streams.find(stream_id);
  if (it == s.streams.end()) {
    poll.cause = "stream closed";
    return poll;
  }
  Stream& st = it->second;
  if (st.body_error) {
    poll.cause = *st.body_error;
  } else if (st.body_taken) {
    poll.cause = "body already read";
  } else if (st.remote_closed) {
    poll.state = BodyPoll::State::Done;
    poll.body = std::move(st.body);
    st.body_taken = true;
  } else {
    poll.state = BodyPoll::State::Pending;
    if (st.mode == BodyMode::Held) {
      st.mode = BodyMode::Reading;
      StartWait(s, st);
      const std::uint32_t held = st.recv_held;
      st.recv_held = 0;
      CreditStream(s, st, held);
    }
  }
  return poll;
}

void SessionFillData(Session& s, std::size_t budget) {
  std::size_t written = 0;
  if (s.going_away) return;  // nothing follows GOAWAY
  while (!s.data_queue.empty() && written < budget && s.send_window > 0) {
    const std::uint32_t id = s.data_queue.front();
    s.data_queue.pop_front();
    auto it = s.streams.find(id);
    if (it == s.streams.end()) continue;
    Stream& st = it->second;
    st.data_queued = false;
    if (st.reset != ResetBy::None || st.send_window <= 0) continue;  // WINDOW_UPDATE requeues
    const std::size_t left = st.reply_body.size() - st.reply_sent;
    const std::size_t size = std::min<std::size_t>(
        {left, static_cast<std::size_t>(s.send_window), static_cast<std::size_t>(st.send_window),
         std::min(s.peer_max_frame_size, MaxDataFrame)});
    const bool last = size == left;
    AppendData(s.out, id, std::string_view(st.reply_body).substr(st.reply_sent, size), last);
    st.reply_sent += size;
    s.send_window -= static_cast<std::int64_t>(size);
    st.send_window -= static_cast<std::int64_t>(size);
    written += size + FrameHeaderSize;
    if (last) {
      st.local_closed = true;
      st.reply_body.clear();
      st.reply_body.shrink_to_fit();
      MaybeRetire(s, st);
    } else {
      QueueData(s, st);
    }
  }
}

void SessionGoaway(Session& s, ErrorCode code, std::string_view reason) {
  if (s.going_away) return;
  AppendGoaway(s.out, s.last_stream_id, code, reason);
  s.going_away = true;
  s.reader.state = FrameReader::State::Failed;
}

void SessionConnectionLost(Session& s, std::string_view cause) {
  s.going_away = true;
  for (auto& [id, st] : s.streams) FailBody(s, st, cause);
}

std::chrono::steady_clock::time_point SessionEndOverdueStreams(Session& s) {
  auto next = std::chrono::steady_clock::time_point::max();
  if (s.going_away) return next;  // nothing follows GOAWAY
  for (auto it = s.streams.begin(); it != s.streams.end();) {
    Stream& st = (it++)->second;  // a reset may retire it
    if (st.reset != ResetBy::None || !WaitsOnPeer(st)) continue;
    if (st.deadline > s.now) {
      next = std::min(next, st.deadline);
      continue;
    }
    // CANCEL: the peer broke no rule, we just stop waiting. A complete reply leaves only a body
    // to drop, which NO_ERROR asks the peer to stop sending (8.1).
    ResetStream(s, st, st.local_closed ? ErrorCode::NoError : ErrorCode::Cancel, TimedOutCause);
  }
  return next;
}

}  // namespace helper::http::h2

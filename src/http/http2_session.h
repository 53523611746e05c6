#pragma once
// The server side of one HTTP/2 connection as a state machine without I/O: bytes from the
// peer go in, bytes for the peer collect in `out`, and the requests that are ready, the body
// readers to wake and the need to close come out as plain values. The transport
// (http2_connection.cpp) owns the socket, the handlers and the timers.
//
// What we announce and the limits a peer meets:
// - SETTINGS_MAX_CONCURRENT_STREAMS 100. Streams whose handler is still running count even
//   after a reset, so that open-and-reset cannot start unbounded handlers; more are refused
//   with RST_STREAM REFUSED_STREAM.
// - SETTINGS_INITIAL_WINDOW_SIZE 65535 for each stream; the connection window is raised to
//   1 MiB at once and credited as DATA arrives (the stream windows bound what is held).
//   A stream's window is credited as its body is consumed: while the handler waits in
//   read_body, or once the handler has finished and the rest of the body is dropped.
// - SETTINGS_MAX_FRAME_SIZE 16384; SETTINGS_MAX_HEADER_LIST_SIZE HeadLimit. The rules of
//   request_limits.h hold as under HTTP/1.1: a larger decoded list, more than FieldLimit
//   fields or a second host field gets the reply HTTP/1.1 gives, without running the handler;
//   a header block (HEADERS and CONTINUATION) above 64 KiB ends the connection with
//   ENHANCE_YOUR_CALM, since it cannot be skipped without losing the HPACK state.
// - A request body above BodyLimit: a declared content-length above it gets the 413 reply
//   without running the handler; a body that grows past it fails read_body (its bytes are
//   dropped, and held uncredited until the handler has replied).
// - A body the handler leaves unread is taken and dropped after the reply, so the stream ends
//   cleanly; past 8 MiB in all (or declared as more) the stream is reset with NO_ERROR once the
//   reply is out (RFC 9113 8.1).
// - When more than 1 MiB of output waits, the transport stops reading (PING and SETTINGS
//   floods cannot grow it further).
// - A stream's wait on the peer ends within IdleTimeout() (connection_timeouts.h) of its
//   start: the rest of the body once the handler asks for it; once the handler has replied,
//   the rest of the reply (the peer's windows) and of a body being dropped. Past it the stream
//   is reset with CANCEL, or with NO_ERROR when only a body to drop is left (RFC 9113 8.1), and
//   its body read fails with TimedOutCause.

#include "http/hpack.h"
#include "http/http2_frame.h"
#include "http/message.h"

#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace helper::http::h2 {

inline constexpr std::uint32_t MaxConcurrentStreams = 100;
inline constexpr std::uint32_t StreamWindow = 65535;
inline constexpr std::uint32_t ConnectionWindow = 1u << 20;
inline constexpr std::size_t MaxHeaderBlock = 64 * 1024;
inline constexpr std::uint64_t MaxDiscardedBody = 8u << 20;
inline constexpr std::size_t MaxPendingOutput = 1u << 20;
inline constexpr std::size_t RecentlyClosed = 2 * MaxConcurrentStreams;

enum class BodyMode {
  Held,        // buffered, window not credited: the handler has not asked for it yet
  Reading,     // buffered and credited: the handler waits in read_body
  Discarding,  // dropped and credited: the handler is done with the request
};

// Who reset a stream; for a closed stream, None means that both sides ended it.
enum class ResetBy { None, Us, Peer };

struct Stream {
  std::uint32_t id = 0;
  Request request;  // moved out when the handler starts
  bool head = false;
  bool handler_running = false;
  ResetBy reset = ResetBy::None;
  // When the stream's current wait on the peer must end; it counts only while the stream waits
  // on the peer, not on its handler (see SessionEndOverdueStreams).
  std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::time_point::max();

  // Receiving (the request body).
  bool remote_closed = false;  // END_STREAM received
  BodyMode mode = BodyMode::Held;
  std::string body;
  std::uint64_t body_received = 0;
  std::optional<std::uint64_t> content_length;
  std::optional<std::string> body_error;  // the cause; read_body fails with it
  bool body_taken = false;
  std::int64_t recv_window = StreamWindow;
  std::uint32_t recv_held = 0;     // received bytes not yet credited
  std::uint32_t recv_unacked = 0;  // consumed bytes not yet sent back in WINDOW_UPDATE

  // Sending (the reply).
  bool local_closed = false;  // END_STREAM sent
  bool data_queued = false;   // listed in Session::data_queue
  std::int64_t send_window = DefaultWindowSize;
  std::string reply_body;
  std::size_t reply_sent = 0;
};

struct Session {
  FrameReader reader;
  HpackDecoder decoder;
  HpackEncoder encoder;
  std::map<std::uint32_t, Stream> streams;
  std::uint32_t last_stream_id = 0;  // the highest stream the peer opened
  std::deque<std::pair<std::uint32_t, ResetBy>> recently_closed;  // the last RecentlyClosed
  bool got_settings = false;  // the peer's preface SETTINGS has arrived

  // A header block being gathered from HEADERS and CONTINUATION frames.
  std::uint32_t continuation_stream = 0;  // non-zero while CONTINUATION must follow
  std::string header_block;
  bool block_end_stream = false;
  std::optional<Priority> block_priority;

  // What the peer announced.
  std::uint32_t peer_initial_window = DefaultWindowSize;
  std::uint32_t peer_max_frame_size = DefaultMaxFrameSize;
  std::int64_t send_window = DefaultWindowSize;  // the connection's, for our DATA

  std::int64_t recv_window = ConnectionWindow;  // what the peer may still send us
  std::uint32_t recv_unacked = 0;

  std::string out;                        // bytes to write, in order
  std::deque<std::uint32_t> data_queue;   // streams with reply bytes to send, round robin

  std::string date;  // the "date" field of replies, kept current by the transport
  // The time, kept current by the transport as `date` is; waits on the peer start from it.
  std::chrono::steady_clock::time_point now;
  std::vector<Field> reply_fields;  // scratch space of SendReply
  std::string reply_block;

  bool going_away = false;  // GOAWAY sent: read nothing more, close once `out` is written

  // Outputs of the last calls, for the transport to act on and clear.
  std::vector<std::uint32_t> started;      // requests ready for their handler
  std::vector<std::uint32_t> body_events;  // streams whose body readers should look again
};

// Queues our SETTINGS and the connection window increase. `expect_preface`: whether the
// client preface is still to be read from the peer's bytes.
void SessionStart(Session& session, bool expect_preface);

// Handles the peer's bytes. Stops at a connection error, after queueing GOAWAY.
void SessionReceive(Session& session, std::string_view bytes);

// The handler of `stream_id` has finished with this reply (HEADERS queued, body for
// SessionFillData).
void SessionSubmitReply(Session& session, std::uint32_t stream_id, Reply reply);

struct BodyPoll {
  enum class State { Pending, Done, Failed } state = State::Pending;
  std::string body;   // Done
  std::string cause;  // Failed
};

// For read_body: the whole body, its failure, or pending (from now on the stream's window is
// credited as data arrives, and `body_events` names the stream when it should poll again).
BodyPoll SessionPollBody(Session& session, std::uint32_t stream_id);

// Moves reply DATA frames into `out` as the flow-control windows allow, up to about `budget`
// bytes.
void SessionFillData(Session& session, std::size_t budget);

// Sends GOAWAY with `code` and stops taking frames (an idle timeout, for instance).
void SessionGoaway(Session& session, ErrorCode code, std::string_view reason);

// The connection is gone: every body still being received fails with `cause`.
void SessionConnectionLost(Session& session, std::string_view cause);

// Resets every stream whose wait on the peer has passed its deadline by `session.now`. Returns
// the earliest deadline still ahead (time_point::max() when none). A deadline is set
// IdleTimeout() after `now` when a wait starts, so none ever falls before IdleTimeout() after
// this call.
std::chrono::steady_clock::time_point SessionEndOverdueStreams(Session& session);

}  // namespace helper::http::h2

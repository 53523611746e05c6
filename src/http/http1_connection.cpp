// HTTP/1.1 connections: persistent, pipelined requests answered in order, bodies read only when
// the handler asks for them, every reply sent whole with its length.

#include "http/http1_connection.h"

#include "http/await_no_throw.h"
#include "http/close_socket.h"
#include "http/connection_timeouts.h"
#include "http/http1_reply.h"
#include "http/http1_request_parser.h"
#include "http/http_date.h"
#include "http/request_limits.h"
#include "http/spawn_task.h"

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/buffers_suffix.hpp>
#include <boost/beast/core/buffer_traits.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/error.hpp>

#include <array>
#include <chrono>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>

namespace helper::http {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace wire = boost::beast::http;
using asio::ip::tcp;
using boost::system::error_code;
using Clock = std::chrono::steady_clock;

constexpr std::size_t ReadSize = 16 * 1024;  // the most one read from the socket asks for

// What the connection task and its watchdog share. Both run on the connection's strand.
struct Connection {
  explicit Connection(tcp::socket peer)
      : socket(std::move(peer)), watchdog(socket.get_executor()) {}

  // The first wait on the peer in each step starts with this: the step must end within the
  // idle timeout. Nothing else suspends a connection's task, so the watchdog, which runs only
  // while the task is suspended, never sees a deadline from an earlier step.
  void StartStep() { deadline = Clock::now() + IdleTimeout(); }

  tcp::socket socket;
  asio::steady_timer watchdog;
  Clock::time_point deadline = Clock::time_point::max();
  bool timed_out = false;
  bool finished = false;
};

// Closes the socket once the current step has run past its deadline. Moving the deadline
// later costs nothing; the watchdog is set again only when it fires.
asio::awaitable<void> WatchdogLoop(std::shared_ptr<Connection> connection) {
  while (!connection->finished) {
    if (connection->deadline <= Clock::now()) {
      connection->timed_out = true;
      CloseSocket(connection->socket);  // ends the pending operation
      co_return;
    }
    connection->watchdog.expires_at(connection->deadline);
    co_await connection->watchdog.async_wait(AwaitNoThrow);
  }
}

// Hands the socket as much as it takes at once, then waits for it to take the rest. A reply
// that fits the send buffer (nearly all) thus costs no trip through the worker pool's queue.
template <typename Buffers>
asio::awaitable<error_code> WriteAll(Connection& connection, const Buffers& buffers) {
  error_code error;
  const std::size_t sent = connection.socket.write_some(buffers, error);  // never blocks
  if (error && error != asio::error::would_block) co_return error;
  beast::buffers_suffix<Buffers> rest(buffers);
  rest.consume(sent);
  if (beast::buffer_bytes(rest) == 0) co_return error_code();
  connection.StartStep();
  const auto [wait_error, written] =
      co_await asio::async_write(connection.socket, rest, AwaitNoThrow);
  co_return wait_error;
}

enum class ParseUntil { Head, End };

// Feeds `parser` from `buffer`, reading from the socket whenever it needs more, until the head
// or the whole message is in. The peer's end of stream comes back as end_of_stream before the
// first byte of a request and as partial_message inside one.
asio::awaitable<error_code> Parse(Connection& connection, beast::flat_buffer& buffer,
                                  Http1RequestParser& parser, ParseUntil until) {
  const auto finished = [&] {
    return until == ParseUntil::Head ? parser.is_header_done() : parser.is_done();
  };
  bool waited = false;  // the step's deadline starts with its first wait
  while (!finished()) {
    if (buffer.size() != 0) {
      error_code error;
      const std::size_t used = parser.put(buffer.data(), error);
      buffer.consume(used);
      if (error && error != wire::error::need_more) co_return error;
      if (!error && used != 0) continue;
    }
    // Asio tries the read at once and waits for readability only when nothing is there; a
    // non-blocking read of our own first would just add a failed call.
    if (!std::exchange(waited, true)) connection.StartStep();
    const auto [error, read] =
        co_await connection.socket.async_read_some(buffer.prepare(ReadSize), AwaitNoThrow);
    if (error == asio::error::eof) {
      if (!parser.got_some()) co_return wire::error::end_of_stream;
      error_code end;
      parser.put_eof(end);
      co_return end;
    }
    if (error) co_return error;
    buffer.commit(read);
  }
  co_return error_code();
}

// One request's body: read when the handler asks for it, else drained after the reply.
struct PendingBody {
  enum class State { Unread, Read, Failed };
  Connection& connection;
  beast::flat_buffer& buffer;
  Http1RequestParser& parser;
  State state = State::Unread;
};

BodyReadError BodyFailure(const Connection& connection, error_code error) {
  std::string cause;
  if (connection.timed_out)
    cause = TimedOutCause;
  else if (error == wire::error::partial_message)
    cause = "connection closed";
  else if (error == wire::error::body_limit)
    cause = BodyTooLarge().text;
  else
    cause = error.message();
  return BodyReadFailure(cause);
}

asio::awaitable<BodyResult> ReadBody(PendingBody& body) {
  if (body.state != PendingBody::State::Unread)
    co_return BodyReadFailure("body already read");
  // Results are made in place: a text also converts to BodyReadError (an aggregate), which
  // makes the plain conversion ambiguous.
  std::string text;
  if (body.parser.is_done()) {
    body.state = PendingBody::State::Read;
    co_return BodyResult(boost::system::in_place_value, std::move(text));
  }
  body.state = PendingBody::State::Failed;  // until the whole body is in
  Connection& connection = body.connection;
  // A client that has already begun to send the body needs no invitation (RFC 9110 10.1.1).
  if (body.parser.expects_continue && body.parser.version >= 11 && body.buffer.size() == 0) {
    if (const error_code error = co_await WriteAll(connection, asio::buffer(ContinueReply)))
      co_return BodyFailure(connection, error);
  }
  body.parser.body = &text;
  const error_code error = co_await Parse(connection, body.buffer, body.parser, ParseUntil::End);
  body.parser.body = nullptr;
  if (error) co_return BodyFailure(connection, error);
  body.state = PendingBody::State::Read;
  co_return BodyResult(boost::system::in_place_value, std::move(text));
}

asio::awaitable<bool> WriteReply(Connection& connection, const Reply& reply, bool with_body,
                                 ConnectionField connection_field) {
  const std::string head =
      FormatReplyHead(reply, reply.body.size(), CurrentHttpDate(), connection_field);
  const std::array<asio::const_buffer, 2> buffers = {
      asio::buffer(head), with_body ? asio::buffer(reply.body) : asio::const_buffer()};
  co_return !co_await WriteAll(connection, buffers);
}

// A reply that the layer makes itself, without the handler; the connection closes after it.
asio::awaitable<void> LayerReply(Connection& connection, unsigned status, std::string text) {
  const Reply reply{status, {Field{"content-type", std::string(PlainTextType)}}, std::move(text)};
  co_await WriteReply(connection, reply, true, ConnectionField::Close);
}

// The refusal that HTTP/2 gives the same head, when the parse stopped at a limit or a second
// Host field.
std::optional<LayerRefusal> RefusalOf(const Http1RequestParser& parser, error_code error) {
  if (parser.repeated_host) return RepeatedHost();
  if (error == wire::error::header_limit)
    return parser.too_many_fields ? TooManyFields() : HeadTooLarge();
  if (error == wire::error::body_limit) return BodyTooLarge();
  return std::nullopt;
}

// Answers a head that could not be read, where someone is there to read the answer: not when
// the peer left, or the connection failed or timed out.
asio::awaitable<void> ReplyToUnreadableHead(Connection& connection,
                                            const Http1RequestParser& parser, error_code error) {
  const bool parse_error =
      error.category() == wire::make_error_code(wire::error::bad_method).category() &&
      error != wire::error::end_of_stream && error != wire::error::partial_message;
  if (connection.timed_out || !parse_error) co_return;
  if (const std::optional<LayerRefusal> refusal = RefusalOf(parser, error))
    co_await LayerReply(connection, refusal->status, std::string(refusal->text));
  else
    co_await LayerReply(connection, 400, "bad request: " + error.message());
}

// Serves one request. False when the connection must end.
asio::awaitable<bool> ServeRequest(Connection& connection, beast::flat_buffer& buffer,
                                   const Handler& handler) {
  Http1RequestParser parser;
  if (const error_code error = co_await Parse(connection, buffer, parser, ParseUntil::Head)) {
    co_await ReplyToUnreadableHead(connection, parser, error);
    co_return false;
  }

  PendingBody body{connection, buffer, parser};
  Request& request = parser.request;
  request.read_body = [&body] { return ReadBody(body); };
  const Reply reply = co_await handler(request);

  const bool body_left = body.state == PendingBody::State::Unread && !parser.is_done();
  // A failed read leaves the stream somewhere inside the body; a client that waits for
  // "100 Continue" may never send the body it announced.
  const bool keep_alive = parser.keep_alive() && body.state != PendingBody::State::Failed &&
                          !(body_left && parser.expects_continue);
  const ConnectionField connection_field = !keep_alive          ? ConnectionField::Close
                                           : parser.version == 10 ? ConnectionField::KeepAlive
                                                                  : ConnectionField::None;
  const bool with_body = request.method != "HEAD";
  if (!co_await WriteReply(connection, reply, with_body, connection_field) || !keep_alive)
    co_return false;
  if (!body_left) co_return true;
  // Drained (up to the body limit) so that the next request can be read.
  co_return !co_await Parse(connection, buffer, parser, ParseUntil::End);
}

// Ends the connection after its last reply: the sending side first, then, for a short while,
// whatever the peer still sends, so that the close does not reset the connection while the
// peer has yet to read that reply.
asio::awaitable<void> Close(Connection& connection) {
  if (connection.timed_out || !connection.socket.is_open()) co_return;
  error_code ignored;  // the peer may already be gone; the socket closes all the same
  connection.socket.shutdown(tcp::socket::shutdown_send, ignored);
  connection.deadline = Clock::now() + CloseLingerWithinIdleTimeout();
  connection.watchdog.cancel();  // wakes the watchdog for the earlier deadline
  char sink[8192];
  for (std::size_t total = 0; total < LingerBytes;) {
    const auto [error, read] =
        co_await connection.socket.async_read_some(asio::buffer(sink), AwaitNoThrow);
    if (error) break;
    total += read;
  }
  connection.socket.close(ignored);
}

asio::awaitable<void> Serve(std::shared_ptr<Connection> connection, std::string received,
                            SharedHandler handler) {
  beast::flat_buffer buffer;
  buffer.commit(asio::buffer_copy(buffer.prepare(received.size()), asio::buffer(received)));
  received = std::string();
  while (co_await ServeRequest(*connection, buffer, *handler)) {
  }
  co_await Close(*connection);
  connection->finished = true;
  connection->watchdog.cancel();
}

}  // namespace

void ServeHttp1(tcp::socket socket, std::string received, SharedHandler handler) {
  const auto strand = asio::make_strand(socket.get_executor());
  error_code error;
  socket.non_blocking(true, error);  // for WriteAll
  if (error) return;                 // the socket is unusable: it closes here
  auto connection = std::make_shared<Connection>(std::move(socket));
  connection->StartStep();
  SpawnTask(strand, "HTTP/1.1 connection watchdog failed", WatchdogLoop(connection));
  // The handler runs inside Serve: its failure ends the process from here.
  SpawnTask(strand, "HTTP/1.1 connection failed",
            Serve(std::move(connection), std::move(received), std::move(handler)));
}

}  // namespace helper::http

// HTTP/2 with prior knowledge over one accepted socket: the transport around Session.
//
// Threads: the session, the socket and the timers belong to the connection's strand. Each
// stream's handler runs on the pool's plain executor, so a handler that blocks its worker
// holds up only that worker; its reply and its read_body go back to the strand.
// Three coroutines run on the strand: the reader (socket -> session), the writer (session ->
// socket) and the watchdog (the deadlines of waits on the peer, and the linger after GOAWAY).

#include "http/http2_connection.h"

#include "http/await_no_throw.h"
#include "http/close_socket.h"
#include "http/connection_timeouts.h"
#include "http/http2_session.h"
#include "http/http_date.h"
#include "http/spawn_task.h"
#include "platform/fail_fast.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/defer.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include <algorithm>
#include <chrono>
#include <exception>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <utility>
#include <vector>

namespace helper::http {
namespace {

namespace asio = boost::asio;
using asio::awaitable;
using Clock = std::chrono::steady_clock;

constexpr std::size_t WriteBudget = 256 * 1024;  // DATA bytes gathered into one write
constexpr std::size_t ReadSize = 64 * 1024;      // the most one read from the socket asks for

// The pool's own executor type rather than any_io_executor: a strand of it is small enough to
// be type-erased without a heap allocation, which happens to the strand on every completion
// that runs on it.
using PoolExecutor = asio::io_context::executor_type;

struct Connection : std::enable_shared_from_this<Connection> {
  Connection(asio::ip::tcp::socket s, PoolExecutor p, SharedHandler h)
      : pool(p),
        strand(asio::make_strand(pool)),
        socket(std::move(s)),
        handler(std::move(h)),
        writer_wake(strand, Clock::time_point::max()),
        reader_wake(strand, Clock::time_point::max()),
        watchdog(strand) {}

  PoolExecutor pool;
  asio::strand<PoolExecutor> strand;
  asio::ip::tcp::socket socket;
  SharedHandler handler;
  h2::Session session;
  asio::steady_timer writer_wake;  // cancelled when the writer has something to do
  bool writer_waiting = false;     // whether a cancel is needed at all (timers are not free)
  asio::steady_timer reader_wake;  // cancelled when the output has drained
  asio::steady_timer watchdog;     // wakes WatchdogLoop at its next deadline
  std::unordered_map<std::uint32_t, asio::steady_timer*> body_waiters;  // handlers in read_body
  // When the connection's current wait on the peer began: the peer's last bytes, or the last
  // time a handler stopped working (it replied, or began to wait for its body).
  Clock::time_point last_activity = Clock::now();
  Clock::time_point write_deadline = Clock::time_point::max();  // of the write under way
  Clock::time_point linger_until = Clock::time_point::max();
  unsigned running_handlers = 0;  // those waiting in read_body among them

  // Replies that handlers have finished, handed from the workers to the strand. One strand job
  // takes all that have gathered, so a busy connection pays one post for many replies, and
  // the writer sends them in one write.
  std::mutex finished_mutex;
  std::vector<std::pair<std::uint32_t, Reply>> finished;  // guarded by finished_mutex
  std::vector<std::pair<std::uint32_t, Reply>> submitting;  // the strand's, reused
  bool closed = false;
};

using ConnectionPtr = std::shared_ptr<Connection>;

void WakeWriter(Connection& c) {
  if (!c.writer_waiting) return;
  c.writer_waiting = false;
  c.writer_wake.cancel();
}

void Close(Connection& c) {
  if (c.closed) return;
  c.closed = true;
  CloseSocket(c.socket);
  c.writer_wake.cancel();
  c.reader_wake.cancel();
  c.watchdog.cancel();
  h2::SessionConnectionLost(c.session, "connection closed");
  for (auto& [id, waiter] : c.body_waiters) waiter->cancel();
}

// co_spawn starts a coroutine inline when the caller already runs on a pool thread, which is
// the strand's case: deferring makes the handler a job of its own, off the strand (queued on
// this thread first, so a free thread takes it without being woken for it). `handler` is the
// connection's, which outlives the call: the handler's completion holds the connection.
awaitable<Reply> RunHandler(PoolExecutor pool, const Handler* handler, Request request) {
  co_await asio::defer(pool, asio::use_awaitable);
  co_return co_await (*handler)(request);
}

// read_body, on the strand: poll the session until the body is whole or has failed.
awaitable<BodyResult> ReadBodyOnStrand(ConnectionPtr c, std::uint32_t id) {
  for (;;) {
    c->session.now = Clock::now();
    h2::BodyPoll poll = h2::SessionPollBody(c->session, id);
    WakeWriter(*c);  // the poll may have credited the stream's window
    if (poll.state == h2::BodyPoll::State::Done)
      co_return BodyResult(boost::system::in_place_value, std::move(poll.body));
    if (poll.state == h2::BodyPoll::State::Failed)
      co_return BodyResult(boost::system::in_place_error, BodyReadFailure(poll.cause));
    // The handler no longer works: it waits on the peer, from now on. The session keeps the
    // stream's own deadline; the watchdog wakes this waiter through body_events.
    c->last_activity = c->session.now;
    asio::steady_timer waiter(c->strand, Clock::time_point::max());
    c->body_waiters[id] = &waiter;
    co_await waiter.async_wait(AwaitNoThrow);
    c->body_waiters.erase(id);
  }
}

// read_body as the handler calls it, on its worker: the work itself is done on the strand.
awaitable<BodyResult> ReadBody(ConnectionPtr c, std::uint32_t id) {
  BodyResult result =
      co_await asio::co_spawn(c->strand, ReadBodyOnStrand(c, id), asio::use_awaitable);
  // The completion resumes this coroutine inline, inside the strand's job: leave the strand
  // before the handler goes on (and maybe blocks).
  co_await asio::post(c->pool, asio::use_awaitable);
  co_return result;
}

// On the strand: every reply finished so far goes to the session.
void SubmitFinished(const ConnectionPtr& c) {
  {
    std::lock_guard lock(c->finished_mutex);
    c->submitting.swap(c->finished);
  }
  c->session.date = CurrentHttpDate();
  c->session.now = Clock::now();
  for (auto& [id, reply] : c->submitting) {
    --c->running_handlers;
    h2::SessionSubmitReply(c->session, id, std::move(reply));
  }
  c->submitting.clear();
  c->last_activity = c->session.now;
  WakeWriter(*c);
}

// On the handler's worker.
void OnReply(const ConnectionPtr& c, std::uint32_t id, std::exception_ptr error, Reply reply) {
  if (error) FailFastOnEscape("HTTP/2 request handler failed", error);
  bool first;
  {
    std::lock_guard lock(c->finished_mutex);
    first = c->finished.empty();
    c->finished.emplace_back(id, std::move(reply));
  }
  if (first) asio::post(c->strand, [c] { SubmitFinished(c); });
}

// Acts on what the session produced: handlers to start, body readers to wake.
void Dispatch(const ConnectionPtr& c) {
  for (std::uint32_t id : c->session.started) {
    Request request = std::move(c->session.streams.at(id).request);
    ++c->running_handlers;
    // A plain pointer keeps the function small enough to need no allocation; the connection
    // lives as long as the handler, whose completion holds it.
    request.read_body = [raw = c.get(), id] { return ReadBody(raw->shared_from_this(), id); };
    asio::co_spawn(c->pool, RunHandler(c->pool, c->handler.get(), std::move(request)),
                   [c, id](std::exception_ptr error, Reply reply) {
                     OnReply(c, id, error, std::move(reply));
                   });
  }
  c->session.started.clear();
  for (std::uint32_t id : c->session.body_events) {
    auto it = c->body_waiters.find(id);
    if (it != c->body_waiters.end()) it->second->cancel();
  }
  c->session.body_events.clear();
  WakeWriter(*c);
  // After GOAWAY the peer has a little while to read it; the watchdog closes the socket then.
  if (c->session.going_away && c->linger_until == Clock::time_point::max()) {
    c->linger_until = Clock::now() + CloseLingerWithinIdleTimeout();
    c->watchdog.cancel();
  }
}

void Receive(const ConnectionPtr& c, std::string_view bytes) {
  c->last_activity = c->session.now = Clock::now();
  c->session.date = CurrentHttpDate();
  h2::SessionReceive(c->session, bytes);
  Dispatch(c);
}

awaitable<void> ReadLoop(ConnectionPtr c, std::string received) {
  Receive(c, received);
  received.clear();
  received.shrink_to_fit();
  std::unique_ptr<char[]> buffer(new char[ReadSize]);
  std::size_t drained = 0;  // read after GOAWAY
  while (!c->closed) {
    if (c->session.out.size() > h2::MaxPendingOutput && !c->session.going_away) {
      c->reader_wake.expires_at(Clock::time_point::max());
      co_await c->reader_wake.async_wait(AwaitNoThrow);  // the writer drains the output first
      continue;
    }
    auto [ec, size] =
        co_await c->socket.async_read_some(asio::buffer(buffer.get(), ReadSize), AwaitNoThrow);
    if (c->closed) break;
    if (ec) {  // the peer closed or reset the connection: nobody is left to answer
      Close(*c);
      break;
    }
    if (c->session.going_away) {  // draining after GOAWAY, as long as the linger lasts
      drained += size;
      if (drained >= LingerBytes) {
        Close(*c);
        break;
      }
      continue;
    }
    Receive(c, std::string_view(buffer.get(), size));
  }
}

awaitable<void> WriteLoop(ConnectionPtr c) {
  std::string writing;
  while (!c->closed) {
    h2::SessionFillData(c->session, WriteBudget);
    if (c->session.out.empty()) {
      if (c->session.going_away) break;
      c->writer_wake.expires_at(Clock::time_point::max());
      c->writer_waiting = true;
      co_await c->writer_wake.async_wait(AwaitNoThrow);
      c->writer_waiting = false;
      // Let replies already queued on the strand join this write.
      co_await asio::post(c->strand, asio::use_awaitable);
      continue;
    }
    writing.swap(c->session.out);
    c->reader_wake.cancel();
    c->write_deadline = Clock::now() + IdleTimeout();
    auto [ec, size] = co_await asio::async_write(c->socket, asio::buffer(writing), AwaitNoThrow);
    c->write_deadline = Clock::time_point::max();
    writing.clear();
    if (ec) {
      Close(*c);
      break;
    }
  }
  if (c->closed) co_return;
  // GOAWAY is out: stop sending, and let the reader drain the peer until it closes or the
  // linger ends.
  boost::system::error_code ignored;  // a peer that is already gone needs no shutdown
  c->socket.shutdown(asio::ip::tcp::socket::shutdown_send, ignored);
}

// Ends the waits on the peer that run past IdleTimeout() (connection_timeouts.h):
// - a write to the socket: the connection closes, since GOAWAY could not get through either;
// - a stream's wait (its body being read, its reply, a body being dropped): the session resets
//   the stream;
// - silence: nothing from the peer while no handler works ends the connection with GOAWAY. A
//   handler suspended in read_body waits on the peer; it does not work.
// Bodies still waited for then fail with TimedOutCause. Once GOAWAY is sent, the end of the
// linger closes the socket.
// Each deadline is set IdleTimeout() after its wait starts, and the watchdog never sleeps longer
// than that: it wakes in time for deadlines set while it sleeps without being woken for them.
awaitable<void> WatchdogLoop(ConnectionPtr c) {
  while (!c->closed) {
    const auto now = Clock::now();
    if (now >= c->write_deadline) h2::SessionConnectionLost(c->session, TimedOutCause);
    if (now >= c->write_deadline || now >= c->linger_until) {
      Close(*c);
      break;
    }
    auto next = std::min({now + IdleTimeout(), c->write_deadline, c->linger_until});
    if (!c->session.going_away) {
      const bool working = c->running_handlers > c->body_waiters.size();
      const auto idle_at = c->last_activity + IdleTimeout();
      if (!working && now >= idle_at) {
        h2::SessionGoaway(c->session, h2::ErrorCode::NoError, "idle timeout");
        h2::SessionConnectionLost(c->session, TimedOutCause);
        Dispatch(c);
        continue;
      }
      if (!working) next = std::min(next, idle_at);
      c->session.now = now;
      next = std::min(next, h2::SessionEndOverdueStreams(c->session));
      Dispatch(c);  // RST_STREAM to write, body readers to wake
    }
    c->watchdog.expires_at(next);
    co_await c->watchdog.async_wait(AwaitNoThrow);
  }
}

}  // namespace

void ServeHttp2(asio::ip::tcp::socket socket, std::string received, SharedHandler handler) {
  // Sockets are accepted on the worker pool's io_context.
  const auto* pool = socket.get_executor().target<PoolExecutor>();
  if (!pool) FailFast("HTTP/2 connection outside an io_context");
  const PoolExecutor executor = *pool;
  auto c = std::make_shared<Connection>(std::move(socket), executor, std::move(handler));
  // The protocol was chosen on the whole preface, which still leads `received`.
  h2::SessionStart(c->session, true);
  SpawnTask(c->strand, "HTTP/2 connection reader failed", ReadLoop(c, std::move(received)));
  SpawnTask(c->strand, "HTTP/2 connection writer failed", WriteLoop(c));
  SpawnTask(c->strand, "HTTP/2 connection watchdog failed", WatchdogLoop(c));
}

}  // namespace helper::http

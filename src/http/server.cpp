#include "http/server.h"

#include "http/await_no_throw.h"
#include "http/connection_timeouts.h"
#include "http/http1_connection.h"
#include "http/http2_connection.h"
#include "http/http2_frame.h"
#include "http/spawn_task.h"

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>

#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace helper::http {
namespace {

namespace asio = boost::asio;
using asio::ip::tcp;
using h2::ClientPreface;

// Reads no more than it takes to tell the protocol: until a byte differs from the preface, or
// until the whole preface has arrived.
asio::awaitable<void> ChooseProtocol(tcp::socket socket, SharedHandler handler) {
  using namespace asio::experimental::awaitable_operators;
  asio::steady_timer timer(co_await asio::this_coro::executor, IdleTimeout());
  std::string received;
  char chunk[ClientPreface.size()];
  while (received.size() < ClientPreface.size() && ClientPreface.starts_with(received)) {
    auto step = co_await (
        socket.async_read_some(asio::buffer(chunk, ClientPreface.size() - received.size()),
                               AwaitNoThrow) ||
        timer.async_wait(AwaitNoThrow));
    // A peer that sends nothing in time, or leaves, gets no reply: the socket closes here.
    if (step.index() == 1) co_return;
    const auto [error, count] = std::get<0>(step);
    if (error) co_return;
    received.append(chunk, count);
  }
  if (received == ClientPreface)
    ServeHttp2(std::move(socket), std::move(received), std::move(handler));
  else
    ServeHttp1(std::move(socket), std::move(received), std::move(handler));
}

}  // namespace

void ServeConnection(tcp::socket socket, SharedHandler handler) {
  // A strand while the protocol is chosen, so that its timer and its reads never run at the same
  // time; each protocol engine then makes a strand of its own.
  const auto strand = asio::make_strand(socket.get_executor());
  SpawnTask(strand, "HTTP connection failed",
            ChooseProtocol(std::move(socket), std::move(handler)));
}

}  // namespace helper::http

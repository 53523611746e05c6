// The server that the HTTP black-box tests drive, over HTTP/1.1 and HTTP/2 alike:
//
//   http_test_server [port] [workers] [idle-timeout-ms]
//
// Binds 127.0.0.1:port (0 picks a free port), prints "listening on <port>" once it accepts,
// accepts on the main thread and serves every connection on a pool of `workers` threads
// (default: one per processor). Routes:
//   GET /hello      200, text/plain, a fixed 64-byte body
//   POST /echo      200 with the request body; 400 with the read failure's text
//   GET /fields     the method, path, authority and every field, one "name: value" a line
//   GET /block      blocks its worker thread until a POST /release, then "released"
//   POST /release   lets one blocked (or the next) GET /block go
//   GET /blocked    how many GET /block handlers are blocked right now
//   GET /throw      the handler throws ThrownText: the process ends through the fail-fast path
//   GET /pid        the process id, as the system (Windows, under Wine) knows it
//   GET /inheritable  (Windows) whether the newest connection's socket, and the listener's,
//                   would be inherited by a started program
//   anything else   404 "not found"
// GET routes also answer HEAD. It runs until it is killed.

#include "http/connection_timeouts.h"
#include "http/message.h"
#include "http/server.h"
#include "http/worker_pool.h"
#include "platform/fail_fast.h"

#include <boost/asio/awaitable.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>

namespace {

namespace asio = boost::asio;
using asio::ip::tcp;
using helper::http::Reply;
using helper::http::Request;

constexpr std::string_view Hello =
    "hello from the test server, sixty-four bytes of body, exactly!!\n";
static_assert(Hello.size() == 64);

constexpr const char* ThrownText = "thrown on purpose by GET /throw";

// GET /block waits here for a POST /release. A release that comes first is kept for the next
// GET /block, so tests need not order the two.
struct Gate {
  std::mutex mutex;
  std::condition_variable changed;
  unsigned permits = 0;
  unsigned blocked = 0;
};
Gate BlockGate;

#ifdef _WIN32
std::atomic<std::uintptr_t> NewestConnection{0};
std::uintptr_t ListenerSocket = 0;

std::string InheritFlag(std::uintptr_t socket) {
  DWORD flags = 0;
  if (!GetHandleInformation(reinterpret_cast<HANDLE>(socket), &flags))
    return "error " + std::to_string(GetLastError());
  return (flags & HANDLE_FLAG_INHERIT) ? "yes" : "no";
}
#endif

Reply Text(unsigned status, std::string body) {
  return Reply{status, {{"content-type", "text/plain"}}, std::move(body)};
}

std::string Block() {
  std::unique_lock lock(BlockGate.mutex);
  ++BlockGate.blocked;
  // Bounded, so that a test that fails half-way leaves no thread blocked for ever.
  const bool released =
      BlockGate.changed.wait_for(lock, std::chrono::seconds(60),
                                 [] { return BlockGate.permits > 0; });
  --BlockGate.blocked;
  if (!released) return "timed out";
  --BlockGate.permits;
  return "released";
}

asio::awaitable<Reply> Route(Request& request) {
  const bool get = request.method == "GET" || request.method == "HEAD";
  const bool post = request.method == "POST";
  if (get && request.path == "/hello") co_return Text(200, std::string(Hello));
  if (post && request.path == "/echo") {
    helper::http::BodyResult body = co_await request.read_body();
    if (!body) co_return Text(400, body.error().text);
    co_return Reply{200, {{"content-type", "application/octet-stream"}}, std::move(*body)};
  }
  if (get && request.path == "/fields") {
    std::string text = "method: " + request.method + "\npath: " + request.path + "\nhost names:";
    for (const std::string& name : request.host_names) text += " [" + name + "]";
    text += "\n";
    for (const helper::http::Field& field : request.fields)
      text += field.name + ": " + field.value + "\n";
    co_return Text(200, std::move(text));
  }
  if (get && request.path == "/block") co_return Text(200, Block());
  if (post && request.path == "/release") {
    {
      std::lock_guard lock(BlockGate.mutex);
      ++BlockGate.permits;
    }
    BlockGate.changed.notify_all();
    co_return Text(200, "ok");
  }
  if (get && request.path == "/blocked") {
    std::lock_guard lock(BlockGate.mutex);
    co_return Text(200, std::to_string(BlockGate.blocked));
  }
  if (get && request.path == "/throw") throw std::runtime_error(ThrownText);
#ifdef _WIN32
  if (get && request.path == "/pid") co_return Text(200, std::to_string(GetCurrentProcessId()));
#else
  if (get && request.path == "/pid") co_return Text(200, std::to_string(getpid()));
#endif
#ifdef _WIN32
  if (get && request.path == "/inheritable")
    co_return Text(200, "connection: " + InheritFlag(NewestConnection.load()) +
                            "\nlistener: " + InheritFlag(ListenerSocket) + "\n");
#endif
  co_return Text(404, "not found");
}

unsigned Argument(int argc, char** argv, int index, unsigned fallback) {
  return argc > index ? static_cast<unsigned>(std::strtoul(argv[index], nullptr, 10)) : fallback;
}

}  // namespace

int main(int argc, char** argv) {
  // As the service's entry does, first of all.
  helper::InstallFailFastHandlers();
  const auto port = static_cast<unsigned short>(Argument(argc, argv, 1, 0));
  const unsigned workers =
      Argument(argc, argv, 2, std::max(1u, std::thread::hardware_concurrency()));
  if (const unsigned idle_ms = Argument(argc, argv, 3, 0); idle_ms != 0)
    helper::http::SetIdleTimeout(std::chrono::milliseconds(idle_ms));

  asio::io_context accept_context;
  tcp::acceptor acceptor(accept_context,
                         tcp::endpoint(asio::ip::make_address_v4("127.0.0.1"), port));
#ifdef _WIN32
  ListenerSocket = static_cast<SOCKET>(acceptor.native_handle());
#endif
  helper::http::WorkerPool pool;
  helper::http::StartWorkers(pool, workers);
  const auto handler = std::make_shared<const helper::http::Handler>(Route);

#ifdef _WIN32
  _setmode(_fileno(stdout), _O_BINARY);  // "\n" as it is, not "\r\n"
#endif
  std::printf("listening on %u\n", static_cast<unsigned>(acceptor.local_endpoint().port()));
  std::fflush(stdout);

  for (;;) {
    tcp::socket socket(pool.context);
    boost::system::error_code error;
    acceptor.accept(socket, error);
    if (error) {
      // Out of descriptors, say: give the connections in progress a moment to end.
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      continue;
    }
    socket.set_option(tcp::no_delay(true), error);  // best effort, as in the service
#ifdef _WIN32
    // A socket accept returns may be inheritable; the server layer takes only private ones.
    // A connection whose flag cannot be cleared is closed.
    const SOCKET native = socket.native_handle();
    if (!SetHandleInformation(reinterpret_cast<HANDLE>(native), HANDLE_FLAG_INHERIT, 0)) continue;
    NewestConnection = native;
#endif
    helper::http::ServeConnection(std::move(socket), handler);
  }
}

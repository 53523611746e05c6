#include "service/hub/run_hub.h"

#include "http/await_no_throw.h"
#include "http/server.h"
#include "platform/fail_fast.h"
#include "platform/owned_socket.h"
#include "platform/windows_error.h"
#include "service/hub/child/child_slot.h"
#include "service/hub/child/handle_start.h"
#include "service/hub/child/inheritance_gate.h"
#include "service/hub/child/log_buffer.h"
#include "service/hub/expected_digest.h"
#include "service/hub/routes/route_chain.h"
#include "service/hub/routes/start_body.h"
#include "service/hub/winsock_started.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/system/result.hpp>

#include <winsock2.h>

#include <chrono>
#include <memory>
#include <shared_mutex>
#include <string>
#include <utility>

namespace helper {
namespace {

namespace asio = boost::asio;
using asio::ip::tcp;

// The address the control API listens on: 127.0.0.1, port 47890.
constexpr u_long ListenHost = INADDR_LOOPBACK;
constexpr u_short ListenPort = 47890;
constexpr int ListenBacklog = 128;
constexpr auto AcceptPause = std::chrono::seconds(1);

const RouteActions& ServiceActions() {
  static const RouteActions actions{ExpectedDigest, StopChild, CopyLog, ReadStartParams,
                                    HandleStart};
  return actions;
}

void StartWindowsSockets() {
  static const bool started = [] {
    WSADATA data;
    const int error = WSAStartup(MAKEWORD(2, 2), &data);
    if (error != 0) FailFast(WindowsFailureMessage("WSAStartup failed: ", error).View());
    NoteWinsockStarted();
    return true;
  }();
  static_cast<void>(started);
}

// A Windows error code of the listener's set-up.
struct ListenerError {
  DWORD code;
};

// An overlapped IPv4 stream socket that the programs the service starts do not inherit.
boost::system::result<OwnedSocket, ListenerError> CreateListenSocket() {
  OwnedSocket socket(WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0,
                                WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT));
  if (socket.Valid()) return {boost::system::in_place_value, std::move(socket)};
  const int error = WSAGetLastError();
  if (error != WSAEPROTOTYPE && error != WSAEINVAL) return ListenerError{static_cast<DWORD>(error)};
  // Systems that do not know the no-inherit flag refuse it; the flag is cleared afterwards.
  socket = OwnedSocket(WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0,
                                  WSA_FLAG_OVERLAPPED));
  if (!socket.Valid()) return ListenerError{static_cast<DWORD>(WSAGetLastError())};
  if (!SetHandleInformation(reinterpret_cast<HANDLE>(socket.Get()), HANDLE_FLAG_INHERIT, 0)) {
    return ListenerError{GetLastError()};
  }
  return {boost::system::in_place_value, std::move(socket)};
}

// No socket option comes before the bind: the address is not to be shared with anyone.
boost::system::result<void, ListenerError> BindAndListen(SOCKET socket) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(ListenHost);
  address.sin_port = htons(ListenPort);
  if (bind(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      listen(socket, ListenBacklog) != 0) {
    return ListenerError{static_cast<DWORD>(WSAGetLastError())};
  }
  u_long non_blocking = 1;
  if (ioctlsocket(socket, FIONBIO, &non_blocking) != 0) {
    return ListenerError{static_cast<DWORD>(WSAGetLastError())};
  }
  return {};
}

// The listener registered with `executor`. On a failure, the socket (whoever owns it by then:
// its owner here or the acceptor) is closed when this returns the error.
boost::system::result<tcp::acceptor, ListenerError> Listen(const asio::any_io_executor& executor) {
  boost::system::result<OwnedSocket, ListenerError> socket = CreateListenSocket();
  if (!socket) return socket.error();
  if (const auto listening = BindAndListen(socket->Get()); !listening) return listening.error();
  tcp::acceptor acceptor(executor);
  boost::system::error_code error;
  acceptor.assign(tcp::v4(), socket->Get(), error);
  if (error) return ListenerError{static_cast<DWORD>(error.value())};
  socket->Take();  // the acceptor owns it now
  sockaddr_in local{};
  int size = sizeof local;
  if (getsockname(acceptor.native_handle(), reinterpret_cast<sockaddr*>(&local), &size) != 0) {
    return ListenerError{static_cast<DWORD>(WSAGetLastError())};
  }
  return {boost::system::in_place_value, std::move(acceptor)};
}

// The listen address as the failure report names it: "127.0.0.1:47890".
void AppendListenAddress(FailureMessageText& text) {
  for (int shift = 24; shift >= 0; shift -= 8) {
    text.Append(static_cast<unsigned>(ListenHost >> shift & 0xFF));
    text.Append(shift != 0 ? "." : ":");
  }
  text.Append(unsigned{ListenPort});
}

// The listener on `executor`, or the end of the process, its socket already closed.
tcp::acceptor OpenListener(const asio::any_io_executor& executor) {
  StartWindowsSockets();
  boost::system::result<tcp::acceptor, ListenerError> listener = Listen(executor);
  if (!listener) {
    FailureMessageText message;
    message.Append("error binding to ");
    AppendListenAddress(message);
    message.Append(": error creating server listener: ");
    message.Append(FixedWindowsErrorText(listener.error().code).View());
    FailFast(message.View());
  }
  return std::move(*listener);
}

// The peer gave up before its connection was taken: nothing to do but take the next one.
bool IsConnectionError(int code) {
  return code == WSAECONNABORTED || code == WSAECONNRESET || code == WSAECONNREFUSED;
}

struct AcceptError {
  int code;
};

// Takes one pending connection off the non-blocking listener and makes it private to the
// service before any child can be created: a socket accept returns may be inheritable, and a
// child must never hold a client's connection. (An overlapped accept would leave its waiting
// socket inheritable for as long as it waits.)
boost::system::result<OwnedSocket, AcceptError> AcceptPrivately(SOCKET listener) {
  const std::shared_lock gate(InheritanceGate());
  OwnedSocket accepted(accept(listener, nullptr, nullptr));
  if (!accepted.Valid()) return AcceptError{WSAGetLastError()};
  // On a failure the socket closes as this returns, still inside the gate.
  if (!SetHandleInformation(reinterpret_cast<HANDLE>(accepted.Get()), HANDLE_FLAG_INHERIT, 0)) {
    return AcceptError{static_cast<int>(GetLastError())};
  }
  return {boost::system::in_place_value, std::move(accepted)};
}

// The service thread has nothing to do but accept, so it sleeps in select until the listener
// holds a connection, then takes it. (The runtime's own readiness wait never completed for a
// listener under Wine.)
boost::system::result<OwnedSocket, AcceptError> AwaitConnection(SOCKET listener) {
  fd_set readable;
  FD_ZERO(&readable);
  FD_SET(listener, &readable);
  if (select(0, &readable, nullptr, nullptr, nullptr) == SOCKET_ERROR) {
    return AcceptError{WSAGetLastError()};
  }
  return AcceptPrivately(listener);
}

bool HasLocalAddress(tcp::socket& socket) {
  sockaddr_storage local{};
  int size = sizeof local;
  if (getsockname(socket.native_handle(), reinterpret_cast<sockaddr*>(&local), &size) != 0) {
    return false;
  }
  return local.ss_family == AF_INET || local.ss_family == AF_INET6;
}

}  // namespace

asio::awaitable<void> RunHub(asio::io_context& workers) {
  const RouteActions& actions = ServiceActions();
  const http::SharedHandler handler = std::make_shared<const http::Handler>(
      [&actions](http::Request& request) { return HandleControlRequest(actions, request); });
  const asio::any_io_executor executor = co_await asio::this_coro::executor;
  const asio::any_io_executor connections = workers.get_executor();
  tcp::acceptor acceptor = OpenListener(executor);
  asio::steady_timer pause(executor);

  for (;;) {
    auto accepted = AwaitConnection(acceptor.native_handle());
    if (!accepted) {
      const int code = accepted.error().code;
      if (code == WSAEWOULDBLOCK || IsConnectionError(code)) continue;
      // Anything else (no memory for a socket, too many open) may pass: try again later.
      pause.expires_after(AcceptPause);
      co_await pause.async_wait(http::AwaitNoThrow);
      continue;
    }
    tcp::socket socket(connections);
    boost::system::error_code assigned;
    socket.assign(tcp::v4(), accepted->Get(), assigned);
    // The runtime cannot take it: its owner closes it, as if the peer had given up.
    if (assigned) continue;
    accepted->Take();  // the runtime's socket owns it now
    boost::system::error_code ignored;
    // A connection without no-delay still works, only with later replies.
    socket.set_option(tcp::no_delay(true), ignored);
    if (!HasLocalAddress(socket)) {
      socket.close(ignored);
      co_return;
    }
    http::ServeConnection(std::move(socket), handler);
  }
}

}  // namespace helper

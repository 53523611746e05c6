#pragma once
// Entry points of the HTTP layer for one accepted connection.

#include "http/message.h"

#include <boost/asio/ip/tcp.hpp>

#include <chrono>
#include <string>

namespace helper::http {

// Serves one accepted connection: HTTP/2 when it opens with the HTTP/2 connection preface,
// HTTP/1.1 otherwise. Starts a task on the socket's executor (the worker pool) and returns at
// once; the task owns the socket until the connection ends. On Windows it first makes the
// socket not inheritable, so that no started program receives a client's connection.
void ServeConnection(boost::asio::ip::tcp::socket socket, SharedHandler handler);

// The two protocol engines. `received` holds the bytes already read from the socket while the
// protocol was being chosen; they are served before anything else is read. For HTTP/2 they are
// the whole client preface.
void ServeHttp1(boost::asio::ip::tcp::socket socket, std::string received, SharedHandler handler);
void ServeHttp2(boost::asio::ip::tcp::socket socket, std::string received, SharedHandler handler);

// How long a connection may wait on its peer for one step: the first bytes, a request head, a
// request body, the write of a reply. A connection whose step runs past it is closed. 60 s
// unless changed; test programs shorten it. Time spent in a handler does not count.
std::chrono::steady_clock::duration IdleTimeout();

// How long a connection that is closing goes on reading what its peer still sends, so that the
// peer reads the last reply (or GOAWAY) before the socket closes.
inline constexpr auto CloseLinger = std::chrono::seconds(2);
void SetIdleTimeout(std::chrono::steady_clock::duration timeout);

}  // namespace helper::http

#pragma once
// Entry point of the HTTP layer for one accepted connection.

#include "http/message.h"

#include <boost/asio/ip/tcp.hpp>

namespace helper::http {

// Serves one accepted connection: HTTP/2 when it opens with the HTTP/2 connection preface,
// HTTP/1.1 otherwise. Starts a task on the socket's executor (the worker pool) and returns at
// once; the task owns the socket until the connection ends. On Windows it first makes the
// socket not inheritable, so that no started program receives a client's connection.
void ServeConnection(boost::asio::ip::tcp::socket socket, SharedHandler handler);

}  // namespace helper::http

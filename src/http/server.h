#pragma once
// Entry point of the HTTP layer for one accepted connection.

#include "http/message.h"

#include <boost/asio/ip/tcp.hpp>

namespace helper::http {

// Serves one accepted connection: HTTP/2 when it opens with the HTTP/2 connection preface,
// HTTP/1.1 otherwise. Starts a task on the socket's executor (the worker pool) and returns at
// once; the task owns the socket until the connection ends. On Windows the socket must already
// be private (not inheritable): only the code that accepts it can clear the flag before a
// program the process starts could receive a client's connection.
void ServeConnection(boost::asio::ip::tcp::socket socket, SharedHandler handler);

}  // namespace helper::http

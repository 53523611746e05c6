#pragma once
// The HTTP/2 protocol engine, which ServeConnection hands a connection that opened with the
// HTTP/2 preface.

#include "http/message.h"

#include <boost/asio/ip/tcp.hpp>

#include <string>

namespace helper::http {

// Serves HTTP/2 on `socket`. `received` holds the bytes already read while the protocol was
// being chosen, the whole client preface; they are served before anything else is read.
void ServeHttp2(boost::asio::ip::tcp::socket socket, std::string received, SharedHandler handler);

}  // namespace helper::http

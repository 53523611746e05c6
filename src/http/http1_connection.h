#pragma once
// The HTTP/1.1 protocol engine, which ServeConnection hands a connection that did not open with
// the HTTP/2 preface.

#include "http/message.h"

#include <boost/asio/ip/tcp.hpp>

#include <string>

namespace helper::http {

// Serves HTTP/1.1 on `socket`. `received` holds the bytes already read while the protocol was
// being chosen; they are served before anything else is read.
void ServeHttp1(boost::asio::ip::tcp::socket socket, std::string received, SharedHandler handler);

}  // namespace helper::http

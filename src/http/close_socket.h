#pragma once
// Closing a connection's socket from outside the operation that waits on it.

#include <boost/asio/ip/tcp.hpp>

namespace helper::http {

// Closes `socket`; its pending operations end with operation_aborted. They are cancelled first:
// under Wine the close alone leaves a write that the peer does not take pending, and the socket
// open, until the peer reads.
inline void CloseSocket(boost::asio::ip::tcp::socket& socket) {
  boost::system::error_code ignored;  // nothing to do about a socket that will not close
  socket.cancel(ignored);
  socket.close(ignored);
}

}  // namespace helper::http

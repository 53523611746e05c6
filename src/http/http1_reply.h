#pragma once
// The head of an HTTP/1.1 reply: status line, the handler's fields, then the fields the layer
// owns ("content-length", "date" and, when it matters, "connection").

#include "http/message.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace helper::http {

enum class ConnectionField {
  None,       // HTTP/1.1 persistent connection: nothing to say
  KeepAlive,  // an HTTP/1.0 client that asked to keep the connection
  Close,      // the connection ends after this reply
};

// The head for `reply` whose body is `content_length` bytes (also for a reply to HEAD, whose
// body is left out). The handler's own "content-length", "transfer-encoding", "date" and
// "connection" fields are dropped: the layer alone decides how the message is framed.
std::string FormatReplyHead(const Reply& reply, std::size_t content_length, std::string_view date,
                            ConnectionField connection);

// The interim reply that tells a client waiting on "Expect: 100-continue" to send its body.
inline constexpr std::string_view ContinueReply = "HTTP/1.1 100 Continue\r\n\r\n";

}  // namespace helper::http

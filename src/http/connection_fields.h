#pragma once
// The header fields that describe one HTTP/1.1 connection rather than the message (RFC 9113
// 8.2.2). HTTP/2 carries none of them: a request with one is malformed, and a handler's reply
// goes out without them.

#include <string_view>

namespace helper::http {

// `name` in lower case, as HTTP/2 carries it. "te" is left out: an HTTP/2 request may carry it
// with the value "trailers", a rule of its own.
inline bool IsConnectionSpecificField(std::string_view name) {
  return name == "connection" || name == "proxy-connection" || name == "keep-alive" ||
         name == "transfer-encoding" || name == "upgrade";
}

}  // namespace helper::http

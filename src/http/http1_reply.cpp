#include "http/http1_reply.h"

#include <boost/beast/core/string.hpp>
#include <boost/beast/http/status.hpp>

#include <array>

namespace helper::http {
namespace {

// The fields the layer owns: the two it adds to every reply, and of the connection-specific
// fields (connection_fields.h) only the two that frame the message and manage the connection.
// HTTP/2 drops all of those; here "keep-alive", "proxy-connection" and "upgrade" still mean
// something on the connection and stay the handler's to send.
bool IsLayerField(std::string_view name) {
  static constexpr std::array<std::string_view, 4> Owned = {"content-length", "transfer-encoding",
                                                             "date", "connection"};
  for (std::string_view owned : Owned)
    if (boost::beast::iequals(name, owned)) return true;  // ASCII only: no locale per call
  return false;
}

std::string_view ReasonPhrase(unsigned status) {
  namespace beast_http = boost::beast::http;
  const beast_http::status known = beast_http::int_to_status(status);
  // An unlisted status goes out with an empty reason phrase, which RFC 9112 4 allows.
  if (known == beast_http::status::unknown) return {};
  const auto reason = beast_http::obsolete_reason(known);
  return std::string_view(reason.data(), reason.size());
}

}  // namespace

std::string FormatReplyHead(const Reply& reply, std::size_t content_length, std::string_view date,
                            ConnectionField connection) {
  std::string head;
  head.reserve(128 + reply.fields.size() * 48);
  head += "HTTP/1.1 ";
  head += std::to_string(reply.status);
  head += ' ';
  head += ReasonPhrase(reply.status);
  head += "\r\n";
  for (const Field& field : reply.fields) {
    if (IsLayerField(field.name)) continue;
    head += field.name;
    head += ": ";
    head += field.value;
    head += "\r\n";
  }
  head += "content-length: ";
  head += std::to_string(content_length);
  head += "\r\ndate: ";
  head += date;
  head += "\r\n";
  if (connection == ConnectionField::KeepAlive) head += "connection: keep-alive\r\n";
  if (connection == ConnectionField::Close) head += "connection: close\r\n";
  head += "\r\n";
  return head;
}

}  // namespace helper::http

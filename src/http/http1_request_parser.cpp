/*
 * Beast's basic_parser calls these hooks as it parses one request, filling the public members. The
 * request line gives method, path, version and maybe a host name. Each field is copied in arrival
 * order after the count and Host checks. Body bytes go to *body, or are dropped while body is
 * null.
 */
#include "http/http1_request_parser.h"

#include "http/request_target.h"

#include <boost/beast/core/string.hpp>
#include <boost/beast/http/error.hpp>

#include <utility>

namespace helper::http {

namespace wire = boost::beast::http;

Http1RequestParser::Http1RequestParser() {
  header_limit(HeadLimit);
  body_limit(BodyLimit);
}

void Http1RequestParser::on_request_impl(wire::verb, string_view method, string_view target,
                                         int request_version, error_code&) {
  request.method = std::string(method);
  request.fields.reserve(8);  // most heads have fewer: one allocation instead of a few
  const RequestTarget parts = SplitRequestTarget(std::string_view(method.data(), method.size()),
                                                 std::string_view(target.data(), target.size()));
  request.path = std::string(parts.path);
  // The target's authority comes before the Host value, since on_field_impl runs later and appends
  // after it.
  if (parts.has_authority) request.host_names.emplace_back(parts.authority);
  version = request_version;
}

void Http1RequestParser::on_field_impl(wire::field name, string_view name_string,
                                       string_view value, error_code& error) {
  // The check comes before the push, so FieldLimit fields are kept and the next one fails.
  if (request.fields.size() == FieldLimit) {
    too_many_fields = true;
    error = wire::error::header_limit;
    return;
  }
  if (name == wire::field::host) {
    // std::exchange returns the old flag, so the first Host passes and any later one is refused.
    if (std::exchange(has_host_, true)) {
      repeated_host = true;
      error = wire::error::bad_field;
      return;
    }
    request.host_names.emplace_back(value);
  }
  request.fields.push_back(Field{std::string(name_string), std::string(value)});
  if (name == wire::field::transfer_encoding) has_transfer_encoding_ = true;
  // Only an exact, case-insensitive "100-continue" counts.
  if (name == wire::field::expect && boost::beast::iequals(value, "100-continue"))
    expects_continue = true;
}

void Http1RequestParser::on_header_impl(error_code& error) {
  // A request body whose last transfer coding is not chunked has no knowable end
  // (RFC 9112 6.3); Beast would take it for an empty body.
  if (has_transfer_encoding_ && !chunked()) error = wire::error::bad_transfer_encoding;
}

void Http1RequestParser::on_body_init_impl(const boost::optional<std::uint64_t>& content_length,
                                           error_code&) {
  // The parser has already refused a length above BodyLimit.
  if (body != nullptr && content_length) body->reserve(static_cast<std::size_t>(*content_length));
}

std::size_t Http1RequestParser::on_body_impl(string_view data, error_code&) {
  // Reporting every byte as consumed lets a null body drain the request without stalling the
  // parser.
  if (body != nullptr) body->append(data.data(), data.size());
  return data.size();
}

std::size_t Http1RequestParser::on_chunk_body_impl(std::uint64_t, string_view data, error_code&) {
  if (body != nullptr) body->append(data.data(), data.size());
  return data.size();
}

}  // namespace helper::http

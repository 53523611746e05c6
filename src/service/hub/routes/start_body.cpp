#include "service/hub/routes/start_body.h"

#include <boost/algorithm/string/predicate.hpp>

#include <utility>

namespace helper {

namespace {

// RFC 7230 tchar.
bool IsTokenChar(char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

// The text after the ";" that ends the subtype: name=value pairs split by ";", spaces allowed
// only right after a ";", values a token or a quoted string, an empty value only at the end.
bool IsParameterList(std::string_view text) {
  std::size_t i = 0;
  const std::size_t n = text.size();
  while (i < n) {
    if (text[i] == ' ') {
      ++i;
      continue;
    }
    const std::size_t name = i;
    while (i < n && IsTokenChar(text[i])) ++i;
    if (i == n || text[i] != '=' || i == name) return false;
    ++i;

    if (i < n && text[i] == '"') {
      // A quote right after the opening one is content; a backslash escapes nothing.
      const std::size_t content = ++i;
      for (;; ++i) {
        if (i == n) return false;
        if (text[i] == '"' && i > content) break;
        if (text[i] < 0x20 || text[i] > 0x7E) return false;
      }
      ++i;
      while (i < n && text[i] == ' ') ++i;
    } else {
      const std::size_t value = i;
      while (i < n && IsTokenChar(text[i])) ++i;
      if (i == value && i < n) return false;
    }
    if (i == n) return true;
    if (text[i] != ';') return false;
    ++i;
  }
  return true;
}

}  // namespace

Rejection ContentTypeRejected() {
  return {415, "The request's content-type is not supported"};
}

Rejection BodyReadRejected(std::string_view cause) {
  return {400, "Request body read error: " + std::string(cause)};
}

Rejection BodyDecodeRejected(const StartParamsError& error) {
  return {400, "Request body deserialize error: " + ErrorText(error)};
}

bool IsJsonContentType(std::string_view value) {
  for (const char c : value) {
    if ((c < 0x20 || c > 0x7E) && c != '\t') return false;
  }
  const std::size_t n = value.size();

  std::size_t i = 0;
  while (i < n && IsTokenChar(value[i])) ++i;
  if (i == 0 || i == n || value[i] != '/') return false;
  const std::string_view type = value.substr(0, i);

  // The subtype ends at the end or at a ";" that is not its first character; the last "+"
  // after its first character starts the suffix.
  const std::size_t subtype_begin = ++i;
  std::size_t suffix = std::string_view::npos;
  for (; i < n; ++i) {
    const char c = value[i];
    if (i > subtype_begin && c == ';') break;
    if (!IsTokenChar(c)) return false;
    if (i > subtype_begin && c == '+') suffix = i;
  }
  const std::size_t subtype_end = suffix != std::string_view::npos ? suffix : i;
  const std::string_view subtype = value.substr(subtype_begin, subtype_end - subtype_begin);

  if (i < n && !IsParameterList(value.substr(i + 1))) return false;
  return boost::algorithm::iequals(type, "application") &&
         boost::algorithm::iequals(subtype, "json");
}

boost::asio::awaitable<boost::system::result<StartParams, Rejection>> ReadStartParams(
    http::Request& request) {
  // Only the first Content-Type counts; without one the body is taken to be JSON.
  for (const http::Field& field : request.fields) {
    if (boost::algorithm::iequals(field.name, "content-type")) {
      if (!IsJsonContentType(field.value)) co_return ContentTypeRejected();
      break;
    }
  }

  http::BodyResult body = co_await request.read_body();
  if (!body) co_return BodyReadRejected(body.error().text);

  auto params = DecodeStartParams(*body);
  if (!params) co_return BodyDecodeRejected(params.error());
  co_return std::move(*params);
}

}  // namespace helper

// Arbitrary bytes into the HTTP/1.1 request parser, whole and cut in two at an offset the input
// chooses, as a socket may deliver them: no crash, and a head that parses keeps the promises
// the Request makes and reads the same whichever way it arrived.

#include "http/http1_request_parser.h"

#include <boost/asio/buffer.hpp>
#include <boost/beast/core/string.hpp>
#include <boost/beast/http/error.hpp>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace {

using helper::http::Http1RequestParser;
namespace wire = boost::beast::http;

struct Outcome {
  boost::system::error_code error;  // need_more when the input ended first
  std::string body;
};

// Feeds `input` in two pieces, the first `cut` bytes long, keeping unused bytes for the next
// put as the HTTP/1.1 connection does; each piece is copied so that a view kept past its piece is caught.
Outcome Feed(Http1RequestParser& parser, std::string_view input, std::size_t cut) {
  Outcome outcome;
  parser.body = &outcome.body;
  std::string pending;
  for (std::string_view piece : {input.substr(0, cut), input.substr(cut)}) {
    pending.append(piece);
    // Never an empty put, as the connection never makes one: Beast does pointer arithmetic on
    // the null data of an empty buffer, which the sanitizer reports.
    while (!pending.empty()) {  // a piece may hold the end of the head and some of the body
      boost::system::error_code error;
      const std::size_t used = parser.put(boost::asio::buffer(pending), error);
      if (used > pending.size()) __builtin_trap();
      pending.erase(0, used);
      if (error == wire::error::need_more) break;
      if (error) {
        outcome.error = error;
        return outcome;
      }
      if (parser.is_done()) return outcome;
      if (used == 0) break;
    }
  }
  outcome.error = wire::error::need_more;
  return outcome;
}

bool IsAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool IsSchemeChar(char c) {
  return IsAlpha(c) || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

// The promises of Request::path and host_names, checked against the target on the request
// line and the fields.
void CheckHead(const Http1RequestParser& parser, std::string_view input) {
  const helper::http::Request& request = parser.request;
  if (request.fields.size() > helper::http::FieldLimit) __builtin_trap();
  if (parser.version != 10 && parser.version != 11) __builtin_trap();
  if (request.method.empty() || !input.starts_with(request.method + ' ')) __builtin_trap();
  std::string_view target = input.substr(request.method.size() + 1);
  target = target.substr(0, target.find(' '));
  const std::string& path = request.path;
  if (path.empty() || path.find('?') != std::string::npos) __builtin_trap();  // "#" may stay
  const std::size_t scheme = target.find("://");
  bool absolute = scheme != std::string_view::npos && scheme > 0 && IsAlpha(target[0]);
  for (std::size_t i = 0; absolute && i < scheme; ++i) absolute = IsSchemeChar(target[i]);
  if (absolute) {
    // By its path alone: what follows the authority, which ends at the first '/', '?' or '#'
    // ("/" when nothing follows it but a query).
    if ((path.front() != '/' && path.front() != '#') ||
        (path != "/" && target.substr(scheme + 3).find(path) == std::string_view::npos))
      __builtin_trap();
  } else if (!target.starts_with(path) && path != "/") {
    __builtin_trap();
  }
  if (absolute && request.host_names.empty()) __builtin_trap();
  // CONNECT's target is in authority form: all of it names the host, and the path is "/".
  if (request.method == "CONNECT" &&
      (path != "/" || request.host_names.empty() || request.host_names.front() != target))
    __builtin_trap();
  // A second Host field stops the parse.
  std::size_t hosts = 0;
  for (const helper::http::Field& field : request.fields)
    hosts += boost::beast::iequals(field.name, "host") ? 1 : 0;
  if (hosts > 1) __builtin_trap();
}

bool SameHead(const Http1RequestParser& a, const Http1RequestParser& b) {
  if (a.request.method != b.request.method || a.request.path != b.request.path ||
      a.request.host_names != b.request.host_names || a.version != b.version ||
      a.expects_continue != b.expects_continue ||
      a.request.fields.size() != b.request.fields.size())
    return false;
  for (std::size_t i = 0; i < a.request.fields.size(); ++i) {
    if (a.request.fields[i].name != b.request.fields[i].name ||
        a.request.fields[i].value != b.request.fields[i].value)
      return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::string_view input(reinterpret_cast<const char*>(data) + 2, size - 2);
  const std::size_t cut = (std::size_t{data[0]} << 8 | data[1]) % (input.size() + 1);

  Http1RequestParser whole;
  const Outcome first = Feed(whole, input, input.size());
  Http1RequestParser split;
  const Outcome second = Feed(split, input, cut);

  for (const auto* parser : {&whole, &split}) {
    if (parser->too_many_fields && parser->request.fields.size() != helper::http::FieldLimit)
      __builtin_trap();
    if (parser->is_header_done()) CheckHead(*parser, input);
  }
  for (const auto* outcome : {&first, &second}) {
    if (outcome->body.size() > helper::http::BodyLimit) __builtin_trap();
  }
  // A complete message reads the same however its bytes were cut.
  if (!first.error && !second.error &&
      (!SameHead(whole, split) || first.body != second.body))
    __builtin_trap();
  return 0;
}

#include "http/http2_request.h"

#include "http/connection_fields.h"
#include "http/request_target.h"

#include <string_view>
#include <utility>

namespace helper::http::h2 {
namespace {

// 8.2.1: no upper case, controls, space, DEL or bytes above 0x7e in a name; `start` skips the
// colon of a pseudo-header.
bool ValidName(std::string_view name, std::size_t start) {
  if (name.size() <= start) return false;
  for (std::size_t i = start; i < name.size(); ++i) {
    const auto c = static_cast<unsigned char>(name[i]);
    if (c <= 0x20 || c >= 0x7f || (c >= 'A' && c <= 'Z') || c == ':') return false;
  }
  return true;
}

// 8.2.1: no NUL, CR or LF anywhere, no white space at either end.
bool ValidValue(std::string_view value) {
  if (value.find_first_of(std::string_view("\0\r\n", 3)) != std::string_view::npos) return false;
  auto blank = [](char c) { return c == ' ' || c == '\t'; };
  return value.empty() || (!blank(value.front()) && !blank(value.back()));
}

std::optional<std::uint64_t> ParseLength(std::string_view text) {
  if (text.empty() || text.size() > 18) return std::nullopt;  // 18 digits cannot overflow
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return value;
}

const char* CheckRegular(const Field& field) {
  if (!ValidName(field.name, 0)) return "invalid header field name";
  if (!ValidValue(field.value)) return "invalid header field value";
  if (IsConnectionSpecificField(field.name)) return "connection-specific header field";
  if (field.name == "te" && field.value != "trailers") return "TE other than trailers";
  return nullptr;
}

}  // namespace

boost::system::result<RequestHead, const char*> MakeRequestHead(std::vector<Field> fields) {
  RequestHead head;
  Request& request = head.request;
  std::optional<std::string> method, scheme, path, authority;
  std::size_t first_regular = fields.size();
  for (std::size_t i = 0; i < fields.size(); ++i) {
    Field& field = fields[i];
    if (field.name.empty() || field.name[0] != ':') {
      first_regular = i;
      break;
    }
    std::optional<std::string>* slot = nullptr;
    if (field.name == ":method") slot = &method;
    else if (field.name == ":scheme") slot = &scheme;
    else if (field.name == ":path") slot = &path;
    else if (field.name == ":authority") slot = &authority;
    else return "unknown pseudo-header field";
    if (*slot) return "repeated pseudo-header field";
    if (!ValidValue(field.value)) return "invalid header field value";
    *slot = std::move(field.value);
  }
  if (!method || method->empty()) return "missing :method";
  if (*method == "CONNECT") {
    if (scheme || path) return ":scheme or :path in CONNECT";
    if (!authority) return "missing :authority in CONNECT";
  } else {
    if (!scheme || scheme->empty()) return "missing :scheme";
    if (!path || path->empty()) return "missing :path";
  }

  request.method = std::move(*method);
  // By the same rules as an HTTP/1.1 target. CONNECT names no :path: its :authority is what
  // HTTP/1.1 sends as an authority-form target, so that the request has the same path and host
  // name either way.
  const bool authority_is_target = !path;
  const RequestTarget target =
      SplitRequestTarget(request.method, authority_is_target ? *authority : *path);
  request.path = std::string(target.path);
  if (target.has_authority) request.host_names.emplace_back(target.authority);
  // Otherwise :authority stands for the Host field of HTTP/1.1: a host name, and a field in the
  // count, though no Host field of its own (request_limits.h).
  std::size_t field_count = 0;
  if (authority && !authority_is_target) {
    request.host_names.push_back(std::move(*authority));
    field_count = 1;
  }

  bool has_host = false;
  for (std::size_t i = first_regular; i < fields.size(); ++i) {
    const Field& field = fields[i];
    if (!field.name.empty() && field.name[0] == ':') return "pseudo-header field after a regular one";
    if (const char* reason = CheckRegular(field)) return reason;
    if (field.name == "content-length") {
      const auto length = ParseLength(field.value);
      if (!length || (head.content_length && *head.content_length != *length))
        return "invalid content-length";
      head.content_length = length;
    }
    // The first field that breaks a rule decides, as HTTP/1.1's parser stops at it.
    if (head.refusal) continue;
    if (++field_count > FieldLimit) {
      head.refusal = TooManyFields();
    } else if (field.name == "host") {
      if (std::exchange(has_host, true)) head.refusal = RepeatedHost();
      else request.host_names.push_back(field.value);
    }
  }

  // The decoded list itself becomes the request's, without its pseudo-headers.
  fields.erase(fields.begin(), fields.begin() + static_cast<std::ptrdiff_t>(first_regular));
  request.fields = std::move(fields);
  return head;
}

const char* CheckTrailers(const std::vector<Field>& fields) {
  for (const Field& field : fields) {
    if (!field.name.empty() && field.name[0] == ':') return "pseudo-header field in trailers";
    if (const char* reason = CheckRegular(field)) return reason;
  }
  return nullptr;
}

}  // namespace helper::http::h2

#include "http/request_target.h"

#include <algorithm>

namespace helper::http {
namespace {

bool IsAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool IsSchemeChar(char c) {
  return IsAlpha(c) || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

// The length of a leading "scheme://" (RFC 3986 3.1), or 0 when there is none.
std::size_t SchemePrefixLength(std::string_view target) {
  if (target.empty() || !IsAlpha(target.front())) return 0;
  std::size_t i = 1;
  while (i < target.size() && IsSchemeChar(target[i])) ++i;
  return target.substr(i).starts_with("://") ? i + 3 : 0;
}

// A request target has no fragment (RFC 9112 3.2): a "#" is an ordinary byte of the path.
std::string_view PathOf(std::string_view rest) {
  std::string_view path = rest.substr(0, rest.find('?'));
  return path.empty() ? std::string_view("/") : path;
}

}  // namespace

RequestTarget SplitRequestTarget(std::string_view method, std::string_view target) {
  // Only CONNECT takes the authority form (RFC 9112 3.2.3), whatever its target looks like.
  if (method == "CONNECT") return RequestTarget{PathOf({}), target, true};
  const std::size_t prefix = SchemePrefixLength(target);
  if (prefix == 0) return RequestTarget{PathOf(target), {}, false};
  std::string_view rest = target.substr(prefix);
  const std::size_t authority_end = std::min(rest.find_first_of("/?#"), rest.size());
  std::string_view authority = rest.substr(0, authority_end);
  // User information ("user@") is no part of the host a request names.
  if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos)
    authority.remove_prefix(at + 1);
  return RequestTarget{PathOf(rest.substr(authority_end)), authority, true};
}

}  // namespace helper::http

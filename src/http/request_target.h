#pragma once
// The parts of a request target that reach the application: its path and, for the absolute
// form, its authority (RFC 9112 3.2). Both protocols take a request's path, and an absolute
// form's authority, from here: HTTP/1.1 from its request target, HTTP/2 from :path.

#include <string_view>

namespace helper::http {

struct RequestTarget {
  std::string_view path;       // up to the query, "#" included; "/" when empty
  std::string_view authority;  // absolute form only, without user information
  bool has_authority = false;  // true exactly for the absolute form
};

// Views into `target` (or a static "/"). An absolute-form target ("scheme://authority/path")
// counts by its path alone; every other target is a path, whatever its first byte.
RequestTarget SplitRequestTarget(std::string_view target);

}  // namespace helper::http

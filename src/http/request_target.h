#pragma once
// The parts of a request target that reach the application: its path and, for the absolute and
// authority forms, its authority (RFC 9112 3.2). Both protocols take a request's path, and the
// authority its target names, from here: HTTP/1.1 from its request target, HTTP/2 from :path,
// or for CONNECT, which has no :path, from :authority.

#include <string_view>

namespace helper::http {

struct RequestTarget {
  std::string_view path;       // up to the query, "#" included; "/" when empty
  std::string_view authority;  // absolute form without user information, or authority form
  bool has_authority = false;  // true exactly for the absolute and authority forms
};

// Views into `target` (or a static "/"). A CONNECT target is in authority form: the whole of it
// is the authority, and the path is "/". Any other method's absolute-form target
// ("scheme://authority/path") counts by its path alone; every other target is a path, whatever
// its first byte.
RequestTarget SplitRequestTarget(std::string_view method, std::string_view target);

}  // namespace helper::http

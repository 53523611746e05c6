#pragma once
// What a route gives when it does not take a request.

#include <string>

namespace helper {

struct Rejection {
  unsigned status;   // 404 (its text is never sent), 405, or the start body's 400 or 415
  std::string text;  // reply body
};

}  // namespace helper

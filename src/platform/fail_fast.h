#pragma once
// The end of the process after a failure that cannot be handled.

#include <source_location>
#include <string_view>

namespace helper {

// Writes one failure report (thread name where there is one, source location, message) to
// standard error and ends the process at once through the system's fail-fast request.
[[noreturn]] void FailFast(std::string_view message,
                           std::source_location where = std::source_location::current());

}  // namespace helper

#include "platform/fail_fast.h"

#include "platform/standard_error.h"

#include <cstdlib>

namespace helper {

// The host's stand-in for the fail-fast request: the same report, then an abort, which runs no
// handler of the program's own (atexit, static destructors) either.
void FailFast(std::string_view message, SourceLocation where) noexcept {
  try {
    WriteStandardError(FailureReport({}, message, where));
  } catch (...) {
    // No memory left for the report: the message alone, as it is.
    WriteStandardError(message);
  }
  std::abort();
}

}  // namespace helper

#include "platform/fail_fast_request.h"

#include <cstdlib>

#include <unistd.h>

namespace helper {

std::uint64_t ThisThreadId() noexcept { return static_cast<std::uint64_t>(gettid()); }

// The host's stand-in for the fail-fast request: an abort, which runs no handler of the
// program's own (atexit, static destructors) either.
void RequestFailFast() noexcept { std::abort(); }

}  // namespace helper

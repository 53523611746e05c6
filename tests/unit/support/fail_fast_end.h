#pragma once
// How a process that took the fail-fast path looks to its parent, for the death tests.

#include <gtest/gtest.h>

#include <csignal>

namespace helper {

// The fail-fast request's status (STATUS_FAIL_FAST_EXCEPTION; Wine gives the same), natively the
// abort's signal.
inline bool EndedThroughFailFast(int status) {
#ifdef _WIN32
  return static_cast<unsigned>(status) == 0xC0000602u;
#else
  return testing::KilledBySignal(SIGABRT)(status);
#endif
}

}  // namespace helper

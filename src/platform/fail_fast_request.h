#pragma once
// The system's side of a fail-fast end, with one back-end per platform (fail_fast_win.cpp,
// fail_fast_native.cpp). FailFast is their one caller; neither allocates.

#include <cstdint>

namespace helper {

// The calling thread's identity as the system numbers threads; never 0.
std::uint64_t ThisThreadId() noexcept;

// Ends the process at once: no handler, no unwinding, no clean-up.
[[noreturn]] void RequestFailFast() noexcept;

}  // namespace helper

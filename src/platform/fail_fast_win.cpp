#include "platform/fail_fast_request.h"

#include <windows.h>

namespace helper {
namespace {

// What the process ends with should the fail-fast request ever return.
constexpr UINT FailFastExitCode = 0xC0000602;  // STATUS_FAIL_FAST_EXCEPTION

}  // namespace

std::uint64_t ThisThreadId() noexcept { return GetCurrentThreadId(); }

void RequestFailFast() noexcept {
  RaiseFailFastException(nullptr, nullptr, 0);
  TerminateProcess(GetCurrentProcess(), FailFastExitCode);
  for (;;) Sleep(INFINITE);
}

}  // namespace helper

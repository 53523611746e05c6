#include "platform/fail_fast.h"

#include "platform/standard_error.h"
#include "platform/wide_text.h"

#include <windows.h>

#include <string>

namespace helper {
namespace {

// What the process ends with should the fail-fast request ever return.
constexpr UINT FailFastExitCode = 0xC0000602;  // STATUS_FAIL_FAST_EXCEPTION

// Looked up at run time: the toolchain's headers do not declare it.
using GetThreadDescriptionFunction = HRESULT(WINAPI*)(HANDLE, PWSTR*);

// The calling thread's name as UTF-8, or empty when it has none.
std::string ThreadName() {
  const HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
  if (kernel == nullptr) return {};
  const auto get_description = reinterpret_cast<GetThreadDescriptionFunction>(
      reinterpret_cast<void*>(GetProcAddress(kernel, "GetThreadDescription")));
  if (get_description == nullptr) return {};
  PWSTR description = nullptr;
  if (FAILED(get_description(GetCurrentThread(), &description)) || description == nullptr) {
    return {};
  }
  std::string name = Utf8FromWide(description);
  LocalFree(description);
  return name;
}

}  // namespace

void FailFast(std::string_view message, SourceLocation where) noexcept {
  try {
    WriteStandardError(FailureReport(ThreadName(), message, where));
  } catch (...) {
    // No memory left for the report: the message alone, as it is.
    WriteStandardError(message);
  }
  // Ends the process at once: no handler, no unwinding, no clean-up.
  RaiseFailFastException(nullptr, nullptr, 0);
  TerminateProcess(GetCurrentProcess(), FailFastExitCode);
  for (;;) Sleep(INFINITE);
}

}  // namespace helper

#pragma once
// Windows error texts, standard error, and the failure that ends the process. Windows only.

#include <windows.h>

#include <source_location>
#include <string>
#include <string_view>

namespace helper {

// The system's message for `code` (FormatMessageW, trailing white space removed; codes with bit
// 0x10000000 looked up among ntdll's messages), or one of the fallback texts, as UTF-8.
std::string WindowsMessage(DWORD code);

// WindowsMessage(code), then " (os error ", code, ")".
std::string WindowsErrorText(DWORD code);

// Writes `text` to standard error: UTF-16 to a console, UTF-8 bytes to a file or pipe.
// A missing handle or a failed write loses the text and changes nothing else.
void WriteStandardError(std::string_view text);

// Writes one failure report (thread name where there is one, source location, message) to
// standard error and ends the process at once through the system's fail-fast request.
[[noreturn]] void FailFast(std::string_view message,
                           std::source_location where = std::source_location::current());

}  // namespace helper

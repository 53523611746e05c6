#pragma once
// Windows error codes as text. Windows only.

#include <windows.h>

#include <string>

namespace helper {

// The system's message for `code` (FormatMessageW, trailing white space removed; codes with bit
// 0x10000000 looked up among ntdll's messages), or one of the fallback texts, as UTF-8.
std::string WindowsMessage(DWORD code);

// WindowsMessage(code), then " (os error ", code, ")".
std::string WindowsErrorText(DWORD code);

}  // namespace helper

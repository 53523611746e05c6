#pragma once
// Windows error codes as text. Windows only.

#include "platform/fail_fast.h"
#include "platform/fixed_text.h"

#include <windows.h>

#include <string>
#include <string_view>

namespace helper {

// The most UTF-16 units of a system message that are read.
inline constexpr DWORD WindowsMessageUnits = 2048;

// Room for the text of any code: a message of WindowsMessageUnits units as UTF-8 (at most three
// bytes each), or a fallback text, and the code after it.
using WindowsErrorFixedText = FixedText<3 * WindowsMessageUnits + 64>;

// The system's message for `code` (FormatMessageW, trailing white space removed; codes with bit
// 0x10000000 looked up among ntdll's messages), or one of the fallback texts, as UTF-8.
std::string WindowsMessage(DWORD code);

// WindowsMessage(code), then " (os error ", code, ")".
std::string WindowsErrorText(DWORD code);

// WindowsErrorText(code), formed in a buffer of its own without allocating: failure messages
// are formed with it when memory may have run out.
WindowsErrorFixedText FixedWindowsErrorText(DWORD code) noexcept;

// A message for FailFast: `what_failed`, then FixedWindowsErrorText(code).
FailureMessageText WindowsFailureMessage(std::string_view what_failed, DWORD code) noexcept;

}  // namespace helper

#include "platform/windows_error.h"

#include "platform/wide_text.h"

#include <optional>
#include <string_view>

namespace helper {
namespace {

// Codes with this bit set are NTSTATUS values whose texts live in ntdll's message table.
constexpr DWORD NtStatusBit = 0x10000000;

// Unicode white space, all of it in the Basic Multilingual Plane.
bool IsWhiteSpace(wchar_t unit) {
  return (unit >= 0x09 && unit <= 0x0D) || unit == 0x20 || unit == 0x85 || unit == 0xA0 ||
         unit == 0x1680 || (unit >= 0x2000 && unit <= 0x200A) || unit == 0x2028 ||
         unit == 0x2029 || unit == 0x202F || unit == 0x205F || unit == 0x3000;
}

// The text for a code the system gives no usable message for:
// "OS Error CODE (FormatMessageW() returned WHY)".
template <typename... Why>
void AppendFallback(WindowsErrorFixedText& text, DWORD code, const Why&... why) {
  text.Append("OS Error ");
  text.Append(static_cast<unsigned>(code));
  text.Append(" (FormatMessageW() returned ");
  (text.Append(why), ...);
  text.Append(")");
}

// The one place of the text's rules; the allocating forms copy what it writes.
WindowsErrorFixedText FixedWindowsMessage(DWORD code) noexcept {
  DWORD flags = FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS;
  HMODULE module = nullptr;
  if ((code & NtStatusBit) != 0) {
    module = GetModuleHandleW(L"ntdll.dll");
    if (module != nullptr) {
      code &= ~NtStatusBit;
      flags |= FORMAT_MESSAGE_FROM_HMODULE;
    }
  }

  WindowsErrorFixedText text;
  wchar_t buffer[WindowsMessageUnits];
  const DWORD length = FormatMessageW(flags, module, code, 0, buffer, WindowsMessageUnits, nullptr);
  if (length == 0) {
    const DWORD format_error = GetLastError();
    AppendFallback(text, code, "error ", static_cast<unsigned>(format_error));
    return text;
  }

  // Trailing white space holds no surrogate, so checking what is kept checks the whole text.
  DWORD kept = length;
  while (kept > 0 && IsWhiteSpace(buffer[kept - 1])) --kept;
  // Unpaired surrogates give the fallback instead of being replaced. The text is still empty:
  // the message goes straight into it, which has room for any.
  const std::optional<std::size_t> size =
      Utf8FromValidWideInto(std::wstring_view(buffer, kept), text.Rest());
  if (!size) {
    AppendFallback(text, code, "invalid UTF-16");
  } else {
    text.Grow(*size);
  }
  return text;
}

}  // namespace

std::string WindowsMessage(DWORD code) { return std::string(FixedWindowsMessage(code).View()); }

std::string WindowsErrorText(DWORD code) { return std::string(FixedWindowsErrorText(code).View()); }

WindowsErrorFixedText FixedWindowsErrorText(DWORD code) noexcept {
  WindowsErrorFixedText text = FixedWindowsMessage(code);
  text.Append(" (os error ");
  text.Append(static_cast<unsigned>(code));
  text.Append(")");
  return text;
}

FailureMessageText WindowsFailureMessage(std::string_view what_failed, DWORD code) noexcept {
  FailureMessageText message;
  message.Append(what_failed);
  message.Append(FixedWindowsErrorText(code).View());
  return message;
}

}  // namespace helper

#include "platform/windows_error.h"

#include "platform/wide_text.h"

#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace helper {
namespace {

// Codes with this bit set are NTSTATUS values whose texts live in ntdll's message table.
constexpr DWORD NtStatusBit = 0x10000000;
constexpr DWORD MessageCapacity = 2048;

// Unicode white space, all of it in the Basic Multilingual Plane.
bool IsWhiteSpace(wchar_t unit) {
  return (unit >= 0x09 && unit <= 0x0D) || unit == 0x20 || unit == 0x85 || unit == 0xA0 ||
         unit == 0x1680 || (unit >= 0x2000 && unit <= 0x200A) || unit == 0x2028 ||
         unit == 0x2029 || unit == 0x202F || unit == 0x205F || unit == 0x3000;
}

std::string Fallback(DWORD code, const std::string& why) {
  return "OS Error " + std::to_string(code) + " (FormatMessageW() returned " + why + ")";
}

}  // namespace

std::string WindowsMessage(DWORD code) {
  DWORD flags = FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS;
  HMODULE module = nullptr;
  if ((code & NtStatusBit) != 0) {
    module = GetModuleHandleW(L"ntdll.dll");
    if (module != nullptr) {
      code &= ~NtStatusBit;
      flags |= FORMAT_MESSAGE_FROM_HMODULE;
    }
  }

  wchar_t buffer[MessageCapacity];
  const DWORD length = FormatMessageW(flags, module, code, 0, buffer, MessageCapacity, nullptr);
  if (length == 0) {
    const DWORD format_error = GetLastError();
    return Fallback(code, "error " + std::to_string(format_error));
  }

  // Trailing white space holds no surrogate, so checking what is kept checks the whole text.
  DWORD kept = length;
  while (kept > 0 && IsWhiteSpace(buffer[kept - 1])) --kept;
  // Unpaired surrogates give the fallback instead of being replaced.
  std::optional<std::string> text = Utf8FromValidWide(std::wstring_view(buffer, kept));
  if (!text) return Fallback(code, "invalid UTF-16");
  return *std::move(text);
}

std::string WindowsErrorText(DWORD code) {
  return WindowsMessage(code) + " (os error " + std::to_string(code) + ")";
}

}  // namespace helper

#include "platform/windows_error.h"

#include <string>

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
  if (kept == 0) return {};
  // Unpaired surrogates make the conversion fail instead of being replaced.
  const int size = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, buffer,
                                       static_cast<int>(kept), nullptr, 0, nullptr, nullptr);
  if (size <= 0) return Fallback(code, "invalid UTF-16");
  std::string text(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, buffer, static_cast<int>(kept), text.data(),
                      size, nullptr, nullptr);
  return text;
}

std::string WindowsErrorText(DWORD code) {
  return WindowsMessage(code) + " (os error " + std::to_string(code) + ")";
}

}  // namespace helper

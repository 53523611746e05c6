#include "platform/windows_error.h"

#include "platform/wide_text.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <string_view>

namespace helper {
namespace {

// What the system says for `code` here, computed independently: the texts differ between
// Windows and Wine, and Wine has none for Winsock codes.
std::string Expected(DWORD code, HMODULE module = nullptr) {
  DWORD flags = FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS;
  if (module != nullptr) flags |= FORMAT_MESSAGE_FROM_HMODULE;
  wchar_t buffer[2048];
  DWORD length = FormatMessageW(flags, module, code, 0, buffer, 2048, nullptr);
  if (length == 0) {
    return "OS Error " + std::to_string(code) + " (FormatMessageW() returned error " +
           std::to_string(GetLastError()) + ")";
  }
  while (length > 0 && (buffer[length - 1] == L' ' || buffer[length - 1] == L'\r' ||
                        buffer[length - 1] == L'\n' || buffer[length - 1] == L'\t')) {
    --length;
  }
  return Utf8FromWide(std::wstring_view(buffer, length));
}

// Guards the lookup, the trimming of the system's line end, and both fallbacks' wording.
TEST(WindowsError, MessagesMatchTheSystem) {
  for (DWORD code : {DWORD{2}, DWORD{5}, DWORD{109}, DWORD{10048}, DWORD{10054},
                     DWORD{0x0FFFFFFF}}) {
    const std::string message = WindowsMessage(code);
    EXPECT_EQ(message, Expected(code)) << code;
    ASSERT_FALSE(message.empty());
    EXPECT_NE(message.back(), '\n') << code;
    EXPECT_NE(message.back(), ' ') << code;
  }
  EXPECT_TRUE(WindowsMessage(0x0FFFFFFF).starts_with("OS Error 268435455 (FormatMessageW() "
                                                      "returned error "));
}

// Guards the NT status lookup: the bit is cleared and ntdll's messages are asked, and the
// fallback names the code that was looked up.
TEST(WindowsError, NtStatusBitLooksInNtdll) {
  const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  ASSERT_NE(ntdll, nullptr);
  constexpr DWORD access_denied = 0xC0000022;
  EXPECT_EQ(WindowsMessage(access_denied | 0x10000000), Expected(access_denied, ntdll));
  EXPECT_TRUE(WindowsMessage(0x1FFFFFFF).starts_with("OS Error 268435455 ("));
}

// Guards the form that failure messages carry, made without allocating: the system's text (or
// the fallback) and the code, as the allocating form gives it.
TEST(WindowsError, FixedFormIsTheErrorText) {
  const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  ASSERT_NE(ntdll, nullptr);
  constexpr DWORD access_denied = 0xC0000022;
  const struct {
    DWORD code;
    std::string message;
  } cases[] = {
      {2, Expected(2)},
      {8, Expected(8)},
      {10048, Expected(10048)},
      {0x0FFFFFFF, Expected(0x0FFFFFFF)},  // no message: the fallback
      {access_denied | 0x10000000, Expected(access_denied, ntdll)},
  };
  for (const auto& c : cases) {
    const std::string text = c.message + " (os error " + std::to_string(c.code) + ")";
    EXPECT_EQ(FixedWindowsErrorText(c.code).View(), text) << c.code;
    EXPECT_EQ(FixedWindowsErrorText(c.code).View(), WindowsErrorText(c.code)) << c.code;
  }
}

TEST(WindowsError, ErrorTextAddsTheCode) {
  EXPECT_EQ(WindowsErrorText(2), WindowsMessage(2) + " (os error 2)");
  EXPECT_EQ(WindowsErrorText(10048), WindowsMessage(10048) + " (os error 10048)");
}

}  // namespace
}  // namespace helper

#include "platform/fail_fast.h"
#include "platform/standard_error.h"
#include "platform/windows_error.h"

#include <gtest/gtest.h>

#include <string>

namespace helper {
namespace {

std::string Utf8(const wchar_t* text, int units) {
  const int size = WideCharToMultiByte(CP_UTF8, 0, text, units, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, units, out.data(), size, nullptr, nullptr);
  return out;
}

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
  return Utf8(buffer, static_cast<int>(length));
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

TEST(WindowsError, ErrorTextAddsTheCode) {
  EXPECT_EQ(WindowsErrorText(2), WindowsMessage(2) + " (os error 2)");
  EXPECT_EQ(WindowsErrorText(10048), WindowsMessage(10048) + " (os error 10048)");
}

// Guards the byte path of standard error: UTF-8 as given to a pipe, and a missing handle
// losing the text quietly.
TEST(WindowsError, StandardErrorToAPipeIsUtf8) {
  HANDLE read = nullptr, write = nullptr;
  ASSERT_TRUE(CreatePipe(&read, &write, nullptr, 0));
  const HANDLE saved = GetStdHandle(STD_ERROR_HANDLE);
  SetStdHandle(STD_ERROR_HANDLE, write);
  WriteStandardError("caf\xc3\xa9 \xe2\x82\xac\n");
  SetStdHandle(STD_ERROR_HANDLE, nullptr);
  WriteStandardError("lost\n");
  SetStdHandle(STD_ERROR_HANDLE, saved);
  CloseHandle(write);
  char bytes[64];
  DWORD count = 0;
  ASSERT_TRUE(ReadFile(read, bytes, sizeof bytes, &count, nullptr));
  EXPECT_EQ(std::string(bytes, count), "caf\xc3\xa9 \xe2\x82\xac\n");
  CloseHandle(read);
}

using SetThreadDescriptionFunction = HRESULT(WINAPI*)(HANDLE, PCWSTR);

// Guards the failure report: one report naming the thread and the place, then the message, and
// the process ends at once with a failure code.
TEST(WindowsErrorDeathTest, FailFastReportsAndEnds) {
  const auto set_description = reinterpret_cast<SetThreadDescriptionFunction>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"),
                                             "SetThreadDescription")));
  ASSERT_NE(set_description, nullptr);
  EXPECT_DEATH(
      {
        set_description(GetCurrentThread(), L"worker 7");
        FailFast("boom: the message");
      },
      "^thread 'worker 7' failed at .*windows_error_win_test\\.cpp:\\d+:\\d+:\n"
      "boom: the message\n$");
  EXPECT_DEATH(FailFast("unnamed"), "^failure at .*:\\d+:\\d+:\nunnamed\n$");
}

}  // namespace
}  // namespace helper

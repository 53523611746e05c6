#include "platform/standard_error.h"

#include "platform/wide_text.h"

#include <windows.h>

#include <string>

namespace helper {
namespace {

void WriteConsoleText(HANDLE console, std::string_view text) {
  const std::wstring wide = WideFromUtf8(text);  // empty when nothing can be shown
  const wchar_t* next = wide.data();
  DWORD left = static_cast<DWORD>(wide.size());
  while (left > 0) {
    DWORD written = 0;
    // A failed write loses the rest of the text; there is nowhere to report it.
    if (!WriteConsoleW(console, next, left, &written, nullptr) || written == 0) return;
    next += written;
    left -= written;
  }
}

void WriteBytes(HANDLE file, std::string_view text) {
  const char* next = text.data();
  std::size_t left = text.size();
  while (left > 0) {
    DWORD written = 0;
    // A failed write loses the rest of the text; there is nowhere to report it.
    if (!WriteFile(file, next, static_cast<DWORD>(left), &written, nullptr) || written == 0) return;
    next += written;
    left -= written;
  }
}

}  // namespace

void WriteStandardError(std::string_view text) {
  if (text.empty()) return;
  const HANDLE handle = GetStdHandle(STD_ERROR_HANDLE);
  // A service may have no standard error at all; its text is then lost.
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return;
  DWORD mode = 0;
  if (GetConsoleMode(handle, &mode)) {
    WriteConsoleText(handle, text);
  } else {
    WriteBytes(handle, text);
  }
}

}  // namespace helper

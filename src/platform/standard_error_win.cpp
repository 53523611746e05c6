#include "platform/standard_error.h"

#include "platform/utf8.h"

#include <windows.h>

#include <cstddef>

namespace helper {
namespace {

// Converted piece by piece in a buffer of its own: a failure report is written when memory
// may have run out.
void WriteConsoleText(HANDLE console, std::string_view text) {
  constexpr std::size_t PieceBytes = 1024;
  wchar_t wide[PieceBytes];  // UTF-8 never needs more units than bytes
  while (!text.empty()) {
    // Whole characters only; a run of continuation bytes longer than any character's is
    // invalid anyway and may be cut anywhere.
    const std::size_t piece = Utf8CutWithin(text, PieceBytes).value_or(PieceBytes);
    const int units = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(piece), wide,
                                          static_cast<int>(PieceBytes));
    text.remove_prefix(piece);
    const wchar_t* next = wide;
    DWORD left = units > 0 ? static_cast<DWORD>(units) : 0;
    while (left > 0) {
      DWORD written = 0;
      // A failed write loses the rest of the text; there is nowhere to report it.
      if (!WriteConsoleW(console, next, left, &written, nullptr) || written == 0) return;
      next += written;
      left -= written;
    }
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

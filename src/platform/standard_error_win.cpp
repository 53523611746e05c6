#include "platform/standard_error.h"

#include <windows.h>

#include <cstddef>

namespace helper {
namespace {

// The UTF-8 bytes of `text` that end with a whole character (or an invalid byte): at most
// `limit` of them, fewer when the limit would split a character.
std::size_t WholeCharactersWithin(std::string_view text, std::size_t limit) {
  if (text.size() <= limit) return text.size();
  std::size_t end = limit;
  // Step back over continuation bytes to the start of the character the limit cuts; a
  // sequence longer than four bytes is invalid anyway and may be cut anywhere.
  while (end > limit - 3 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80 ? limit : end;
}

// Converted piece by piece in a buffer of its own: a failure report is written when memory
// may have run out.
void WriteConsoleText(HANDLE console, std::string_view text) {
  constexpr std::size_t PieceBytes = 1024;
  wchar_t wide[PieceBytes];  // UTF-8 never needs more units than bytes
  while (!text.empty()) {
    const std::size_t piece = WholeCharactersWithin(text, PieceBytes);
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

/*
 * Converts between UTF-8 and UTF-16 through the system's MultiByteToWideChar and
 * WideCharToMultiByte. The allocating forms first ask for the needed size, then convert into a
 * string of exactly that size. The fixed form converts straight into the caller's span, and its
 * WC_ERR_INVALID_CHARS flag makes unpaired surrogates fail rather than be replaced.
 */
#include "platform/wide_text.h"

#include <windows.h>

#include <climits>

namespace helper {
namespace {

// Nothing when the system refuses `wide` under `flags`. The system counts in int; the texts
// this program converts never come near that limit.
std::optional<std::string> Utf8Converted(std::wstring_view wide, DWORD flags) {
  if (wide.empty()) return std::string();
  // The system takes lengths as int, so a longer text is refused rather than cut.
  if (wide.size() > INT_MAX) return std::nullopt;
  const int units = static_cast<int>(wide.size());
  const int size =
      WideCharToMultiByte(CP_UTF8, flags, wide.data(), units, nullptr, 0, nullptr, nullptr);
  // Zero means the system refused the text under `flags`.
  if (size <= 0) return std::nullopt;
  std::string utf8(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, flags, wide.data(), units, utf8.data(), size, nullptr, nullptr);
  return utf8;
}

}  // namespace

std::wstring WideFromUtf8(std::string_view utf8) {
  // Empty and oversized input both give an empty string, so an empty result does not tell them
  // apart.
  if (utf8.empty() || utf8.size() > INT_MAX) return {};
  const int length = static_cast<int>(utf8.size());
  const int units = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), length, nullptr, 0);
  if (units <= 0) return {};
  std::wstring wide(static_cast<std::size_t>(units), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), length, wide.data(), units);
  return wide;
}

std::string Utf8FromWide(std::wstring_view wide) {
  return Utf8Converted(wide, 0).value_or(std::string());
}

std::optional<std::size_t> Utf8FromValidWideInto(std::wstring_view wide,
                                                 std::span<char> utf8) noexcept {
  if (wide.empty()) return 0;
  if (wide.size() > INT_MAX || utf8.empty()) return std::nullopt;
  const int room = utf8.size() > INT_MAX ? INT_MAX : static_cast<int>(utf8.size());
  const int size =
      WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide.data(), static_cast<int>(wide.size()),
                          utf8.data(), room, nullptr, nullptr);
  // Zero covers both an unpaired surrogate and a span too small for the whole text.
  if (size <= 0) return std::nullopt;
  return static_cast<std::size_t>(size);
}

}  // namespace helper

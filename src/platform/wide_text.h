#pragma once
// UTF-8 and UTF-16 for the wide Windows calls, the one place either becomes the other.
// Windows only.

#include <optional>
#include <string>
#include <string_view>

namespace helper {

// Invalid sequences in `utf8` become U+FFFD; a NUL stays a NUL unit.
std::wstring WideFromUtf8(std::string_view utf8);

// Unpaired surrogates in `wide` become U+FFFD; a NUL stays a NUL byte.
std::string Utf8FromWide(std::wstring_view wide);

// `wide` as UTF-8, or nothing when it holds an unpaired surrogate (it is not valid UTF-16).
std::optional<std::string> Utf8FromValidWide(std::wstring_view wide);

}  // namespace helper

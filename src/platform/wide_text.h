#pragma once
// UTF-8 and UTF-16 for the wide Windows calls, the one place either becomes the other.
// Windows only.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace helper {

// Invalid sequences in `utf8` become U+FFFD; a NUL stays a NUL unit.
std::wstring WideFromUtf8(std::string_view utf8);

// Unpaired surrogates in `wide` become U+FFFD; a NUL stays a NUL byte.
std::string Utf8FromWide(std::wstring_view wide);

// `wide` as UTF-8 in `utf8`, without allocating (error texts are formed when memory may have
// run out): the number of bytes written, or nothing when `wide` holds an unpaired surrogate (it
// is not valid UTF-16) or its UTF-8 does not fit.
std::optional<std::size_t> Utf8FromValidWideInto(std::wstring_view wide,
                                                 std::span<char> utf8) noexcept;

}  // namespace helper

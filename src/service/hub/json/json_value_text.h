#pragma once
// How a wrong-typed value is named in an "invalid type" message.

#include <string>
#include <string_view>

namespace helper {

// The fewest digits that read back as `value`, laid out as "1500.0", "12.5", "0.00125",
// "1e16", "1.5e20"; zero is "0.0" or "-0.0". `value` must be finite.
std::string ShortestDouble(double value);

// `utf8` (valid UTF-8) between double quotes, with quotes, backslashes, control characters,
// characters that are not printable and grapheme-extending marks escaped.
std::string EscapedString(std::string_view utf8);

}  // namespace helper

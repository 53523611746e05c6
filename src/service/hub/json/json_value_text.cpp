#include "service/hub/json/json_value_text.h"

#include "platform/utf8.h"
#include "service/hub/json/unicode_tables.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <string>

namespace helper {

std::string ShortestDouble(double value) {
  std::string out;
  if (std::signbit(value)) {
    out.push_back('-');
    value = -value;
  }
  if (value == 0) return out + "0.0";

  // Shortest round-trip digits in scientific form: "d[.ddd]e[+-]xx".
  char buffer[64];
  const auto [end, ec] =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
  (void)ec;  // 64 bytes hold any double in scientific form
  std::string digits;
  const char* p = buffer;
  for (; p != end && *p != 'e'; ++p) {
    if (*p != '.') digits.push_back(*p);
  }
  int exponent = 0;
  std::from_chars(p + 1 + (p[1] == '+' ? 1 : 0), end, exponent);

  // e: the value lies in [10^(e-1), 10^e); k: the power of ten of the last digit.
  const int length = static_cast<int>(digits.size());
  const int e = exponent + 1;
  const int k = e - length;
  if (k >= 0 && e <= 16) {
    out += digits;
    out.append(static_cast<std::size_t>(k), '0');
    out += ".0";
  } else if (e >= 1 && e <= 16) {
    out.append(digits, 0, static_cast<std::size_t>(e));
    out.push_back('.');
    out.append(digits, static_cast<std::size_t>(e));
  } else if (e >= -4 && e <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-e), '0');
    out += digits;
  } else {
    out.push_back(digits[0]);
    if (length > 1) {
      out.push_back('.');
      out.append(digits, 1);
    }
    out.push_back('e');
    out += std::to_string(e - 1);
  }
  return out;
}

std::string EscapedString(std::string_view utf8) {
  std::string out = "\"";
  for (std::size_t i = 0; i < utf8.size();) {
    const std::size_t start = i;
    const Utf8Char decoded = DecodeUtf8(utf8.substr(i));
    i += decoded.length != 0 ? decoded.length : 1;  // never stalls, even on invalid bytes
    const char32_t c = decoded.code_point;
    switch (c) {
      case U'"': out += "\\\""; continue;
      case U'\\': out += "\\\\"; continue;
      case U'\t': out += "\\t"; continue;
      case U'\r': out += "\\r"; continue;
      case U'\n': out += "\\n"; continue;
      case U'\0': out += "\\0"; continue;
      default: break;
    }
    // Marks are escaped even where printable so that they cannot fuse with the quote before them.
    if (IsGraphemeExtend(c) || !IsPrintable(c)) {
      char hex[16];
      const int n = std::snprintf(hex, sizeof hex, "\\u{%x}", static_cast<unsigned>(c));
      out.append(hex, static_cast<std::size_t>(n));
    } else {
      out.append(utf8, start, i - start);
    }
  }
  out.push_back('"');
  return out;
}

}  // namespace helper

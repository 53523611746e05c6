#include "service/hub/json/json_value_text.h"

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

namespace {

// Decodes one scalar value at `i` of valid UTF-8 and moves past it.
char32_t NextScalar(std::string_view s, std::size_t& i) {
  const auto byte = [&](std::size_t at) { return static_cast<unsigned char>(s[at]); };
  const unsigned char lead = byte(i);
  if (lead < 0x80) {
    i += 1;
    return lead;
  }
  if (lead < 0xE0) {
    const char32_t c = (char32_t{lead & 0x1Fu} << 6) | (byte(i + 1) & 0x3Fu);
    i += 2;
    return c;
  }
  if (lead < 0xF0) {
    const char32_t c =
        (char32_t{lead & 0x0Fu} << 12) | ((byte(i + 1) & 0x3Fu) << 6) | (byte(i + 2) & 0x3Fu);
    i += 3;
    return c;
  }
  const char32_t c = (char32_t{lead & 0x07u} << 18) | ((byte(i + 1) & 0x3Fu) << 12) |
                     ((byte(i + 2) & 0x3Fu) << 6) | (byte(i + 3) & 0x3Fu);
  i += 4;
  return c;
}

}  // namespace

std::string EscapedString(std::string_view utf8) {
  std::string out = "\"";
  for (std::size_t i = 0; i < utf8.size();) {
    const std::size_t start = i;
    const char32_t c = NextScalar(utf8, i);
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

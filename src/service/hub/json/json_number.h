#pragma once
// JSON numbers: the extent of one and its parts, found in one scan, and the value of one that a
// message names; what the parts are worth is the cursor's. Inline: skipped values scan many
// numbers and keep nothing but their end.

#include <boost/system/result.hpp>

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace helper {

inline bool IsAsciiDigit(char c) { return c >= '0' && c <= '9'; }

// A number that must be named in a message.
struct JsonNumber {
  enum class Kind { Unsigned, Signed, Float } kind = Kind::Unsigned;
  std::uint64_t unsigned_value = 0;
  std::int64_t signed_value = 0;
  double float_value = 0;
};

// The parts of a well-formed number, as views into the scanned text.
struct NumberSpans {
  bool negative = false;
  std::string_view whole;     // the integer digits
  std::string_view fraction;  // the digits after ".", empty without a fraction
  bool exponent_negative = false;
  std::string_view exponent;  // the digits after the exponent marker and its sign, empty without
  std::size_t end = 0;        // one past the number's last byte
};

// Where a number breaks the grammar.
struct NumberBreak {
  std::size_t position = 0;  // one past the offending byte, or the text's size
  bool cut_off = false;      // the text ends where a digit must come
};

// The number that begins at `begin` of `text`, at its "-" or first digit.
inline boost::system::result<NumberSpans, NumberBreak> ScanNumber(std::string_view text,
                                                                  std::size_t begin) {
  const char* const start = text.data();
  const char* const end = start + text.size();
  const char* p = start + begin;
  // The grammar breaks at `p`: at that byte, or at the end of the text.
  const auto break_here = [&] {
    return p == end ? NumberBreak{text.size(), true}
                    : NumberBreak{static_cast<std::size_t>(p - start) + 1, false};
  };
  // Digits from `p` on; at least one must stand there.
  const auto digits = [&](std::string_view& span) {
    const char* const from = p;
    while (p != end && IsAsciiDigit(*p)) ++p;
    span = std::string_view(from, static_cast<std::size_t>(p - from));
    return p != from;
  };

  NumberSpans spans;
  spans.negative = p != end && *p == '-';
  if (spans.negative) ++p;
  if (p == end || *p != '0') {
    if (!digits(spans.whole)) return break_here();
  } else {
    spans.whole = std::string_view(p++, 1);
    // A leading zero stands alone.
    if (p != end && IsAsciiDigit(*p)) return break_here();
  }

  if (p != end && *p == '.') {
    ++p;
    if (!digits(spans.fraction)) return break_here();
  }

  if (p != end && (*p == 'e' || *p == 'E')) {
    ++p;
    if (p != end && (*p == '+' || *p == '-')) spans.exponent_negative = *p++ == '-';
    if (!digits(spans.exponent)) return break_here();
  }

  spans.end = static_cast<std::size_t>(p - start);
  return spans;
}

}  // namespace helper

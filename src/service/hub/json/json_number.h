#pragma once
// The extent of a JSON number and its parts, found in one scan; what the parts are worth is the
// caller's.

#include <boost/system/result.hpp>

#include <cstddef>
#include <string_view>

namespace helper {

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
boost::system::result<NumberSpans, NumberBreak> ScanNumber(std::string_view text,
                                                           std::size_t begin);

}  // namespace helper

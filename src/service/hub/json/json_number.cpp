#include "service/hub/json/json_number.h"

namespace helper {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

boost::system::result<NumberSpans, NumberBreak> ScanNumber(std::string_view text,
                                                           std::size_t begin) {
  const std::size_t n = text.size();
  std::size_t i = begin;
  // A digit must stand at `i`; the break is at that byte, or at the end of the text.
  const auto missing_digit = [&] { return NumberBreak{i == n ? n : i + 1, i == n}; };
  const auto digits_from = [&](std::size_t from) {
    while (i < n && IsDigit(text[i])) ++i;
    return text.substr(from, i - from);
  };

  NumberSpans spans;
  spans.negative = i < n && text[i] == '-';
  if (spans.negative) ++i;
  if (i == n || !IsDigit(text[i])) return missing_digit();
  const std::size_t whole_begin = i++;
  // A leading zero stands alone.
  if (text[whole_begin] == '0' && i < n && IsDigit(text[i])) return NumberBreak{i + 1, false};
  spans.whole = digits_from(whole_begin);

  if (i < n && text[i] == '.') {
    ++i;
    if (i == n || !IsDigit(text[i])) return missing_digit();
    spans.fraction = digits_from(i);
  }

  if (i < n && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < n && (text[i] == '+' || text[i] == '-')) spans.exponent_negative = text[i++] == '-';
    if (i == n || !IsDigit(text[i])) return missing_digit();
    spans.exponent = digits_from(i);
  }

  spans.end = i;
  return spans;
}

}  // namespace helper

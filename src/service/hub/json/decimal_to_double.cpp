#include "service/hub/json/decimal_to_double.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>
#include <system_error>

namespace helper {

namespace {

// Enough significant digits to round any decimal correctly to a double (767 are needed); the
// rest only matter through whether they are all zero, which one sticky digit preserves.
constexpr std::size_t MaxDigits = 780;

}  // namespace

std::optional<double> DecimalToDouble(std::string_view whole, std::string_view fraction,
                                      std::int64_t exponent) {
  // Walk the digits of whole and fraction as one sequence.
  const std::size_t total = whole.size() + fraction.size();
  const auto digit = [&](std::size_t at) { return at < whole.size() ? whole[at] : fraction[at - whole.size()]; };

  std::size_t first = 0;
  while (first < total && digit(first) == '0') ++first;
  if (first == total) return 0.0;
  std::size_t last = total;  // one past the last non-zero digit
  while (digit(last - 1) == '0') --last;

  // Decimal exponent of the first significant digit: value = d.ddd × 10^scientific.
  const std::int64_t scientific =
      exponent + static_cast<std::int64_t>(whole.size()) - static_cast<std::int64_t>(first) - 1;
  if (scientific > 308) return std::nullopt;  // at least 1e309
  if (scientific < -343) return 0.0;          // below half the smallest subnormal

  std::string text;
  text.reserve(MaxDigits + 16);
  text.push_back(digit(first));
  text.push_back('.');
  const std::size_t kept = std::min(last - first, MaxDigits);
  for (std::size_t at = first + 1; at < first + kept; ++at) text.push_back(digit(at));
  if (kept < last - first) text.push_back('1');  // sticky: non-zero digits were cut off
  text.push_back('e');
  text += std::to_string(scientific);

  double value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  (void)end;
  if (ec == std::errc::result_out_of_range) {
    if (scientific > 0) return std::nullopt;
    return 0.0;
  }
  if (std::isinf(value)) return std::nullopt;
  return value;
}

}  // namespace helper

#pragma once
// Decimal text to double for the numbers that an "invalid type" message names.

#include <cstdint>
#include <optional>
#include <string_view>

namespace helper {

// The value of "<whole>.<fraction>" × 10^exponent (digits only, any length, either part may be
// empty), correctly rounded to a double; nothing when its magnitude is too large for a double.
// Values too small for a double give 0.
std::optional<double> DecimalToDouble(std::string_view whole, std::string_view fraction,
                                      std::int64_t exponent);

}  // namespace helper

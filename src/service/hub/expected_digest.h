#pragma once
// The one fact the ping route hands out and the start handler checks against.

#include <string_view>

namespace helper {

// The SHA-256 digest, 64 lowercase hex digits, of the one program the service may start.
// Fixed when the program is built.
extern const std::string_view ExpectedDigest;

}  // namespace helper

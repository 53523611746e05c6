#pragma once
// The text form of a digest: what ping hands out, the start handler compares and the refusal
// text names.

#include "service/hub/sha256/sha256.h"

#include <string>

namespace helper {

// 64 lowercase hex digits, most significant byte first.
std::string DigestHex(const Sha256Digest& digest);

}  // namespace helper

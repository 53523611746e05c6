#include "service/hub/sha256/digest_hex.h"

namespace helper {

std::string DigestHex(const Sha256Digest& digest) {
  static constexpr char Digits[] = "0123456789abcdef";
  std::string text;
  text.reserve(digest.size() * 2);
  for (const std::uint8_t byte : digest) {
    text.push_back(Digits[byte >> 4]);
    text.push_back(Digits[byte & 0x0F]);
  }
  return text;
}

}  // namespace helper

#include "platform/utf8.h"

namespace helper {

Utf8Char DecodeUtf8(std::string_view bytes) {
  const auto* const next = reinterpret_cast<const unsigned char*>(bytes.data());
  const unsigned char lead = next[0];
  if (lead < 0x80) return {lead, 1};
  // The lead byte fixes the length, its own payload bits and the range of the first
  // continuation byte, which is where overlong forms, surrogates and code points above U+10FFFF
  // are refused.
  std::size_t length = 0;
  unsigned char low = 0x80, high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead == 0xE0) {
    length = 3, low = 0xA0;
  } else if (lead == 0xED) {
    length = 3, high = 0x9F;
  } else if (lead >= 0xE1 && lead <= 0xEF) {
    length = 3;
  } else if (lead == 0xF0) {
    length = 4, low = 0x90;
  } else if (lead == 0xF4) {
    length = 4, high = 0x8F;
  } else if (lead >= 0xF1 && lead <= 0xF3) {
    length = 4;
  } else {
    return {};
  }
  if (bytes.size() < length) return {};
  if (next[1] < low || next[1] > high) return {};
  char32_t code_point = lead & (0x7Fu >> length);
  for (std::size_t i = 1; i < length; ++i) {
    if (!IsUtf8Continuation(next[i])) return {};
    code_point = (code_point << 6) | (next[i] & 0x3Fu);
  }
  return {code_point, length};
}

bool IsValidUtf8(std::string_view bytes) {
  const char* next = bytes.data();
  const char* const end = next + bytes.size();
  while (next != end) {
    if (static_cast<unsigned char>(*next) < 0x80) {
      ++next;
      continue;
    }
    const std::size_t length =
        DecodeUtf8(std::string_view(next, static_cast<std::size_t>(end - next))).length;
    if (length == 0) return false;
    next += length;
  }
  return true;
}

void AppendUtf8(std::string& out, std::uint32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

std::optional<std::size_t> Utf8CutWithin(std::string_view text, std::size_t limit) {
  if (text.size() <= limit) return text.size();
  // A character is at most four bytes long: its start lies at most three bytes before any of
  // its bytes.
  const std::size_t earliest = limit < 3 ? 0 : limit - 3;
  for (std::size_t cut = limit;; --cut) {
    if (!IsUtf8Continuation(static_cast<unsigned char>(text[cut]))) return cut;
    if (cut == earliest) return std::nullopt;
  }
}

}  // namespace helper

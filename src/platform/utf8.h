#pragma once
// UTF-8 as RFC 3629 defines it: characters decoded, checked and encoded, and text cut between
// them.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace helper {

inline bool IsUtf8Continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// One character's encoding: its code point and its length in bytes.
struct Utf8Char {
  char32_t code_point = 0;
  std::size_t length = 0;  // 0 when the bytes are no valid encoding
};

// The character that `bytes` (not empty) begins with. No overlong forms, no surrogates, nothing
// above U+10FFFF.
Utf8Char DecodeUtf8(std::string_view bytes);

// Every character as DecodeUtf8 takes it.
bool IsValidUtf8(std::string_view bytes);

// Appends the encoding of the code point `c` (at most U+10FFFF).
void AppendUtf8(std::string& out, std::uint32_t c);

// Where to cut `text` so that at most `limit` bytes come before the cut and no character is
// split: the end of `text` when it is no longer, else the start of the character that holds
// byte `limit`. Nothing when more than three continuation bytes stand in a row there, which no
// valid text has.
std::optional<std::size_t> Utf8CutWithin(std::string_view text, std::size_t limit);

}  // namespace helper

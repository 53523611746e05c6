#pragma once
// UTF-8 as RFC 3629 defines it, for the texts the service takes in: start parameters and the
// lines of a child's standard error.

#include <cstdint>
#include <string>
#include <string_view>

namespace helper {

inline bool IsUtf8Continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// No overlong forms, no surrogates, nothing above U+10FFFF.
bool IsValidUtf8(std::string_view bytes);

// Appends the encoding of the code point `c` (at most U+10FFFF).
void AppendUtf8(std::string& out, std::uint32_t c);

}  // namespace helper

// Any body: no crash; a failure names a known message at a position inside the body; a success
// holds valid UTF-8.

#include "service/hub/json/start_params.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>

namespace {

const std::set<std::string_view> KnownMessages = {
    "EOF while parsing a list",
    "EOF while parsing an object",
    "EOF while parsing a string",
    "EOF while parsing a value",
    "expected `:`",
    "expected `,` or `]`",
    "expected `,` or `}`",
    "expected ident",
    "expected value",
    "invalid escape",
    "invalid number",
    "number out of range",
    "invalid unicode code point",
    "control character (\\u0000-\\u001F) found while parsing a string",
    "key must be a string",
    "lone leading surrogate in hex escape",
    "trailing comma",
    "trailing characters",
    "unexpected end of hex escape",
    "missing field `path`",
    "missing field `arg`",
    "duplicate field `path`",
    "duplicate field `arg`",
    "invalid length 0, expected struct StartParams with 2 elements",
    "invalid length 1, expected struct StartParams with 2 elements",
};

bool KnownMessage(std::string_view message) {
  if (KnownMessages.count(message) != 0) return true;
  if (message.substr(0, 14) != "invalid type: ") return false;
  return message.ends_with(", expected a string") ||
         message.ends_with(", expected struct StartParams");
}

// An independent RFC 3629 check: decode each sequence and test its range.
bool ValidUtf8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    const auto b = static_cast<unsigned char>(s[i]);
    std::size_t length = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 0;
    if (length == 0 || i + length > s.size()) return false;
    std::uint32_t c = length == 1 ? b : b & (0xFF >> (length + 1));
    for (std::size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(s[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      c = (c << 6) | (next & 0x3F);
    }
    const std::uint32_t minimum[] = {0, 0, 0x80, 0x800, 0x10000};
    if (c < minimum[length] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return false;
    i += length;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  const auto result = helper::DecodeStartParams(body);
  if (result) {
    if (!ValidUtf8(result->path) || !ValidUtf8(result->arg)) std::abort();
    // Whitespace around the value changes nothing.
    const auto padded = helper::DecodeStartParams(" \r\n" + std::string(body) + "\t\n");
    if (!padded || padded->path != result->path || padded->arg != result->arg) std::abort();
    return 0;
  }
  const helper::StartParamsError& error = result.error();
  if (!KnownMessage(error.message)) std::abort();

  // The line and column must name a byte count P within the body: line - 1 LFs before P and
  // `column` bytes after the last of them.
  if (error.line < 1) std::abort();
  std::size_t line_start = 0;
  for (std::size_t lf = 1; lf < error.line; ++lf) {
    const std::size_t at = body.find('\n', line_start);
    if (at == std::string_view::npos) std::abort();
    line_start = at + 1;
  }
  const std::size_t position = line_start + error.column;
  if (position > size) std::abort();
  if (body.substr(line_start, error.column).find('\n') != std::string_view::npos) std::abort();

  const std::string text = helper::ErrorText(error);
  if (text != error.message + " at line " + std::to_string(error.line) + " column " +
                  std::to_string(error.column)) {
    std::abort();
  }
  return 0;
}

#pragma once
// A cursor over a JSON text for the start parameters decoder: the grammar, its messages and the
// byte position of the first error. What the values mean is the caller's.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

namespace helper {

// Messages of syntax errors.
constexpr const char* kEofList = "EOF while parsing a list";
constexpr const char* kEofObject = "EOF while parsing an object";
constexpr const char* kEofString = "EOF while parsing a string";
constexpr const char* kEofValue = "EOF while parsing a value";
constexpr const char* kExpectedColon = "expected `:`";
constexpr const char* kExpectedListCommaOrEnd = "expected `,` or `]`";
constexpr const char* kExpectedObjectCommaOrEnd = "expected `,` or `}`";
constexpr const char* kExpectedIdent = "expected ident";
constexpr const char* kExpectedValue = "expected value";
constexpr const char* kInvalidEscape = "invalid escape";
constexpr const char* kInvalidNumber = "invalid number";
constexpr const char* kNumberOutOfRange = "number out of range";
constexpr const char* kInvalidCodePoint = "invalid unicode code point";
constexpr const char* kControlCharacter =
    "control character (\\u0000-\\u001F) found while parsing a string";
constexpr const char* kKeyMustBeString = "key must be a string";
constexpr const char* kLoneLeadingSurrogate = "lone leading surrogate in hex escape";
constexpr const char* kTrailingComma = "trailing comma";
constexpr const char* kTrailingCharacters = "trailing characters";
constexpr const char* kUnexpectedEndOfHexEscape = "unexpected end of hex escape";

struct JsonFault {
  std::string message;
  std::size_t position = 0;  // bytes counted before the error
};

// A number that must be named in a message.
struct JsonNumber {
  enum class Kind { kUnsigned, kSigned, kFloat } kind = Kind::kUnsigned;
  std::uint64_t unsigned_value = 0;
  std::int64_t signed_value = 0;
  double float_value = 0;
};

// One pass over `in`. Every function returns false once `fault` is set; the first fault ends the
// reading. Skipped values keep a byte per open bracket instead of recursing, so they may nest to
// any depth.
struct StartParamsReader {
  std::string_view in;
  std::size_t i = 0;  // bytes consumed
  JsonFault fault;
  std::string stack;  // open brackets of a skipped value

  // An error found at the byte just consumed (or at the end of the text).
  bool Error(const char* message) { return Fail(message, i); }
  // An error found at the byte not yet consumed.
  bool PeekError(const char* message) { return Fail(message, i < in.size() ? i + 1 : i); }
  bool Fail(std::string message, std::size_t position) {
    fault.message = std::move(message);
    fault.position = position;
    return false;
  }

  // Skips JSON whitespace; false at the end of the text.
  bool SkipWhitespace();
  // After the opening quote. With `out` the string is decoded into it and must be valid UTF-8;
  // without, it is only checked for its syntax.
  bool String(std::string* out);
  // Any value, checked for its syntax only; nothing is kept.
  bool SkipValue();
  // A value of the wrong type, at its first byte: read it through so that the message can name
  // it, then fail with "invalid type: <found>, expected <expected>".
  bool InvalidType(const char* expected);

  bool Ident(std::string_view rest);
  bool Hex4(std::uint32_t& value);
  bool UnicodeEscape(std::string* out);
  bool Escape(std::string* out);
  bool SkipNumber();
  bool DecodeNumber(JsonNumber& number);
};

}  // namespace helper

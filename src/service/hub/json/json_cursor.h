#pragma once
// A cursor over a JSON text for the start parameters decoder: the grammar, its messages and the
// byte position of the first error. What the values mean is the caller's.

#include "service/hub/json/json_number.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

namespace helper {

// Messages of syntax errors.
constexpr const char* EofList = "EOF while parsing a list";
constexpr const char* EofObject = "EOF while parsing an object";
constexpr const char* EofString = "EOF while parsing a string";
constexpr const char* EofValue = "EOF while parsing a value";
constexpr const char* ExpectedColon = "expected `:`";
constexpr const char* ExpectedListCommaOrEnd = "expected `,` or `]`";
constexpr const char* ExpectedObjectCommaOrEnd = "expected `,` or `}`";
constexpr const char* ExpectedIdent = "expected ident";
constexpr const char* ExpectedValue = "expected value";
constexpr const char* InvalidEscape = "invalid escape";
constexpr const char* InvalidNumber = "invalid number";
constexpr const char* NumberOutOfRange = "number out of range";
constexpr const char* InvalidCodePoint = "invalid unicode code point";
constexpr const char* ControlCharacter =
    "control character (\\u0000-\\u001F) found while parsing a string";
constexpr const char* KeyMustBeString = "key must be a string";
constexpr const char* LoneLeadingSurrogate = "lone leading surrogate in hex escape";
constexpr const char* TrailingComma = "trailing comma";
constexpr const char* TrailingCharacters = "trailing characters";
constexpr const char* UnexpectedEndOfHexEscape = "unexpected end of hex escape";

struct JsonFault {
  std::string message;
  std::size_t position = 0;  // bytes counted before the error
};

// One pass over `in`. Every function returns false once `fault` is set; the first fault ends the
// reading. Skipped values keep a byte per open bracket instead of recursing, so they may nest to
// any depth.
struct JsonCursor {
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

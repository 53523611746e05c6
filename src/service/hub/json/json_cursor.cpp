#include "service/hub/json/json_cursor.h"

#include "platform/utf8.h"
#include "service/hub/json/decimal_to_double.h"
#include "service/hub/json/json_number.h"
#include "service/hub/json/json_value_text.h"

#include <limits>
#include <optional>
#include <string>

namespace helper {

namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Bytes that end a run of plain string content: the quote, the backslash and controls.
struct StringStops {
  bool stop[256] = {};
  constexpr StringStops() {
    for (int c = 0; c < 0x20; ++c) stop[c] = true;
    stop[static_cast<unsigned char>('"')] = true;
    stop[static_cast<unsigned char>('\\')] = true;
  }
};
constexpr StringStops StringStopTable;

}  // namespace

bool JsonCursor::SkipWhitespace() {
  while (i < in.size()) {
    const char c = in[i];
    if (c != ' ' && c != '\n' && c != '\r' && c != '\t') return true;
    ++i;
  }
  return false;
}

// The rest of a literal whose first letter was consumed.
bool JsonCursor::Ident(std::string_view rest) {
  for (const char expected : rest) {
    if (i == in.size()) return Error(EofValue);
    if (in[i++] != expected) return Error(ExpectedIdent);
  }
  return true;
}

// Four hexadecimal digits of a \u escape.
bool JsonCursor::Hex4(std::uint32_t& value) {
  if (in.size() - i < 4) {
    i = in.size();
    return Error(EofString);
  }
  value = 0;
  bool valid = true;
  for (int k = 0; k < 4; ++k) {
    const int digit = HexValue(in[i + k]);
    valid = valid && digit >= 0;
    value = value * 16 + static_cast<std::uint32_t>(digit < 0 ? 0 : digit);
  }
  i += 4;
  return valid || Error(InvalidEscape);
}

// After "\u". A decoded string takes surrogates only as a leading-trailing pair.
bool JsonCursor::UnicodeEscape(std::string* out) {
  std::uint32_t unit;
  if (!Hex4(unit)) return false;
  if (out == nullptr) return true;
  if (unit >= 0xDC00 && unit <= 0xDFFF) return Error(LoneLeadingSurrogate);
  if (unit < 0xD800 || unit > 0xDBFF) {
    AppendUtf8(*out, unit);
    return true;
  }
  for (const char expected : {'\\', 'u'}) {
    if (i == in.size()) return Error(EofString);
    if (in[i++] != expected) return Error(UnexpectedEndOfHexEscape);
  }
  std::uint32_t trailing;
  if (!Hex4(trailing)) return false;
  if (trailing < 0xDC00 || trailing > 0xDFFF) return Error(LoneLeadingSurrogate);
  AppendUtf8(*out, 0x10000 + ((unit - 0xD800) << 10) + (trailing - 0xDC00));
  return true;
}

// After a backslash.
bool JsonCursor::Escape(std::string* out) {
  if (i == in.size()) return Error(EofString);
  char decoded;
  switch (in[i++]) {
    case '"': decoded = '"'; break;
    case '\\': decoded = '\\'; break;
    case '/': decoded = '/'; break;
    case 'b': decoded = '\b'; break;
    case 'f': decoded = '\f'; break;
    case 'n': decoded = '\n'; break;
    case 'r': decoded = '\r'; break;
    case 't': decoded = '\t'; break;
    case 'u': return UnicodeEscape(out);
    default: return Error(InvalidEscape);
  }
  if (out != nullptr) out->push_back(decoded);
  return true;
}

bool JsonCursor::String(std::string* out) {
  std::size_t run = i;
  for (;;) {
    while (i < in.size() && !StringStopTable.stop[static_cast<unsigned char>(in[i])]) ++i;
    if (i == in.size()) return Error(EofString);
    const char c = in[i];
    if (out != nullptr) out->append(in, run, i - run);
    ++i;
    if (c == '"') {
      // Reported at the closing quote, after the whole string has been read.
      if (out != nullptr && !IsValidUtf8(*out)) return Error(InvalidCodePoint);
      return true;
    }
    if (c != '\\') return Error(ControlCharacter);
    if (!Escape(out)) return false;
    run = i;
  }
}

// A number in a skipped value, at its "-" or first digit: grammar only, and a number that the
// end of the text cuts off is malformed.
bool JsonCursor::SkipNumber() {
  const auto spans = ScanNumber(in, i);
  if (!spans) return Fail(InvalidNumber, spans.error().position);
  i = spans->end;
  return true;
}

// A number that must be named, at its "-" or first digit. It must fit a double.
bool JsonCursor::DecodeNumber(JsonNumber& number) {
  const auto scanned = ScanNumber(in, i);
  if (!scanned) {
    return Fail(scanned.error().cut_off ? EofValue : InvalidNumber, scanned.error().position);
  }
  const NumberSpans& spans = *scanned;
  i = spans.end;

  std::int64_t exponent = 0;
  if (!spans.exponent.empty()) {
    const std::size_t exponent_begin = spans.end - spans.exponent.size();
    std::int32_t magnitude = 0;
    constexpr std::int32_t Max = std::numeric_limits<std::int32_t>::max();
    for (std::size_t k = 0; k < spans.exponent.size(); ++k) {
      const int digit = spans.exponent[k] - '0';
      if (magnitude > (Max - digit) / 10) {
        // An exponent beyond 32 bits: infinite unless the value is zero or shrinks.
        const bool zero = spans.whole.find_first_not_of('0') == std::string_view::npos &&
                          spans.fraction.find_first_not_of('0') == std::string_view::npos;
        if (!zero && !spans.exponent_negative) {
          return Fail(NumberOutOfRange, exponent_begin + k + 1);  // at that digit
        }
        number.kind = JsonNumber::Kind::Float;
        number.float_value = spans.negative ? -0.0 : 0.0;
        return true;
      }
      magnitude = magnitude * 10 + digit;
    }
    exponent = spans.exponent_negative ? -std::int64_t{magnitude} : magnitude;
  }

  if (spans.fraction.empty() && spans.exponent.empty()) {
    std::uint64_t magnitude = 0;
    bool fits = true;
    for (const char c : spans.whole) {
      const auto digit = static_cast<std::uint64_t>(c - '0');
      if (magnitude > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) {
        fits = false;
        break;
      }
      magnitude = magnitude * 10 + digit;
    }
    if (fits && !spans.negative) {
      number.kind = JsonNumber::Kind::Unsigned;
      number.unsigned_value = magnitude;
      return true;
    }
    if (fits && magnitude != 0 && magnitude <= (std::uint64_t{1} << 63)) {
      number.kind = JsonNumber::Kind::Signed;
      number.signed_value = static_cast<std::int64_t>(0 - magnitude);
      return true;
    }
    if (fits) {
      // -0 and negatives below -2^63 are floating point.
      number.kind = JsonNumber::Kind::Float;
      number.float_value = -static_cast<double>(magnitude);
      return true;
    }
  }

  const std::optional<double> value = DecimalToDouble(spans.whole, spans.fraction, exponent);
  if (!value) return Error(NumberOutOfRange);
  number.kind = JsonNumber::Kind::Float;
  number.float_value = spans.negative ? -*value : *value;
  return true;
}

// Iterative: the brackets still open are the only state kept.
bool JsonCursor::SkipValue() {
  stack.clear();
  for (;;) {
    // A value must come here.
    if (!SkipWhitespace()) return PeekError(EofValue);
    bool opened = false;
    switch (const char c = in[i]) {
      case 'n': ++i; if (!Ident("ull")) return false; break;
      case 't': ++i; if (!Ident("rue")) return false; break;
      case 'f': ++i; if (!Ident("alse")) return false; break;
      case '-': if (!SkipNumber()) return false; break;
      case '"': ++i; if (!String(nullptr)) return false; break;
      case '[':
      case '{':
        stack.push_back(c);
        ++i;
        opened = true;
        break;
      default:
        if (!IsAsciiDigit(c)) return PeekError(ExpectedValue);
        if (!SkipNumber()) return false;
        break;
    }
    if (stack.empty()) return true;

    // After a value: "," or closing brackets. After an opening bracket: its closing one or
    // the first element.
    bool after_value = !opened;
    for (;;) {
      const bool list = stack.back() == '[';
      if (!SkipWhitespace()) return PeekError(list ? EofList : EofObject);
      const char c = in[i];
      if (after_value && c == ',') {
        ++i;
        break;
      }
      if (c == (list ? ']' : '}')) {
        ++i;
        stack.pop_back();
        if (stack.empty()) return true;
        after_value = true;
        continue;
      }
      if (after_value) return PeekError(list ? ExpectedListCommaOrEnd : ExpectedObjectCommaOrEnd);
      break;
    }

    if (stack.back() == '{') {
      if (!SkipWhitespace()) return PeekError(EofObject);
      if (in[i] != '"') return PeekError(KeyMustBeString);
      ++i;
      if (!String(nullptr)) return false;
      if (!SkipWhitespace()) return PeekError(EofObject);
      if (in[i] != ':') return PeekError(ExpectedColon);
      ++i;
    }
  }
}

bool JsonCursor::InvalidType(const char* expected) {
  std::string found;
  switch (in[i]) {
    case 'n':
      ++i;
      if (!Ident("ull")) return false;
      found = "null";
      break;
    case 't':
      ++i;
      if (!Ident("rue")) return false;
      found = "boolean `true`";
      break;
    case 'f':
      ++i;
      if (!Ident("alse")) return false;
      found = "boolean `false`";
      break;
    case '"': {
      ++i;
      std::string text;
      if (!String(&text)) return false;
      found = "string " + EscapedString(text);
      break;
    }
    // Containers are named before they are read: the position stays at the bracket.
    case '[': found = "sequence"; break;
    case '{': found = "map"; break;
    default: {
      if (in[i] != '-' && !IsAsciiDigit(in[i])) return PeekError(ExpectedValue);
      JsonNumber number;
      if (!DecodeNumber(number)) return false;
      switch (number.kind) {
        case JsonNumber::Kind::Unsigned:
          found = "integer `" + std::to_string(number.unsigned_value) + "`";
          break;
        case JsonNumber::Kind::Signed:
          found = "integer `" + std::to_string(number.signed_value) + "`";
          break;
        case JsonNumber::Kind::Float:
          found = "floating point `" + ShortestDouble(number.float_value) + "`";
          break;
      }
      break;
    }
  }
  return Fail("invalid type: " + found + ", expected " + expected, i);
}

}  // namespace helper

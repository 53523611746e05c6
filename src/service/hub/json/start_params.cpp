#include "service/hub/json/start_params.h"

#include "service/hub/json/json_cursor.h"

#include <string>

namespace helper {

namespace {

// Expected texts of "invalid type".
constexpr const char* ExpectRecord = "struct StartParams";
constexpr const char* ExpectString = "a string";

// The record rules over the cursor: the object and array forms, their fields and the messages
// that name them. Containers here are one level deep; deeper ones are skipped values.
struct Decoder : JsonCursor {
  std::string key;

  // A field value or an element of the array form, at its first byte.
  bool StringValue(std::string& out) {
    if (in[i] != '"') return InvalidType(ExpectString);
    ++i;
    return String(&out);
  }

  // After "{".
  bool Object(StartParams& params) {
    bool have_path = false;
    bool have_arg = false;
    for (bool first = true;; first = false) {
      if (!SkipWhitespace()) return PeekError(EofObject);
      char c = in[i];
      if (c == '}') break;
      if (!first) {
        if (c != ',') return PeekError(ExpectedObjectCommaOrEnd);
        ++i;
        if (!SkipWhitespace()) return PeekError(EofValue);
        c = in[i];
        if (c == '}') return PeekError(TrailingComma);
      }
      if (c != '"') return PeekError(KeyMustBeString);
      ++i;
      key.clear();
      if (!String(&key)) return false;

      std::string* target = nullptr;
      if (key == "path") {
        if (have_path) {
          SkipWhitespace();
          return Fail("duplicate field `path`", i);
        }
        target = &params.path;
        have_path = true;
      } else if (key == "arg") {
        if (have_arg) {
          SkipWhitespace();
          return Fail("duplicate field `arg`", i);
        }
        target = &params.arg;
        have_arg = true;
      }

      if (!SkipWhitespace()) return PeekError(EofObject);
      if (in[i] != ':') return PeekError(ExpectedColon);
      ++i;
      if (target == nullptr) {
        if (!SkipValue()) return false;
      } else {
        if (!SkipWhitespace()) return PeekError(EofValue);
        if (!StringValue(*target)) return false;
      }
    }
    ++i;  // "}"
    if (!have_path) return Fail("missing field `path`", i);
    if (!have_arg) return Fail("missing field `arg`", i);
    return true;
  }

  // After "[".
  bool Array(StartParams& params) {
    if (!SkipWhitespace()) return PeekError(EofList);
    if (in[i] == ']') {
      ++i;
      return Fail("invalid length 0, expected struct StartParams with 2 elements", i);
    }
    if (!StringValue(params.path)) return false;

    if (!SkipWhitespace()) return PeekError(EofList);
    if (in[i] == ']') {
      ++i;
      return Fail("invalid length 1, expected struct StartParams with 2 elements", i);
    }
    if (in[i] != ',') return PeekError(ExpectedListCommaOrEnd);
    ++i;
    if (!SkipWhitespace()) return PeekError(EofValue);
    if (in[i] == ']') return PeekError(TrailingComma);
    if (!StringValue(params.arg)) return false;

    // Exactly two elements.
    if (!SkipWhitespace()) return PeekError(EofList);
    if (in[i] == ']') {
      ++i;
      return true;
    }
    if (in[i] == ',') {
      ++i;
      if (SkipWhitespace() && in[i] == ']') return PeekError(TrailingComma);
    }
    return PeekError(TrailingCharacters);
  }

  bool Body(StartParams& params) {
    if (!SkipWhitespace()) return PeekError(EofValue);
    if (in[i] == '{') {
      ++i;
      if (!Object(params)) return false;
    } else if (in[i] == '[') {
      ++i;
      if (!Array(params)) return false;
    } else {
      return InvalidType(ExpectRecord);
    }
    if (SkipWhitespace()) return PeekError(TrailingCharacters);
    return true;
  }
};

StartParamsError Locate(std::string_view body, const JsonFault& fault) {
  StartParamsError error;
  error.message = fault.message;
  const std::string_view before = body.substr(0, fault.position);
  for (const char c : before) {
    if (c == '\n') ++error.line;
  }
  const std::size_t last_lf = before.rfind('\n');
  error.column = last_lf == std::string_view::npos ? before.size() : before.size() - last_lf - 1;
  return error;
}

}  // namespace

std::string ErrorText(const StartParamsError& error) {
  return error.message + " at line " + std::to_string(error.line) + " column " +
         std::to_string(error.column);
}

boost::system::result<StartParams, StartParamsError> DecodeStartParams(std::string_view body) {
  Decoder decoder;
  decoder.in = body;
  StartParams params;
  if (!decoder.Body(params)) return Locate(body, decoder.fault);
  return params;
}

}  // namespace helper

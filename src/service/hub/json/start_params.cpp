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

// A field value or an element of the array form, at its first byte.
bool StringValue(JsonCursor& json, std::string& out) {
  if (json.in[json.i] != '"') return json.InvalidType(ExpectString);
  ++json.i;
  return json.String(&out);
}

// After "{".
bool Object(JsonCursor& json, StartParams& params) {
  std::string key;  // one buffer for every key
  bool have_path = false;
  bool have_arg = false;
  for (bool first = true;; first = false) {
    if (!json.SkipWhitespace()) return json.PeekError(EofObject);
    char c = json.in[json.i];
    if (c == '}') break;
    if (!first) {
      if (c != ',') return json.PeekError(ExpectedObjectCommaOrEnd);
      ++json.i;
      if (!json.SkipWhitespace()) return json.PeekError(EofValue);
      c = json.in[json.i];
      if (c == '}') return json.PeekError(TrailingComma);
    }
    if (c != '"') return json.PeekError(KeyMustBeString);
    ++json.i;
    key.clear();
    if (!json.String(&key)) return false;

    std::string* target = nullptr;
    if (key == "path") {
      if (have_path) {
        json.SkipWhitespace();
        return json.Fail("duplicate field `path`", json.i);
      }
      target = &params.path;
      have_path = true;
    } else if (key == "arg") {
      if (have_arg) {
        json.SkipWhitespace();
        return json.Fail("duplicate field `arg`", json.i);
      }
      target = &params.arg;
      have_arg = true;
    }

    if (!json.SkipWhitespace()) return json.PeekError(EofObject);
    if (json.in[json.i] != ':') return json.PeekError(ExpectedColon);
    ++json.i;
    if (target == nullptr) {
      if (!json.SkipValue()) return false;
    } else {
      if (!json.SkipWhitespace()) return json.PeekError(EofValue);
      if (!StringValue(json, *target)) return false;
    }
  }
  ++json.i;  // "}"
  if (!have_path) return json.Fail("missing field `path`", json.i);
  if (!have_arg) return json.Fail("missing field `arg`", json.i);
  return true;
}

// After "[".
bool Array(JsonCursor& json, StartParams& params) {
  if (!json.SkipWhitespace()) return json.PeekError(EofList);
  if (json.in[json.i] == ']') {
    ++json.i;
    return json.Fail("invalid length 0, expected struct StartParams with 2 elements", json.i);
  }
  if (!StringValue(json, params.path)) return false;

  if (!json.SkipWhitespace()) return json.PeekError(EofList);
  if (json.in[json.i] == ']') {
    ++json.i;
    return json.Fail("invalid length 1, expected struct StartParams with 2 elements", json.i);
  }
  if (json.in[json.i] != ',') return json.PeekError(ExpectedListCommaOrEnd);
  ++json.i;
  if (!json.SkipWhitespace()) return json.PeekError(EofValue);
  if (json.in[json.i] == ']') return json.PeekError(TrailingComma);
  if (!StringValue(json, params.arg)) return false;

  // Exactly two elements.
  if (!json.SkipWhitespace()) return json.PeekError(EofList);
  if (json.in[json.i] == ']') {
    ++json.i;
    return true;
  }
  if (json.in[json.i] == ',') {
    ++json.i;
    if (json.SkipWhitespace() && json.in[json.i] == ']') return json.PeekError(TrailingComma);
  }
  return json.PeekError(TrailingCharacters);
}

bool Body(JsonCursor& json, StartParams& params) {
  if (!json.SkipWhitespace()) return json.PeekError(EofValue);
  if (json.in[json.i] == '{') {
    ++json.i;
    if (!Object(json, params)) return false;
  } else if (json.in[json.i] == '[') {
    ++json.i;
    if (!Array(json, params)) return false;
  } else {
    return json.InvalidType(ExpectRecord);
  }
  if (json.SkipWhitespace()) return json.PeekError(TrailingCharacters);
  return true;
}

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
  JsonCursor cursor;
  cursor.in = body;
  StartParams params;
  if (!Body(cursor, params)) return Locate(body, cursor.fault);
  return params;
}

}  // namespace helper

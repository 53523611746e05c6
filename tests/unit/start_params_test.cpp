// Decoding of the start request body: the record, every message and its line and column.

#include "service/hub/json/start_params.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace helper {
namespace {

// One decoding case: the body and the whole text it must produce, message and position together.
struct Case {
  std::string_view body;
  std::string_view text;  // ErrorText of the failure
};

// Folds success and failure into one string, so a body that decodes where it should fail shows its
// path and arg in the mismatch.
std::string Decode(std::string_view body) {
  auto result = DecodeStartParams(body);
  if (result) return "ok path=" + result->path + " arg=" + result->arg;
  return ErrorText(result.error());
}

// Each mismatch is labelled with its body, since many rows share one message.
void ExpectTexts(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    EXPECT_EQ(Decode(c.body), c.text) << "body: " << c.body;
  }
}

// The reference examples, verbatim: message, line and column of each.
TEST(StartParams, ReferenceExamples) {
  // Positions count bytes of the line up to the one the decoder stopped on. A number, null or
  // string is reported at its last byte, and a sequence or map at the byte just before its opening
  // bracket. A missing field is reported at the closing brace, and a repeated key at its closing
  // quote.
  ExpectTexts({
      {"", "EOF while parsing a value at line 1 column 0"},
      {"{", "EOF while parsing an object at line 1 column 1"},
      {"{}", "missing field `path` at line 1 column 2"},
      {R"({"arg":"-v"})", "missing field `path` at line 1 column 12"},
      {R"({"path":"a","arg":"b","path":"c"})", "duplicate field `path` at line 1 column 28"},
      {R"({"path":1,"arg":"b"})", "invalid type: integer `1`, expected a string at line 1 column 9"},
      {R"({"path":null,"arg":"b"})", "invalid type: null, expected a string at line 1 column 12"},
      {R"({"path":["a"],"arg":"b"})",
       "invalid type: sequence, expected a string at line 1 column 8"},
      {R"({"path":1.5e3,"arg":"b"})",
       "invalid type: floating point `1500.0`, expected a string at line 1 column 13"},
      {R"({"path":-0,"arg":"b"})",
       "invalid type: floating point `-0.0`, expected a string at line 1 column 10"},
      {R"({"path":1e400,"arg":"b"})", "number out of range at line 1 column 13"},
      {R"({"path":"a" "arg":"b"})", "expected `,` or `}` at line 1 column 13"},
      {R"({"path":"a","arg":"b",})", "trailing comma at line 1 column 23"},
      {R"({"path":"a","arg":"b"} x)", "trailing characters at line 1 column 24"},
      {"[]", "invalid length 0, expected struct StartParams with 2 elements at line 1 column 2"},
      {R"(["a"])",
       "invalid length 1, expected struct StartParams with 2 elements at line 1 column 5"},
      {R"(["a","b","c"])", "trailing characters at line 1 column 10"},
      {"null", "invalid type: null, expected struct StartParams at line 1 column 4"},
      {R"("x")", R"(invalid type: string "x", expected struct StartParams at line 1 column 3)"},
      {"{\n  \"path\": 5\n}", "invalid type: integer `5`, expected a string at line 2 column 11"},
  });
}

// The record comes either as an object with both keys in any order or as a two-element array of
// path then arg. Space, tab, CR and LF may surround any token, and keys may be written with
// escapes.
TEST(StartParams, AcceptsBothFormsInAnyMemberOrder) {
  for (std::string_view body : {
           R"({"path":"C:\\x.exe","arg":"-v"})",
           R"(["C:\\x.exe","-v"])",
           R"({"arg":"-v","path":"C:\\x.exe"})",
           " \r\n\t{ \"path\" : \"C:\\\\x.exe\" ,\r\n \"arg\" : \"-v\" }\r\n",
           "[ \"C:\\\\x.exe\" ,\n\"-v\" ]\n",
           R"({"p\u0061th":"C:\\x.exe","\u0061rg":"-v"})",
       }) {
    // Every form must give the same record, the doubled backslash decoding to one.
    EXPECT_EQ(Decode(body), R"(ok path=C:\x.exe arg=-v)") << body;
  }
}

TEST(StartParams, DecodesEscapesSurrogatePairsAndRawUtf8) {
  struct Row {
    std::string_view body;
    std::string path;
  };
  const std::vector<Row> rows = {
      {R"(["", ""])", ""},
      {R"(["\"\\\/\b\f\n\r\t", ""])", "\"\\/\b\f\n\r\t"},
      {R"(["\u0000", ""])", std::string("\0", 1)},
      {R"(["\u00e9\u20AC", ""])", "\xC3\xA9\xE2\x82\xAC"},
      {R"(["\ud83d\ude00", ""])", "\xF0\x9F\x98\x80"},  // a pair is one character, U+1F600
      {R"(["\uDBFF\uDFFF", ""])", "\xF4\x8F\xBF\xBF"},
      {"[\"\xF0\x9F\x98\x80 \x7F\xE2\x82\xAC\", \"\"]", "\xF0\x9F\x98\x80 \x7F\xE2\x82\xAC"},
  };
  for (const Row& row : rows) {
    auto result = DecodeStartParams(row.body);
    ASSERT_TRUE(result) << row.body << ": " << ErrorText(result.error());
    EXPECT_EQ(result->path, row.path) << row.body;
    EXPECT_EQ(result->arg, "");
  }
}

// Key matching is exact and case-sensitive, so Path and ARG are just other members. Members other
// than path and arg may repeat and may hold values of any kind at any depth.
TEST(StartParams, IgnoresOtherMembersHoweverNestedAndRepeated) {
  for (std::string_view body : {
           R"({"x":1,"path":"a","x":[],"arg":"b","x":{"y":[null,true,false,-1.5e+3,"s",{}]}})",
           R"({"Path":"z","path":"a","ARG":"z","arg":"b"})",
           // Skipped strings are not decoded: invalid UTF-8 and lone surrogates pass.
           "{\"x\":\"\xFF\xC0\x80\",\"path\":\"a\",\"arg\":\"b\"}",
           R"({"x":"\ud800\udc00\udc00\ud800","path":"a","arg":"b"})",
           "{\"x\":{\"\xFF\":\"\xED\xA0\x80\"},\"path\":\"a\",\"arg\":\"b\"}",
           // Skipped numbers are not range checked.
           R"({"x":1e999999999999,"y":-123456789012345678901234567890,"path":"a","arg":"b"})",
       }) {
    EXPECT_EQ(Decode(body), "ok path=a arg=b") << body;
  }
}

TEST(StartParams, SkippedValuesNestWithoutRecursion) {
  // Recursion this deep would overflow the stack; a byte per bracket does not.
  constexpr std::size_t Depth = 100000;
  std::string body = R"({"x":)";
  // Levels alternate an array and an object with key k, so both kinds of bracket are skipped; the
  // closing loop walks the same k downwards, giving each level its matching bracket.
  for (std::size_t k = 0; k < Depth; ++k) body += k % 2 ? R"({"k":)" : "[";
  body += "1";
  for (std::size_t k = Depth; k-- > 0;) body += k % 2 ? "}" : "]";
  body += R"(,"path":"a","arg":"b"})";
  EXPECT_EQ(Decode(body), "ok path=a arg=b");

  // Left open, the innermost unclosed construct names the message, and the column is the last byte
  // of the body.
  std::string open = R"({"x":)" + std::string(Depth, '[');
  EXPECT_EQ(Decode(open), "EOF while parsing a list at line 1 column " +
                              std::to_string(open.size()));
}

// One table per message: where each rule of the grammar and of the record reports its error.
TEST(StartParams, EofMessages) {
  // Each EOF message names the construct open when the bytes ran out (list, object, string or
  // value) at the column of the last byte present. Inside a key it is a string, and right after a
  // colon it is a value.
  ExpectTexts({
      {"[", "EOF while parsing a list at line 1 column 1"},
      {R"(["a")", "EOF while parsing a list at line 1 column 4"},
      {R"(["a","b")", "EOF while parsing a list at line 1 column 8"},
      {R"({"x":[)", "EOF while parsing a list at line 1 column 6"},
      {R"({"x":[1 )", "EOF while parsing a list at line 1 column 8"},
      {R"({"x":[[],)", "EOF while parsing a value at line 1 column 9"},
      {R"({"path":"a")", "EOF while parsing an object at line 1 column 11"},
      {R"({"path")", "EOF while parsing an object at line 1 column 7"},
      {R"({"path" )", "EOF while parsing an object at line 1 column 8"},
      {R"({"x":{)", "EOF while parsing an object at line 1 column 6"},
      {R"({"x":{"a")", "EOF while parsing an object at line 1 column 9"},
      {R"({"x":{"a":1)", "EOF while parsing an object at line 1 column 11"},
      {R"({"x":{"a":1,)", "EOF while parsing an object at line 1 column 12"},
      {"\"", "EOF while parsing a string at line 1 column 1"},
      {R"({"pa)", "EOF while parsing a string at line 1 column 4"},
      {R"({"path":"a\)", "EOF while parsing a string at line 1 column 11"},
      {R"({"path":"\u12)", "EOF while parsing a string at line 1 column 13"},
      {R"({"path":"\u12G)", "EOF while parsing a string at line 1 column 14"},
      {R"({"x":"\u1)", "EOF while parsing a string at line 1 column 9"},
      {R"({"x":"a)", "EOF while parsing a string at line 1 column 7"},
      {R"({"path":"\ud83d)", "EOF while parsing a string at line 1 column 15"},
      {R"({"path":"\ud83d\)", "EOF while parsing a string at line 1 column 16"},
      {R"({"path":"\ud83d\u12)", "EOF while parsing a string at line 1 column 19"},
      {"   ", "EOF while parsing a value at line 1 column 3"},
      {"\r\n\n", "EOF while parsing a value at line 3 column 0"},
      {R"({"path":)", "EOF while parsing a value at line 1 column 8"},
      {R"({"x": )", "EOF while parsing a value at line 1 column 6"},
      {R"({"path":"a",)", "EOF while parsing a value at line 1 column 12"},
      {R"(["a",)", "EOF while parsing a value at line 1 column 5"},
      {R"({"x":[1,)", "EOF while parsing a value at line 1 column 8"},
      {R"({"x":tr)", "EOF while parsing a value at line 1 column 7"},
      {R"({"path":nu)", "EOF while parsing a value at line 1 column 10"},
      {"tru", "EOF while parsing a value at line 1 column 3"},
      {"-", "EOF while parsing a value at line 1 column 1"},
      {R"({"path":-)", "EOF while parsing a value at line 1 column 9"},
      {R"({"path":1.)", "EOF while parsing a value at line 1 column 10"},
      {R"({"path":1e)", "EOF while parsing a value at line 1 column 10"},
      {R"({"path":1E-)", "EOF while parsing a value at line 1 column 11"},
  });
}

// Each message falls at the first byte that cannot continue. A broken literal such as nul! gives
// expected ident at the wrong letter. A byte that starts no value gives expected value, including
// a leading UTF-8 byte order mark, a plus sign and a bare fraction.
TEST(StartParams, ExpectedMessages) {
  ExpectTexts({
      {R"({"path" 1)", "expected `:` at line 1 column 9"},
      {R"({"x"})", "expected `:` at line 1 column 5"},
      {R"({"x":{"a" 1}})", "expected `:` at line 1 column 11"},
      {R"(["a" "b"])", "expected `,` or `]` at line 1 column 6"},
      {R"(["a"})", "expected `,` or `]` at line 1 column 5"},
      {R"({"x":[1 2]})", "expected `,` or `]` at line 1 column 9"},
      {R"({"x":[1})", "expected `,` or `]` at line 1 column 8"},
      {R"({"x":1 "y":2})", "expected `,` or `}` at line 1 column 8"},
      {R"({"x":{"a":1]})", "expected `,` or `}` at line 1 column 12"},
      {R"({"x":1])", "expected `,` or `}` at line 1 column 7"},
      {"nul!", "expected ident at line 1 column 4"},
      {R"({"path":tx)", "expected ident at line 1 column 10"},
      {R"({"x":fals})", "expected ident at line 1 column 10"},
      {"[nx", "expected ident at line 1 column 3"},
      {"x", "expected value at line 1 column 1"},
      {"\xEF\xBB\xBF{\"path\":\"a\",\"arg\":\"b\"}", "expected value at line 1 column 1"},
      {R"({"x":})", "expected value at line 1 column 6"},
      {R"({"x":[1,]})", "expected value at line 1 column 9"},
      {R"({"x":[,]})", "expected value at line 1 column 7"},
      {R"({"x":[}})", "expected value at line 1 column 7"},
      {R"({"x":+1})", "expected value at line 1 column 6"},
      {R"({"path":})", "expected value at line 1 column 9"},
      {R"({"path":'a'})", "expected value at line 1 column 9"},
      {R"(["a",})", "expected value at line 1 column 6"},
      {R"([.5])", "expected value at line 1 column 2"},
  });
}

TEST(StartParams, EscapeAndSurrogateMessages) {
  ExpectTexts({
      {R"({"path":"\x"})", "invalid escape at line 1 column 11"},
      {R"({"path":"\'"})", "invalid escape at line 1 column 11"},
      {R"({"path":"\u12G4"})", "invalid escape at line 1 column 15"},
      {R"({"path":"\ud83d\uZZZZ"})", "invalid escape at line 1 column 21"},
      {R"({"x":"\q"})", "invalid escape at line 1 column 8"},
      {R"({"x":"\uZZZZ"})", "invalid escape at line 1 column 12"},
      {R"({"path":"\udc00"})", "lone leading surrogate in hex escape at line 1 column 15"},
      {R"({"path":"\ud83d\u0041"})", "lone leading surrogate in hex escape at line 1 column 21"},
      {R"({"path":"\ud83d\ud83d"})", "lone leading surrogate in hex escape at line 1 column 21"},
      {R"({"\udfff":1})", "lone leading surrogate in hex escape at line 1 column 8"},
      {R"({"path":"\ud83d","arg":"b"})", "unexpected end of hex escape at line 1 column 16"},
      {R"({"path":"\ud83dx"})", "unexpected end of hex escape at line 1 column 16"},
      {R"({"path":"\ud83d\n"})", "unexpected end of hex escape at line 1 column 17"},
      {R"(["a","\ud800\\"])", "unexpected end of hex escape at line 1 column 14"},
  });
}

// A leading zero followed by a digit is refused at that digit. A sign, point or exponent marker
// with no digit after it is refused at the byte that should have been one. Every out-of-range
// value in this table is reported at the number's last byte.
TEST(StartParams, NumberMessages) {
  ExpectTexts({
      {R"({"path":01})", "invalid number at line 1 column 10"},
      {R"({"path":-01})", "invalid number at line 1 column 11"},
      {R"({"path":-a})", "invalid number at line 1 column 10"},
      {R"({"path":1.x})", "invalid number at line 1 column 11"},
      {R"({"path":1.e5})", "invalid number at line 1 column 11"},
      {R"({"path":1ex})", "invalid number at line 1 column 11"},
      {R"({"path":1e+x})", "invalid number at line 1 column 12"},
      {"-x", "invalid number at line 1 column 2"},
      {R"({"x":00})", "invalid number at line 1 column 7"},
      {R"({"x":-})", "invalid number at line 1 column 7"},
      {R"({"x":1.})", "invalid number at line 1 column 8"},
      {R"({"x":1e})", "invalid number at line 1 column 8"},
      // A skipped number cut off by the end of the body is malformed, not unfinished.
      {R"({"x":-)", "invalid number at line 1 column 6"},
      {R"({"x":1.)", "invalid number at line 1 column 7"},
      {R"({"x":1e)", "invalid number at line 1 column 7"},
      {R"({"x":1e-)", "invalid number at line 1 column 8"},
      {R"({"path":-1e400})", "number out of range at line 1 column 14"},
      {R"({"path":1.8e308})", "number out of range at line 1 column 15"},
      {R"({"path":0.1e310})", "number out of range at line 1 column 15"},
      // Past the largest 32-bit exponent the error comes at that digit.
      {R"({"path":1e9999999999})", "number out of range at line 1 column 20"},
      {R"({"path":1e2147483648})", "number out of range at line 1 column 20"},
      {"1" + std::string(400, '0'), "number out of range at line 1 column 401"},
  });
  // An exponent of exactly 2147483647 is still read to its end before the range error. A zero
  // mantissa or a negative exponent, however long, never overflows; it yields a signed zero,
  // reported as a value of the wrong type.
  ExpectTexts({
      {R"({"path":1e2147483647})", "number out of range at line 1 column 20"},
      {R"({"path":0e9999999999})",
       "invalid type: floating point `0.0`, expected a string at line 1 column 20"},
      {R"({"path":-1e-9999999999})",
       "invalid type: floating point `-0.0`, expected a string at line 1 column 22"},
  });
}

// Raw bytes of a decoded string are checked as UTF-8 together with what its escapes produce, and a
// failure is placed at the string's closing quote, as each column shows. Control bytes 0x00 to
// 0x1F are refused at the byte itself.
TEST(StartParams, StringContentMessages) {
  ExpectTexts({
      {"{\"path\":\"\xFF\",\"arg\":\"b\"}", "invalid unicode code point at line 1 column 11"},
      {"{\"path\":\"a\",\"arg\":\"\xC3\"}", "invalid unicode code point at line 1 column 21"},
      {"{\"\xC3\":1}", "invalid unicode code point at line 1 column 4"},
      {"[\"\xC0\x80\",\"b\"]", "invalid unicode code point at line 1 column 5"},        // overlong
      {"[\"\xED\xA0\x80\",\"b\"]", "invalid unicode code point at line 1 column 6"},    // surrogate
      {"[\"\xF4\x90\x80\x80\",\"b\"]", "invalid unicode code point at line 1 column 7"},  // > U+10FFFF
      {"\"\xE2\x82\"", "invalid unicode code point at line 1 column 4"},
      // Raw bytes around an escape are checked together: C3 C2 A9 A9 is not UTF-8.
      {"[\"a\xC3\\u00a9\xA9\",\"b\"]", "invalid unicode code point at line 1 column 12"},
      // A raw LF counts as a line even inside the string it breaks.
      {"{\"path\":\"a\nb\"}",
       "control character (\\u0000-\\u001F) found while parsing a string at line 2 column 0"},
      {"{\"path\":\"a\tb\"}",
       "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 11"},
      {"{\"x\":\"\x01\"}",
       "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 7"},
      {std::string_view("[\"\0\"]", 5),
       "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
  });
}

// Only the record's own level reports trailing comma; inside a skipped value a comma before a
// closing bracket gives key must be a string or expected value. In the array form, a comma after
// the second element followed by ] is a trailing comma. Anything else after that comma is trailing
// characters at that byte, and if the body ends there it is trailing characters at the comma.
TEST(StartParams, SeparatorMessages) {
  ExpectTexts({
      {"{1}", "key must be a string at line 1 column 2"},
      {R"({"path":"a",1})", "key must be a string at line 1 column 13"},
      {R"({"x":{1:2}})", "key must be a string at line 1 column 7"},
      {R"({"x":{"a":1,}})", "key must be a string at line 1 column 13"},
      {R"({,})", "key must be a string at line 1 column 2"},
      {R"({"path":"a", })", "trailing comma at line 1 column 14"},
      {R"(["a",])", "trailing comma at line 1 column 6"},
      {R"(["a", ])", "trailing comma at line 1 column 7"},
      {R"(["a","b",])", "trailing comma at line 1 column 10"},
      {R"(["a","b" x)", "trailing characters at line 1 column 10"},
      {R"(["a","b",)", "trailing characters at line 1 column 9"},
      {R"(["a","b", "c")", "trailing characters at line 1 column 11"},
      {R"({"path":"a","arg":"b"}})", "trailing characters at line 1 column 23"},
      {R"(["a","b"] [)", "trailing characters at line 1 column 11"},
  });
}

// Missing fields are reported at the closing brace once the object ends, path before arg. A key
// equal to one already seen, even spelled with an escape, is refused after the whitespace that
// follows it, so the column moves past spaces but never onto the colon. An array shorter than two
// is refused at its ].
TEST(StartParams, RecordMessages) {
  ExpectTexts({
      {"{ }", "missing field `path` at line 1 column 3"},
      {R"({"Path":"a","arg":"b"})", "missing field `path` at line 1 column 22"},
      {R"({"path":"a"})", "missing field `arg` at line 1 column 12"},
      {R"({"path":"a","x":[]} )", "missing field `arg` at line 1 column 19"},
      // A repeated field is refused even with an equal value, before its ":" is read.
      {R"({"path":"a","path":"a","arg":"b"})", "duplicate field `path` at line 1 column 18"},
      {R"({"path":"a","path" :"a"})", "duplicate field `path` at line 1 column 19"},
      {R"({"path":"a","path"  x)", "duplicate field `path` at line 1 column 20"},
      {R"({"arg":"a","arg":"a"})", "duplicate field `arg` at line 1 column 16"},
      {R"({"arg":"a","\u0061rg")", "duplicate field `arg` at line 1 column 21"},
      {"[ ]", "invalid length 0, expected struct StartParams with 2 elements at line 1 column 3"},
      {R"(["a" ])",
       "invalid length 1, expected struct StartParams with 2 elements at line 1 column 6"},
  });
}

// The found value is described by kind, and booleans and numbers also by their text. An array or
// object is described before its bracket is consumed, hence the column of the byte just before it.
TEST(StartParams, InvalidTypeNamesWhatWasFound) {
  ExpectTexts({
      {R"({"path":true})", "invalid type: boolean `true`, expected a string at line 1 column 12"},
      {"[false,\"b\"]", "invalid type: boolean `false`, expected a string at line 1 column 6"},
      {R"(["a",null])", "invalid type: null, expected a string at line 1 column 9"},
      {R"({"path":{}})", "invalid type: map, expected a string at line 1 column 8"},
      {R"({"arg":"b","path":[]})", "invalid type: sequence, expected a string at line 1 column 18"},
      {"[{}]", "invalid type: map, expected a string at line 1 column 1"},
      {" [[", "invalid type: sequence, expected a string at line 1 column 2"},
      {"true", "invalid type: boolean `true`, expected struct StartParams at line 1 column 4"},
      {" 7 ", "invalid type: integer `7`, expected struct StartParams at line 1 column 2"},
      {"-1.5", "invalid type: floating point `-1.5`, expected struct StartParams at line 1 column 4"},
      // Found before whatever follows the value.
      {R"({"path":1x)", "invalid type: integer `1`, expected a string at line 1 column 9"},
  });
}

// Integers keep their decimal text up to the 64-bit limits; everything else is a double in its
// shortest form.
TEST(StartParams, NumbersAreNamedByTheirKind) {
  struct Row {
    std::string number;
    std::string_view found;
  };
  // Integers run from -2^63 to 2^64-1; one past either end, and any -0, becomes a double. Doubles
  // print in exponent form from 1e16 up and below 1e-5, with no plus sign and no .0. Otherwise
  // they print in plain form, with .0 added when whole. Inputs round to the nearest double, so
  // 1234567890123456.7 prints ending in 8, and 300 zeros before .5e-299 come to 10.0.
  const std::vector<Row> rows = {
      {"0", "integer `0`"},
      {"1500", "integer `1500`"},
      {"-7", "integer `-7`"},
      {"18446744073709551615", "integer `18446744073709551615`"},
      {"18446744073709551616", "floating point `1.8446744073709552e19`"},
      {"9223372036854775808", "integer `9223372036854775808`"},
      {"-9223372036854775808", "integer `-9223372036854775808`"},
      {"-9223372036854775809", "floating point `-9.223372036854776e18`"},
      {"-18446744073709551615", "floating point `-1.8446744073709552e19`"},
      {"100000000000000000000", "floating point `1e20`"},
      {"-0", "floating point `-0.0`"},
      {"0.0", "floating point `0.0`"},
      {"-0.0", "floating point `-0.0`"},
      {"0e5", "floating point `0.0`"},
      {"1e16", "floating point `1e16`"},
      {"1e15", "floating point `1000000000000000.0`"},
      {"12e15", "floating point `1.2e16`"},
      {"1e-7", "floating point `1e-7`"},
      {"0.000001", "floating point `1e-6`"},
      {"0.00001", "floating point `0.00001`"},
      {"1.5e20", "floating point `1.5e20`"},
      {"0.00125", "floating point `0.00125`"},
      {"12.5", "floating point `12.5`"},
      {"1.5e3", "floating point `1500.0`"},
      {"1500.0", "floating point `1500.0`"},
      {"1E2", "floating point `100.0`"},
      {"1e+2", "floating point `100.0`"},
      {"123e-2", "floating point `1.23`"},
      {"0.1", "floating point `0.1`"},
      {"-2.5E-3", "floating point `-0.0025`"},
      {"1234567890123456.7", "floating point `1234567890123456.8`"},
      {"1.7976931348623157e308", "floating point `1.7976931348623157e308`"},
      {"5e-324", "floating point `5e-324`"},
      {"1e-400", "floating point `0.0`"},
      {"-1e-400", "floating point `-0.0`"},
      {"0.30000000000000004", "floating point `0.30000000000000004`"},
      {"123456789012345678901234567890", "floating point `1.2345678901234568e29`"},
      {"1" + std::string(300, '0') + ".5e-299", "floating point `10.0`"},
  };
  for (const Row& row : rows) {
    // Bracketed, the number fills the path slot of the array form, hence expected a string;
    // body.size() - 1 is the column of its last byte, just before ].
    const std::string body = "[" + row.number + "]";
    EXPECT_EQ(Decode(body), "invalid type: " + std::string(row.found) +
                                ", expected a string at line 1 column " +
                                std::to_string(body.size() - 1))
        << row.number;
  }
}

// A string that is the whole body is shown escaped.
TEST(StartParams, StringsAreShownEscaped) {
  struct Row {
    std::string_view body;
    std::string_view shown;
  };
  const std::vector<Row> rows = {
      {R"("a\"b\\c\td\re\nf\u0000g'h/")", R"("a\"b\\c\td\re\nf\0g'h/")"},
      {R"("\u0001\u001f\u007f")", R"("\u{1}\u{1f}\u{7f}")"},
      {R"("\u00ad\u00a0\u2028\u2029\ufeff\u200d")", R"("\u{ad}\u{a0}\u{2028}\u{2029}\u{feff}\u{200d}")"},
      {R"("e\u0301")", R"("e\u{301}")"},  // a combining mark, though printable
      {R"("\u0378\ue000\udbff\udfff")", R"("\u{378}\u{e000}\u{10ffff}")"},  // unassigned, private
      {R"("\u00e9\u4e2d\ud83d\ude00 ~")", "\"\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80 ~\""},
      {R"("")", R"("")"},
  };
  // The column is body.size(), the closing quote that ends the string.
  for (const Row& row : rows) {
    EXPECT_EQ(Decode(row.body), "invalid type: string " + std::string(row.shown) +
                                    ", expected struct StartParams at line 1 column " +
                                    std::to_string(row.body.size()))
        << row.body;
  }
}

// Only LF starts a new line, so CR and tab each take a column. Columns count bytes, so a two-byte
// é takes two, and after an LF the column restarts at 0.
TEST(StartParams, PositionsCountBytesAndOnlyLineFeeds) {
  ExpectTexts({
      {"{\r\n\"path\":1}", "invalid type: integer `1`, expected a string at line 2 column 8"},
      {"\r\r{", "EOF while parsing an object at line 1 column 3"},
      {"{\n", "EOF while parsing an object at line 2 column 0"},
      {"[\"a\",\n\"b\",\n\"c\"]", "trailing characters at line 3 column 1"},
      {"{\"path\":\"\xC3\xA9\xC3\xA9\",\n\"arg\":\"b\",\n\"x\":\xC3}",
       "expected value at line 3 column 5"},
      {"\n\n\n{\"path\":\"a\"\n\n}", "missing field `arg` at line 6 column 1"},
      {"{\"path\":\"a\",\"arg\":\"b\"}\n\n\tx", "trailing characters at line 3 column 2"},
  });
}

}  // namespace
}  // namespace helper

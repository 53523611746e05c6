// Decoding one UTF-8 character: the code point and length that the escaped form of a string and
// the validity check both rely on; and the cut between characters that standard error and the
// child's log both make.

#include "platform/utf8.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace helper {
namespace {

// Guards the payload bits taken from the lead byte of each length, the boundary code points, and
// that only the first character is read.
TEST(Utf8, DecodesTheFirstCharacter) {
  struct Row {
    std::string_view bytes;
    char32_t code_point;
    std::size_t length;
  };
  const std::vector<Row> rows = {
      {std::string_view("\0", 1), 0, 1},
      {"A\xC3\xA9", U'A', 1},
      {"\x7F", 0x7F, 1},
      {"\xC2\x80", 0x80, 2},
      {"\xC3\xA9z", 0xE9, 2},
      {"\xDF\xBF", 0x7FF, 2},
      {"\xE0\xA0\x80", 0x800, 3},
      {"\xE2\x82\xAC", 0x20AC, 3},
      {"\xED\x9F\xBF", 0xD7FF, 3},
      {"\xEF\xBF\xBF", 0xFFFF, 3},
      {"\xF0\x90\x80\x80", 0x10000, 4},
      {"\xF0\x9F\x98\x80", 0x1F600, 4},
      {"\xF4\x8F\xBF\xBF", 0x10FFFF, 4},
  };
  for (const Row& row : rows) {
    const Utf8Char decoded = DecodeUtf8(row.bytes);
    EXPECT_EQ(decoded.code_point, row.code_point) << testing::PrintToString(row.bytes);
    EXPECT_EQ(decoded.length, row.length) << testing::PrintToString(row.bytes);
  }
}

// Guards that a broken encoding gives length 0 rather than a code point its bytes seem to spell.
TEST(Utf8, RefusesWhatIsNoEncoding) {
  for (const std::string_view bytes : {
           "\x80", "\xC1\xBF", "\xE0\x9F\xBF", "\xED\xA0\x80", "\xF0\x8F\xBF\xBF",
           "\xF4\x90\x80\x80", "\xF5\x80\x80\x80", "\xFF", "\xC2", "\xE2\x82\x41", "\xF0\x9F\x98",
       }) {
    EXPECT_EQ(DecodeUtf8(bytes).length, 0u) << testing::PrintToString(bytes);
  }
}

// Guards the validity check the log and the JSON decoder share: every boundary of each length,
// surrogates, overlong forms, code points past U+10FFFF, and sequences cut short or broken.
TEST(Utf8, ValidityCheck) {
  const struct {
    std::string bytes;
    bool valid;
  } cases[] = {
      {"", true},
      {"plain", true},
      {std::string(1, '\0'), true},
      {"\x7f", true},
      {"\xc2\x80", true},
      {"\xdf\xbf", true},
      {"\xe0\xa0\x80", true},
      {"\xed\x9f\xbf", true},
      {"\xee\x80\x80", true},
      {"\xef\xbf\xbf", true},
      {"\xf0\x90\x80\x80", true},
      {"\xf4\x8f\xbf\xbf", true},
      {"\x80", false},
      {"\xbf", false},
      {"\xc0\xaf", false},
      {"\xc1\xbf", false},
      {"\xe0\x9f\xbf", false},
      {"\xed\xa0\x80", false},
      {"\xed\xbf\xbf", false},
      {"\xf0\x8f\xbf\xbf", false},
      {"\xf4\x90\x80\x80", false},
      {"\xf5\x80\x80\x80", false},
      {"\xff", false},
      {"\xfe", false},
      {"\xc2", false},
      {"\xe2\x82", false},
      {"\xf0\x9f\x98", false},
      {"\xc2\x41", false},
      {"\xe2\x82\x41", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsValidUtf8(c.bytes), c.valid) << testing::PrintToString(c.bytes);
  }
}

// Guards the cut: a text within the limit kept whole, a limit inside a character of each length
// moved back to its start but never further, and more continuation bytes in a row than one
// character has (also at the text's start) giving no cut at all.
TEST(Utf8, CutsBeforeTheCharacterTheLimitSplits) {
  const std::string euro = "\xe2\x82\xac", grin = "\xf0\x9f\x98\x80";
  const struct {
    std::string text;
    std::size_t limit;
    std::optional<std::size_t> cut;
  } cases[] = {
      {"", 0, 0},
      {"abc", 3, 3},
      {"abc", 7, 3},
      {"abcd", 2, 2},
      {"a\xc3\xa9z", 1, 1},
      {"a\xc3\xa9z", 2, 1},
      {"a\xc3\xa9z", 3, 3},
      {"a" + euro + "z", 2, 1},
      {"a" + euro + "z", 3, 1},
      {"a" + euro + "z", 4, 4},
      {"ab" + grin + "c", 2, 2},
      {"ab" + grin + "c", 3, 2},
      {"ab" + grin + "c", 4, 2},
      {"ab" + grin + "c", 5, 2},
      {"ab" + grin + "c", 6, 6},
      {grin + grin, 6, 4},
      {"\xc3\xa9", 1, 0},
      {"a\x80\x80\x80\x80" "b", 4, std::nullopt},
      {"a\x80\x80\x80\x80" "b", 5, 5},
      {"\x80\x80z", 1, std::nullopt},
      {"\xffz", 1, 1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Utf8CutWithin(c.text, c.limit), c.cut)
        << testing::PrintToString(c.text) << " within " << c.limit;
  }
}

}  // namespace
}  // namespace helper

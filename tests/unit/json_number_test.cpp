// The one scan of a JSON number: the parts it hands to the decoder and where it finds a break.

#include "service/hub/json/json_number.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string_view>
#include <vector>

namespace helper {
namespace {

// Guards that each part is cut at the right byte, so that the decoder never reads a sign, a
// marker or a byte after the number as a digit.
TEST(JsonNumber, SpansSplitTheNumberIntoItsParts) {
  struct Row {
    std::string_view text;
    bool negative;
    std::string_view whole, fraction;
    bool exponent_negative;
    std::string_view exponent;
    std::size_t end;
  };
  const std::vector<Row> rows = {
      {"0", false, "0", "", false, "", 1},
      {"-0", true, "0", "", false, "", 2},
      {"1500,", false, "1500", "", false, "", 4},
      {"-12.50]", true, "12", "50", false, "", 6},
      {"1e5", false, "1", "", false, "5", 3},
      {"1E+05x", false, "1", "", false, "05", 5},
      {"-0.25e-300}", true, "0", "25", true, "300", 10},
      {"0.0", false, "0", "0", false, "", 3},
  };
  for (const Row& row : rows) {
    const auto spans = ScanNumber(row.text, 0);
    ASSERT_TRUE(spans) << row.text;
    EXPECT_EQ(spans->negative, row.negative) << row.text;
    EXPECT_EQ(spans->whole, row.whole) << row.text;
    EXPECT_EQ(spans->fraction, row.fraction) << row.text;
    EXPECT_EQ(spans->exponent_negative, row.exponent_negative) << row.text;
    EXPECT_EQ(spans->exponent, row.exponent) << row.text;
    EXPECT_EQ(spans->end, row.end) << row.text;
  }
}

// Guards the break positions the messages report, and that a number cut off by the end of the
// text is told apart from a malformed one.
TEST(JsonNumber, BreaksAtTheFirstByteTheGrammarRefuses) {
  struct Row {
    std::string_view text;
    std::size_t begin;
    std::size_t position;
    bool cut_off;
  };
  const std::vector<Row> rows = {
      {"-", 0, 1, true},       {"-x", 0, 2, false},     {"01", 0, 2, false},
      {"-01", 0, 3, false},    {"1.", 0, 2, true},      {"1.x", 0, 3, false},
      {"1.e5", 0, 3, false},   {"1e", 0, 2, true},      {"1e-", 0, 3, true},
      {"1e+x", 0, 4, false},   {"1ex", 0, 3, false},    {"[-.5", 1, 3, false},
  };
  for (const Row& row : rows) {
    const auto spans = ScanNumber(row.text, row.begin);
    ASSERT_FALSE(spans) << row.text;
    EXPECT_EQ(spans.error().position, row.position) << row.text;
    EXPECT_EQ(spans.error().cut_off, row.cut_off) << row.text;
  }
}

}  // namespace
}  // namespace helper

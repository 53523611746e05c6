#include "platform/wide_text.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace helper {
namespace {

using namespace std::string_literals;

// The strict conversion into a buffer of its own, as a string to compare.
std::optional<std::string> ValidUtf8(std::wstring_view wide) {
  char buffer[64];
  const std::optional<std::size_t> size = Utf8FromValidWideInto(wide, buffer);
  if (!size) return std::nullopt;
  return std::string(buffer, *size);
}

// Guards both directions against lost or altered units: ASCII, two-, three- and four-byte
// sequences (a surrogate pair), an embedded NUL and the empty text come back unchanged.
TEST(WideText, ValidTextsRoundTrip) {
  const struct {
    std::string utf8;
    std::wstring wide;
  } cases[] = {
      {"", L""},
      {"abc", L"abc"},
      {"a\0b"s, L"a\0b"s},
      {"\xC3\xA9", L"\u00E9"},
      {"\xE2\x82\xAC", L"\u20AC"},
      {"\xF0\x9F\x98\x80", L"\xD83D\xDE00"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(WideFromUtf8(c.utf8), c.wide) << c.utf8;
    EXPECT_EQ(Utf8FromWide(c.wide), c.utf8) << c.utf8;
    EXPECT_EQ(ValidUtf8(c.wide), std::optional(c.utf8)) << c.utf8;
  }
}

// Guards the two treatments of invalid UTF-16: the lenient form replaces an unpaired surrogate
// with U+FFFD, the strict form refuses the whole text (the error texts rely on the refusal).
TEST(WideText, UnpairedSurrogates) {
  const std::wstring cases[] = {L"a\xD800", L"\xDC00z", L"\xDE00\xD83D"};
  for (const std::wstring& wide : cases) {
    EXPECT_NE(Utf8FromWide(wide).find("\xEF\xBF\xBD"), std::string::npos);
    EXPECT_EQ(ValidUtf8(wide), std::nullopt);
  }
}

// Guards the fixed buffer of the strict form: UTF-8 that does not fit is refused, and nothing is
// written past the buffer.
TEST(WideText, StrictFormRefusesWhatDoesNotFit) {
  char buffer[4] = {'-', '-', '-', '-'};
  EXPECT_EQ(Utf8FromValidWideInto(L"\u20AC", std::span(buffer, 3)), std::optional<std::size_t>(3));
  EXPECT_EQ(std::string_view(buffer, 4), "\xE2\x82\xAC-");
  EXPECT_EQ(Utf8FromValidWideInto(L"a\u20AC", std::span(buffer, 3)), std::nullopt);
  EXPECT_EQ(buffer[3], '-');
}

// Guards the lenient UTF-8 reading: a stray byte becomes U+FFFD and the text around it
// survives.
TEST(WideText, InvalidUtf8BecomesReplacementCharacter) {
  EXPECT_EQ(WideFromUtf8("a\xFFz"), L"a\uFFFDz");
}

}  // namespace
}  // namespace helper

#include "service/hub/child/log_lines.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace helper {
namespace {

using Entries = std::vector<std::string>;

// A source that hands out `bytes` in reads of at most `chunk` bytes, then ends the stream or,
// with `fail_at_end`, fails.
LogSource ChunkedSource(std::string bytes, std::size_t chunk, bool fail_at_end = false) {
  auto offset = std::make_shared<std::size_t>(0);
  return [bytes = std::move(bytes), chunk, fail_at_end,
          offset](std::span<char> buffer) -> std::optional<std::size_t> {
    EXPECT_EQ(buffer.size(), LogReadSize);
    const std::size_t count = std::min({chunk, buffer.size(), bytes.size() - *offset});
    if (count == 0 && fail_at_end) return std::nullopt;
    std::memcpy(buffer.data(), bytes.data() + *offset, count);
    *offset += count;
    return count;
  };
}

Entries Collect(const std::string& bytes, std::size_t chunk, bool fail_at_end = false) {
  Entries entries;
  CopyLogLines(ChunkedSource(bytes, chunk, fail_at_end),
               [&entries](std::string text) { entries.push_back(std::move(text)); });
  return entries;
}

// Guards the line rules: one CR before the newline goes, any other CR stays, the last line
// keeps all its bytes, and a line that is not UTF-8 ends the copy with what came before kept.
// Every input is also fed in reads of every smaller size.
TEST(LogLines, LineRules) {
  const struct {
    std::string bytes;
    Entries entries;
  } cases[] = {
      {"", {}},
      {"a\n", {"a"}},
      {"\n", {""}},
      {"\n\n", {"", ""}},
      {"a\r\n", {"a"}},
      {"a\r\r\n", {"a\r"}},
      {"a\rb\n", {"a\rb"}},
      {"\r\n", {""}},
      {"a\nb", {"a", "b"}},
      {"a\nb\r", {"a", "b\r"}},
      {"\r", {"\r"}},
      {"one\ntwo\r\nthree\n", {"one", "two", "three"}},
      {"a\n\xff\nb\n", {"a"}},
      {"a\nb\xff", {"a"}},
      {"x\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\n", {"x\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80"}},
      {"a\n\xc0\x80\n", {"a"}},
      {"a\n\xed\xa0\x80\nb\n", {"a"}},
      {"a\n\xf4\x90\x80\x80\n", {"a"}},
      {"a\n\xe2\x82\nb\n", {"a"}},
      {std::string("nul\0inside\n", 11), {std::string("nul\0inside", 10)}},
  };
  for (const auto& c : cases) {
    for (std::size_t chunk = 1; chunk <= std::max<std::size_t>(c.bytes.size(), 1); ++chunk) {
      EXPECT_EQ(Collect(c.bytes, chunk), c.entries)
          << "input " << testing::PrintToString(c.bytes) << " in reads of " << chunk;
    }
  }
}

// Guards that a failed read drops the part of a line collected so far but keeps whole lines.
TEST(LogLines, FailedReadDropsPartialLine) {
  EXPECT_EQ(Collect("a\nbc", 2, true), (Entries{"a"}));
  EXPECT_EQ(Collect("a\nb\n", 4, true), (Entries{"a", "b"}));
}

// Guards that a line longer than one read is collected across reads into one entry.
TEST(LogLines, LineLongerThanOneRead) {
  const std::string line(3 * LogReadSize + 17, 'x');
  for (std::size_t chunk : {LogReadSize, std::size_t{1000}, std::size_t{7}}) {
    EXPECT_EQ(Collect(line + "\nnext\n", chunk), (Entries{line, "next"})) << chunk;
  }
}

// Guards the bound on one entry: a line up to the limit (after its CR goes) stays whole, a
// longer one is cut between characters, the pieces together are the whole line, and an invalid
// piece ends the copy with the pieces before it kept.
TEST(LogLines, LongLineIsCutBetweenCharacters) {
  const std::size_t limit = LogLineLimit;
  const std::string full(limit, 'a');
  const std::string euro = "\xe2\x82\xac";
  const struct {
    std::string bytes;
    Entries entries;
  } cases[] = {
      {full + "\n", {full}},
      {full + "\r\n", {full}},
      {full + "\r", {full, "\r"}},
      {full + "b\n", {full, "b"}},
      {full + "b\r\n", {full, "b"}},
      {full + "bc", {full, "bc"}},
      {std::string(limit - 1, 'a') + euro + "b\n", {std::string(limit - 1, 'a'), euro + "b"}},
      {std::string(limit - 3, 'a') + euro + "\n", {std::string(limit - 3, 'a') + euro}},
      {std::string(limit - 2, 'a') + euro + "\n", {std::string(limit - 2, 'a'), euro}},
      {full + full + "tail\n", {full, full, "tail"}},
      {full + "\xff\n", {full}},
      {std::string(limit - 1, 'a') + "\xe2\x82\x41" + "b\n", {std::string(limit - 1, 'a')}},
      {full + "b\nnext\n", {full, "b", "next"}},
  };
  for (const auto& c : cases) {
    for (std::size_t chunk : {LogReadSize, std::size_t{4093}}) {
      const Entries entries = Collect(c.bytes, chunk);
      EXPECT_TRUE(entries == c.entries) << "case of " << c.bytes.size() << " bytes in reads of "
                                        << chunk << ": " << entries.size() << " entries";
    }
  }
}

}  // namespace
}  // namespace helper

#include "service/hub/child/log_buffer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace helper {
namespace {

std::vector<std::string> Numbered(const std::string& tag, int first, int last) {
  std::vector<std::string> entries;
  for (int i = first; i <= last; ++i) entries.push_back(tag + std::to_string(i) + "\n");
  return entries;
}

// The log is process-wide and never cleared: a case that needs a known log fills it to capacity
// with entries of its own first.
void FillWith(const std::string& tag) {
  for (std::size_t i = 1; i <= LogCapacity; ++i) AppendLog(tag + std::to_string(i));
}

// Guards against a log that starts with anything in it. Only a fresh process shows the log
// before its first append, so the check runs in one: the thread-safe style starts the test
// program anew rather than forking this one.
TEST(LogBuffer, EmptyBeforeFirstAppend) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(std::exit(CopyLog().empty() ? 0 : 1), testing::ExitedWithCode(0), "");
}

// Guards the ring: the 101st entry drops exactly the oldest and keeps the order.
TEST(LogBuffer, HundredAndFirstDropsOldest) {
  FillWith("ring ");
  AppendLog("ring 101");
  EXPECT_EQ(CopyLog(), Numbered("ring ", 2, 101));
  AppendLog("ring 102");
  EXPECT_EQ(CopyLog(), Numbered("ring ", 3, 102));
}

// Guards that reading removes nothing and that each entry gets exactly one newline.
TEST(LogBuffer, CopyChangesNothingAndEntriesEndWithNewline) {
  FillWith("copy ");
  AppendLog("");
  AppendLog("with\r");
  const std::vector<std::string> first = CopyLog();
  EXPECT_EQ(first, CopyLog());
  ASSERT_EQ(first.size(), LogCapacity);
  EXPECT_EQ(first[97], "copy 100\n");
  EXPECT_EQ(first[98], "\n");
  EXPECT_EQ(first[99], "with\r\n");
}

// Guards the lock: concurrent appends never lose an entry's place or exceed the capacity,
// and each writer's entries keep their order.
TEST(LogBuffer, ConcurrentAppendsKeepEachWritersOrder) {
  std::vector<std::thread> writers;
  for (const char* tag : {"a", "b"}) {
    writers.emplace_back([tag] {
      for (int i = 0; i < 50; ++i) AppendLog(tag + std::to_string(i));
    });
  }
  for (std::thread& writer : writers) writer.join();
  const std::vector<std::string> entries = CopyLog();
  ASSERT_EQ(entries.size(), LogCapacity);
  int next_a = 0, next_b = 0;
  for (const std::string& entry : entries) {
    ASSERT_TRUE(entry[0] == 'a' || entry[0] == 'b') << entry;
    int& next = entry[0] == 'a' ? next_a : next_b;
    EXPECT_EQ(entry.substr(1), std::to_string(next) + "\n");
    ++next;
  }
  EXPECT_EQ(next_a, 50);
  EXPECT_EQ(next_b, 50);
}

}  // namespace
}  // namespace helper

#include "service/hub/child/log_buffer.h"

#include <gtest/gtest.h>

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

// Runs first: the log is process-wide and is never cleared.
TEST(LogBuffer, EmptyBeforeFirstAppend) { EXPECT_TRUE(CopyLog().empty()); }

// Guards the ring: the 101st entry drops exactly the oldest and keeps the order.
TEST(LogBuffer, HundredAndFirstDropsOldest) {
  for (int i = 1; i <= 101; ++i) AppendLog("entry " + std::to_string(i));
  EXPECT_EQ(CopyLog(), Numbered("entry ", 2, 101));
  AppendLog("entry 102");
  EXPECT_EQ(CopyLog(), Numbered("entry ", 3, 102));
}

// Guards that reading removes nothing and that each entry gets exactly one newline.
TEST(LogBuffer, CopyChangesNothingAndEntriesEndWithNewline) {
  AppendLog("");
  AppendLog("with\r");
  const std::vector<std::string> first = CopyLog();
  EXPECT_EQ(first, CopyLog());
  ASSERT_EQ(first.size(), LogCapacity);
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
    int& next = entry[0] == 'a' ? next_a : next_b;
    EXPECT_EQ(entry.substr(1), std::to_string(next) + "\n");
    ++next;
  }
  EXPECT_EQ(next_a, 50);
  EXPECT_EQ(next_b, 50);
}

}  // namespace
}  // namespace helper

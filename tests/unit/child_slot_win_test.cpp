#include "service/hub/child/child_slot.h"

#include "platform/owned_handle.h"
#include "support/file_fixtures.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace helper {
namespace {

// Starts a fixture and returns its record, plus a duplicate of its process handle through
// which the test watches it after the slot has closed its own.
ChildProcess StartFixture(const wchar_t* name, OwnedHandle& watch) {
  const std::wstring path = FixturePath(name);
  std::wstring command_line = L"\"" + path + L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION started{};
  EXPECT_TRUE(CreateProcessW(path.c_str(), command_line.data(), nullptr, nullptr, FALSE, 0,
                             nullptr, nullptr, &startup, &started))
      << GetLastError();
  HANDLE duplicate = nullptr;
  EXPECT_TRUE(DuplicateHandle(GetCurrentProcess(), started.hProcess, GetCurrentProcess(),
                              &duplicate, 0, FALSE, DUPLICATE_SAME_ACCESS));
  watch = OwnedHandle(duplicate);
  return ChildProcess{OwnedHandle(started.hProcess), OwnedHandle(started.hThread)};
}

DWORD ExitCode(HANDLE process) {
  DWORD code = 0;
  EXPECT_TRUE(GetExitCodeProcess(process, &code));
  return code;
}

bool IsOpen(HANDLE handle) {
  DWORD flags = 0;
  return GetHandleInformation(handle, &flags) != 0;
}

void Store(ChildProcess child) {
  ChildSlotHold hold = HoldChildSlot();
  ASSERT_FALSE(hold.slot.child.has_value()) << "a child is only stored into an empty slot";
  hold.slot.child.emplace(std::move(child));
}

bool SlotIsEmpty() { return !HoldChildSlot().slot.child.has_value(); }

// Guards that a stop with no child answers "" and touches nothing.
TEST(ChildSlot, StopWithNoChild) {
  EXPECT_EQ(StopChild(), "");
  EXPECT_TRUE(SlotIsEmpty());
}

// Guards the kill: the child ends with exit code 1, has ended when the stop returns, and both
// of its handles are closed.
TEST(ChildSlot, StopKillsWithExitCodeOne) {
  OwnedHandle watch;
  ChildProcess child = StartFixture(L"sleeper.exe", watch);
  const HANDLE process = child.process.Get(), thread = child.thread.Get();
  Store(std::move(child));
  EXPECT_EQ(StopChild(), "");
  EXPECT_EQ(WaitForSingleObject(watch.Get(), 0), WAIT_OBJECT_0) << "stop returned before the end";
  EXPECT_EQ(ExitCode(watch.Get()), 1u);
  EXPECT_FALSE(IsOpen(process));
  EXPECT_FALSE(IsOpen(thread));
  EXPECT_TRUE(SlotIsEmpty());
}

// Guards that a child that ended by itself is released without fuss and keeps its own code.
TEST(ChildSlot, ChildThatAlreadyExited) {
  OwnedHandle watch;
  ChildProcess child = StartFixture(L"exits_at_once.exe", watch);
  ASSERT_EQ(WaitForSingleObject(watch.Get(), 30000), WAIT_OBJECT_0);
  Store(std::move(child));
  EXPECT_EQ(StopChild(), "");
  EXPECT_EQ(ExitCode(watch.Get()), 7u);
  EXPECT_TRUE(SlotIsEmpty());
}

// Guards the hold: of two stops at once, one kills and waits, the other finds the slot empty;
// neither fails.
TEST(ChildSlot, TwoStopsAtOnce) {
  OwnedHandle watch;
  Store(StartFixture(L"sleeper.exe", watch));
  std::vector<std::string> replies(2, "unset");
  std::vector<std::thread> stops;
  for (std::string& reply : replies) stops.emplace_back([&reply] { reply = StopChild(); });
  for (std::thread& stop : stops) stop.join();
  EXPECT_EQ(replies, (std::vector<std::string>{"", ""}));
  EXPECT_EQ(ExitCode(watch.Get()), 1u);
  EXPECT_TRUE(SlotIsEmpty());
}

// Guards the record's ownership: moving hands both handles over, and a record that is
// overwritten or released closes what it held.
TEST(ChildSlot, RecordOwnsItsHandles) {
  const HANDLE a = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  const HANDLE b = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  const HANDLE c = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  const HANDLE d = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  {
    ChildProcess first{OwnedHandle(a), OwnedHandle(b)};
    ChildProcess second(std::move(first));
    EXPECT_EQ(first.process.Get(), nullptr);
    EXPECT_EQ(first.thread.Get(), nullptr);
    EXPECT_EQ(second.process.Get(), a);
    EXPECT_EQ(second.thread.Get(), b);
    second = ChildProcess{OwnedHandle(c), OwnedHandle(d)};
    EXPECT_FALSE(IsOpen(a));
    EXPECT_FALSE(IsOpen(b));
    EXPECT_TRUE(IsOpen(c));
  }
  EXPECT_FALSE(IsOpen(c));
  EXPECT_FALSE(IsOpen(d));
}

}  // namespace
}  // namespace helper

#include "service/windows/service_main.h"

#include "platform/owned_handle.h"

#include <gtest/gtest.h>
#include <tlhelp32.h>

#include <chrono>
#include <thread>

namespace helper {
namespace {

// Live threads of this process, as the system lists them.
unsigned ThreadsOfThisProcess() {
  const OwnedHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0));
  if (!snapshot.Valid()) return 0;
  THREADENTRY32 entry{};
  entry.dwSize = sizeof entry;
  unsigned count = 0;
  for (BOOL more = Thread32First(snapshot.Get(), &entry); more;
       more = Thread32Next(snapshot.Get(), &entry)) {
    if (entry.th32OwnerProcessID == GetCurrentProcessId()) ++count;
  }
  return count;
}

// A thread that has been joined may take a moment to leave the system's list.
bool ThreadsReturnTo(unsigned expected) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (ThreadsOfThisProcess() != expected) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

// Guards against a runtime that starts more or fewer threads than its worker count, or starts
// them lazily, and against a shutdown that leaves any of them running.
TEST(BuildRuntime, StartsExactlyOneThreadPerWorkerAndStopWorkersEndsThemAll) {
  const unsigned before = ThreadsOfThisProcess();
  ASSERT_GT(before, 0u);
  auto runtime = BuildRuntime();
  ASSERT_NE(runtime, nullptr);
  EXPECT_EQ(runtime->workers.threads.size(), WorkerCount());
  EXPECT_EQ(ThreadsOfThisProcess(), before + WorkerCount());

  http::StopWorkers(runtime->workers);
  runtime.reset();
  EXPECT_TRUE(ThreadsReturnTo(before));
}

// Guards against a service main that hangs, or leaves workers behind, when its body ends early;
// its arguments, however many, change nothing.
TEST(ServiceMain, ReturnsWithEveryWorkerJoinedWhenTheBodyEnds) {
  wchar_t name[] = L"8KDZarvoHelperService";
  wchar_t extra[] = L"--ignored";
  wchar_t empty[] = L"";
  LPWSTR with_parameters[] = {name, extra, empty};
  LPWSTR name_only[] = {name};

  const unsigned before = ThreadsOfThisProcess();
  ServiceMain(0, nullptr);
  EXPECT_TRUE(ThreadsReturnTo(before));
  ServiceMain(1, name_only);
  EXPECT_TRUE(ThreadsReturnTo(before));
  ServiceMain(3, with_parameters);
  EXPECT_TRUE(ThreadsReturnTo(before));
}

// The service manager never passes a null entry; one is a broken invariant, not input.
TEST(ServiceMainDeathTest, NullArgumentEntryFailsFast) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  wchar_t name[] = L"8KDZarvoHelperService";
  LPWSTR arguments[] = {name, nullptr};
  EXPECT_EXIT(ServiceMain(2, arguments), [](int code) { return code != 0; }, "assertion failed");
}

}  // namespace
}  // namespace helper

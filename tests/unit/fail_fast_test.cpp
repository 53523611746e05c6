#include "platform/fail_fast.h"

#include "platform/standard_error.h"
#include "support/fail_fast_end.h"

#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <gtest/gtest.h>

#include <cstddef>
#include <exception>
#include <limits>
#include <mutex>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>

namespace helper {
namespace {

// Guards the message of an escaped failure: the exception's own text after what failed, and no
// invented text (nor a crash) for what is not a std::exception.
TEST(EscapedFailureMessage, NamesWhatFailedAndWhatTheExceptionSays) {
  const struct {
    std::exception_ptr escaped;
    const char* message;
  } cases[] = {
      {std::make_exception_ptr(std::runtime_error("disk on fire")), "task failed: disk on fire"},
      {std::make_exception_ptr(std::bad_alloc()), "task failed: std::bad_alloc"},
      {std::make_exception_ptr(42), "task failed"},
      {nullptr, "task failed"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(EscapedFailureMessage("task failed", c.escaped).View(), c.message);
}

// Guards the report's form: the thread where it has a name, the place, the message on a line of
// its own.
TEST(FailureReport, NamesThreadPlaceAndMessage) {
  const SourceLocation here = SourceLocation::current();
  const std::string place = std::string(here.file_name()) + ":" + std::to_string(here.line()) +
                            ":" + std::to_string(here.column()) + ":\n";
  EXPECT_EQ(FailureReport("", "boom", here).View(), "failure at " + place + "boom\n");
  EXPECT_EQ(FailureReport("worker 7", "boom", here).View(),
            "thread 'worker 7' failed at " + place + "boom\n");
}

// Guards the fixed buffer the report is formed in: a message too long for it is cut off, never
// written past the buffer, and the report still ends its line.
TEST(FailureReport, CutsOffWhatDoesNotFit) {
  const std::string message(10000, 'x');
  const FailureReportText text = FailureReport("worker", message, SourceLocation::current());
  const std::string_view report = text.View();
  EXPECT_EQ(report.size(), FailureReportText().Room());
  EXPECT_TRUE(report.starts_with("thread 'worker' failed at "));
  EXPECT_TRUE(report.ends_with("xxx\n"));
}

// Guards a thread body that lets an exception out (a reader thread's, say): it must end the
// process through the fail-fast path with the report, not through std::terminate or quietly.
TEST(FailFastDeathTest, WhatEscapesAThreadBodyEndsTheProcessWithTheReport) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(RunFailingFast("log reader thread failed",
                             [] { throw std::runtime_error("out of pipe"); }),
              EndedThroughFailFast,
              "failure at .*fail_fast_test\\.cpp:.*\nlog reader thread failed: out of pipe\n");
}

// AddressSanitizer's allocator ends a failed allocation itself, before any handler of ours.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool AllocatorEndsTheProcessItself = true;
#else
constexpr bool AllocatorEndsTheProcessItself = false;
#endif
constexpr const char* AllocatorSkipReason =
    "AddressSanitizer's allocator ends a failed allocation itself; scripts/test runs this case "
    "in a build without sanitizers";

// The whole of what an out-of-memory end writes: the one report from the new-handler, and no
// marker of a lock released on the way.
constexpr const char* OutOfMemoryReport =
    "^failure at .*fail_fast\\.cpp:.*\nmemory allocation failed\n$";

// An object that holds a lock, as a hold of the child slot or the log does, and writes a marker
// should it ever be destroyed.
struct LockHolder {
  explicit LockHolder(std::mutex& mutex) : hold(mutex) {}
  ~LockHolder() { WriteStandardError("lock released\n"); }
  std::lock_guard<std::mutex> hold;
};

// The allocation fails for certain: no allocator can serve half the address space.
volatile std::size_t ImpossibleSize = std::numeric_limits<std::size_t>::max() / 2;
char* volatile Allocated = nullptr;

// Guards the end of a failed allocation: with the handlers installed it ends the process inside
// the allocation, with one report and the fail-fast status, and nothing unwinds. Were it to
// throw, the body's catch site would still end the process through the fail-fast path, but only
// after the holder's destructor had released its lock and written its marker.
TEST(FailFastDeathTest, OutOfMemoryEndsWhereItHappensWithNothingUnwound) {
  if (AllocatorEndsTheProcessItself) GTEST_SKIP() << AllocatorSkipReason;
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        InstallFailFastHandlers();
        std::mutex mutex;
        RunFailingFast("test body failed", [&] {
          LockHolder holder(mutex);
          Allocated = new char[ImpossibleSize];
        });
      },
      EndedThroughFailFast, OutOfMemoryReport);
}

// Where the coroutine below lets its array's address escape, so that no optimisation drops it.
void* volatile Escaped = nullptr;

// A coroutine whose frame no allocator can serve: its array of 2^50 bytes lives across a
// suspension, so it is in the frame.
boost::asio::awaitable<void> AwaitWithAnImpossibleFrame() {
  char bytes[std::size_t{1} << 50];
  Escaped = bytes;
  co_await boost::asio::post(boost::asio::use_awaitable);
  Escaped = bytes;
}

boost::asio::awaitable<void> HoldALockAndAwaitAnImpossibleFrame(std::mutex& mutex) {
  LockHolder holder(mutex);
  co_await AwaitWithAnImpossibleFrame();
}

// Guards the runtime's own allocations (coroutine frames, operation state): a frame that cannot
// be allocated must end the process inside the allocation, as operator new does, not throw
// std::bad_alloc out of the runtime, unwind the task that holds a lock and end in its catch site.
TEST(FailFastDeathTest, OutOfMemoryInTheRuntimeEndsWhereItHappensWithNothingUnwound) {
  if (AllocatorEndsTheProcessItself) GTEST_SKIP() << AllocatorSkipReason;
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        InstallFailFastHandlers();
        std::mutex mutex;
        boost::asio::io_context context;
        boost::asio::co_spawn(context, HoldALockAndAwaitAnImpossibleFrame(mutex),
                              [](std::exception_ptr failure) {
                                if (failure) FailFastOnEscape("task failed", failure);
                              });
        context.run();
      },
      EndedThroughFailFast, OutOfMemoryReport);
}

}  // namespace
}  // namespace helper

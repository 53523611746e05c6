#include "platform/fail_fast.h"

#include "http/worker_pool.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <new>
#include <stdexcept>
#include <string>
#include <thread>

namespace helper {
namespace {

// How a process that took the fail-fast path looks to its parent: the fail-fast request's
// status (STATUS_FAIL_FAST_EXCEPTION; Wine gives the same), natively the abort's signal.
bool EndedThroughFailFast(int status) {
#ifdef _WIN32
  return static_cast<unsigned>(status) == 0xC0000602u;
#else
  return testing::KilledBySignal(SIGABRT)(status);
#endif
}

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
    EXPECT_EQ(EscapedFailureMessage("task failed", c.escaped), c.message);
}

// Guards the report's form: the thread where it has a name, the place, the message on a line of
// its own.
TEST(FailureReport, NamesThreadPlaceAndMessage) {
  const SourceLocation here = SourceLocation::current();
  const std::string place = std::string(here.file_name()) + ":" + std::to_string(here.line()) +
                            ":" + std::to_string(here.column()) + ":\n";
  EXPECT_EQ(FailureReport("", "boom", here), "failure at " + place + "boom\n");
  EXPECT_EQ(FailureReport("worker 7", "boom", here),
            "thread 'worker 7' failed at " + place + "boom\n");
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

// Guards the worker threads as the pool starts them: a job that throws out of the I/O context's
// run (a posted job, not a task) must end the process through the fail-fast path, with a report
// that names the worker where threads have names (Windows), not reach std::terminate.
TEST(FailFastDeathTest, WhatEscapesAWorkerEndsTheProcessWithTheReport) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
#ifdef _WIN32
  constexpr const char* Failure = "thread 'worker' failed";
#else
  constexpr const char* Failure = "failure";
#endif
  EXPECT_EXIT(
      {
        http::WorkerPool pool;
        http::StartWorkers(pool, 1);
        boost::asio::post(pool.context, [] { throw std::runtime_error("job failed"); });
        std::this_thread::sleep_for(std::chrono::minutes(10));
      },
      EndedThroughFailFast,
      std::string("^") + Failure +
          " at .*worker_thread\\.cpp:.*\nworker thread failed: job failed\n$");
}

}  // namespace
}  // namespace helper

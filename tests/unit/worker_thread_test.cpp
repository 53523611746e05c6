#include "http/worker_thread.h"

#include "http/worker_pool.h"
#include "support/fail_fast_end.h"

#include <boost/asio/post.hpp>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <thread>

namespace helper::http {
namespace {

// Guards the worker threads as the pool starts them: a job that throws out of the I/O context's
// run (a posted job, not a task) must end the process through the fail-fast path, with a report
// that names the worker where threads have names (Windows), not reach std::terminate.
TEST(WorkerThreadDeathTest, WhatEscapesAWorkerEndsTheProcessWithTheReport) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
#ifdef _WIN32
  constexpr const char* Failure = "thread 'worker' failed";
#else
  constexpr const char* Failure = "failure";
#endif
  EXPECT_EXIT(
      {
        WorkerPool pool;
        StartWorkers(pool, 1);
        boost::asio::post(pool.context, [] { throw std::runtime_error("job failed"); });
        // The deadline for the end, well inside the test's time limit: a process still here
        // lost the failure, and leaves without a report.
        std::this_thread::sleep_for(std::chrono::seconds(60));
        std::_Exit(0);
      },
      EndedThroughFailFast,
      std::string("^") + Failure +
          " at .*worker_thread\\.cpp:.*\nworker thread failed: job failed\n$");
}

}  // namespace
}  // namespace helper::http

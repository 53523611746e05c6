#include "platform/fail_fast.h"

#include "platform/thread_name.h"

#include <gtest/gtest.h>

namespace helper {
namespace {

// Guards the failure report on Windows: one report naming the thread by its description and the
// place, then the message, and the process ends at once with a failure code.
TEST(FailFastDeathTest, ReportNamesTheThread) {
  EXPECT_DEATH(
      {
        NameThisThread(L"worker 7");
        FailFast("boom: the message");
      },
      "^thread 'worker 7' failed at .*fail_fast_win_test\\.cpp:\\d+:\\d+:\n"
      "boom: the message\n$");
  EXPECT_DEATH(FailFast("unnamed"), "^failure at .*:\\d+:\\d+:\nunnamed\n$");
}

}  // namespace
}  // namespace helper

#include "http/worker_thread.h"

#include "platform/windows_error.h"

#include <gtest/gtest.h>

#include <string>

namespace helper::http {
namespace {

// A refused worker thread cannot be provoked here, so its message is checked where it is made.
// Guards against the C runtime's errno text in place of the Windows error text and its code.
TEST(WorkerSpawnFailure, IsTheFixedTextThenTheWindowsErrorText) {
  for (DWORD code : {DWORD{8}, DWORD{1450}}) {
    EXPECT_EQ(WorkerSpawnFailure(code).View(),
              "OS can't spawn worker thread: " + WindowsMessage(code) + " (os error " +
                  std::to_string(code) + ")");
  }
}

}  // namespace
}  // namespace helper::http

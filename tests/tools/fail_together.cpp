// Fails on eight threads at once, for the test of the process's one failure report:
//   fail_together
// starts eight threads, prints "ready" on standard output, then lets every thread call
// FailFast("failed together") at the same moment. The threads have no names.

#include "platform/fail_fast.h"

#include <atomic>
#include <cstdio>
#include <thread>
#include <vector>

int main() {
  helper::InstallFailFastHandlers();
  std::atomic<bool> go{false};
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&go] {
      while (!go.load()) std::this_thread::yield();
      helper::FailFast("failed together");
    });
  }
  std::printf("ready\n");
  std::fflush(stdout);
  go.store(true);
  for (std::thread& thread : threads) thread.join();
  return 0;
}

// Watches one process by its id for the start tests: a service closes its child's handles once
// the child has been stopped, after which the process can no longer be opened, so a test starts
// this watcher first, while the child runs.
//
//   process_exit_code_win PID [WAIT_MS]
// prints "watching" once it holds the process, then, when the process has ended,
// "exit code: N" and "exit time: T" (100 ns units since 1601, the clock of process creation
// times). With WAIT_MS it waits no longer than that and prints "running" if the process has not
// ended by then. Exit code 0; 2 when the process cannot be opened (it has ended and nobody
// holds it any more).

#include "platform/owned_handle.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>

namespace {

unsigned long long Ticks(const FILETIME& time) {
  return (static_cast<unsigned long long>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 && argc != 3) {
    std::fprintf(stderr, "usage: process_exit_code_win PID [WAIT_MS]\n");
    return 2;
  }
  const DWORD pid = static_cast<DWORD>(std::strtoul(argv[1], nullptr, 10));
  const helper::OwnedHandle process(
      OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
  if (!process.Valid()) {
    std::printf("no process: %lu\n", GetLastError());
    return 2;
  }
  std::printf("watching\n");
  std::fflush(stdout);
  const DWORD wait = argc == 3 ? static_cast<DWORD>(std::strtoul(argv[2], nullptr, 10)) : INFINITE;
  if (WaitForSingleObject(process.Get(), wait) == WAIT_TIMEOUT) {
    std::printf("running\n");
    return 0;
  }
  DWORD code = 0;
  GetExitCodeProcess(process.Get(), &code);
  FILETIME created{}, exited{}, kernel{}, user{};
  GetProcessTimes(process.Get(), &created, &exited, &kernel, &user);
  std::printf("exit code: %lu\nexit time: %llu\n", code, Ticks(exited));
  std::fflush(stdout);
  return 0;
}

// Watches one process for the tests: a service closes its child's handles once the child has
// been stopped, after which the process can no longer be opened, so a test starts this watcher
// first, while the child runs. A process that may end before its id could be known (one that
// fails at its start) is started by the watcher itself instead.
//
//   process_exit_code_win PID [WAIT_MS]
// prints "watching" once it holds the process, then, when the process has ended,
// "exit code: N" and "exit time: T" (100 ns units since 1601, the clock of process creation
// times). With WAIT_MS it waits no longer than that and prints "running" if the process has not
// ended by then. Exit code 0; 2 when the process cannot be opened (it has ended and nobody
// holds it any more).
//
//   process_exit_code_win --start PROGRAM
// starts PROGRAM with this watcher's standard handles and prints the same two lines when it has
// ended, nothing before. Exit code 0; 2 when it cannot be started.

#include "platform/owned_handle.h"
#include "platform/wide_text.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

unsigned long long Ticks(const FILETIME& time) {
  return (static_cast<unsigned long long>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

// PROGRAM as a process of its own that has this watcher's standard handles.
helper::OwnedHandle Start(const char* program) {
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  HANDLE* const handles[] = {&startup.hStdInput, &startup.hStdOutput, &startup.hStdError};
  const DWORD which[] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
  for (int i = 0; i < 3; ++i) {
    *handles[i] = GetStdHandle(which[i]);
    SetHandleInformation(*handles[i], HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
  }
  std::wstring command_line = L"\"" + helper::WideFromUtf8(program) + L"\"";
  PROCESS_INFORMATION started{};
  if (!CreateProcessW(nullptr, command_line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                      &startup, &started)) {
    return helper::OwnedHandle();
  }
  CloseHandle(started.hThread);
  return helper::OwnedHandle(started.hProcess);
}

// Waits up to `wait` ms for `process` to end, then prints its exit code and time, or "running".
void ReportEnd(HANDLE process, DWORD wait) {
  if (WaitForSingleObject(process, wait) == WAIT_TIMEOUT) {
    std::printf("running\n");
    return;
  }
  DWORD code = 0;
  GetExitCodeProcess(process, &code);
  FILETIME created{}, exited{}, kernel{}, user{};
  GetProcessTimes(process, &created, &exited, &kernel, &user);
  std::printf("exit code: %lu\nexit time: %llu\n", code, Ticks(exited));
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--start") == 0) {
    const helper::OwnedHandle process = Start(argv[2]);
    if (!process.Valid()) {
      std::printf("not started: %lu\n", GetLastError());
      return 2;
    }
    ReportEnd(process.Get(), INFINITE);
    return 0;
  }
  if (argc != 2 && argc != 3) {
    std::fprintf(stderr, "usage: process_exit_code_win PID [WAIT_MS] | --start PROGRAM\n");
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
  ReportEnd(process.Get(),
            argc == 3 ? static_cast<DWORD>(std::strtoul(argv[2], nullptr, 10)) : INFINITE);
  return 0;
}

#include "http/worker_thread.h"

#include "platform/fail_fast.h"
#include "platform/thread_name.h"
#include "platform/windows_error.h"

namespace helper::http {
namespace {

// What the system, and a failure report, call every worker thread.
constexpr const wchar_t* WorkerThreadName = L"worker";

DWORD WINAPI WorkerThreadProcedure(LPVOID context) {
  NameThisThread(WorkerThreadName);
  RunWorker(*static_cast<boost::asio::io_context*>(context));
  return 0;
}

}  // namespace

FailureMessageText WorkerSpawnFailure(DWORD code) {
  return WindowsFailureMessage(WorkerSpawnRefused, code);
}

WorkerThread StartWorkerThread(boost::asio::io_context& context) {
  const HANDLE thread = CreateThread(nullptr, 0, WorkerThreadProcedure, &context, 0, nullptr);
  if (thread == nullptr) FailFast(WorkerSpawnFailure(GetLastError()).View());
  return WorkerThread(thread);
}

void JoinWorkerThread(WorkerThread& thread) {
  WaitForSingleObject(thread.Get(), INFINITE);
  thread.Close();
}

}  // namespace helper::http

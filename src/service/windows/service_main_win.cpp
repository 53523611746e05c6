#include "service/windows/service_main.h"

#include "platform/fail_fast.h"
#include "service/windows/run_service.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/system/system_error.hpp>

#include <exception>
#include <string>
#include <vector>

namespace helper {
namespace {

std::vector<std::wstring> CopyArguments(DWORD count, LPWSTR* arguments) {
  std::vector<std::wstring> copies;
  copies.reserve(count);
  for (DWORD i = 0; i < count; ++i) {
    // The service control manager never passes a null entry.
    if (arguments == nullptr || arguments[i] == nullptr) {
      FailureMessageText message;
      message.Append("assertion failed: service argument ");
      message.Append(static_cast<unsigned>(i));
      message.Append(" is not null");
      FailFast(message.View());
    }
    copies.emplace_back(arguments[i]);
  }
  return copies;
}

void RunServiceMain(DWORD count, LPWSTR* arguments) {
  // Copied as the service control manager hands them over, and never read.
  const std::vector<std::wstring> argument_copies = CopyArguments(count, arguments);

  std::unique_ptr<ServiceRuntime> runtime = BuildRuntime();
  if (!runtime) return;

  // The body runs on this thread; its outcome is dropped: a failed registration or status
  // report leaves the process without the control API, and nothing is reported.
  boost::asio::co_spawn(runtime->body, RunService(runtime->workers.context),
                        [](std::exception_ptr failure, auto) {
                          if (failure) FailFastOnEscape("service body failed", failure);
                        });
  runtime->body.run();

  http::StopWorkers(runtime->workers);
  runtime.reset();
}

}  // namespace

unsigned WorkerCount() {
  SYSTEM_INFO info{};
  GetSystemInfo(&info);
  // One worker for each processor, and one where none is reported.
  return info.dwNumberOfProcessors == 0 ? 1u : info.dwNumberOfProcessors;
}

std::unique_ptr<ServiceRuntime> BuildRuntime() {
  std::unique_ptr<ServiceRuntime> runtime;
  try {
    runtime = std::make_unique<ServiceRuntime>();
  } catch (const boost::system::system_error&) {
    // The system refused an I/O completion port: the service main returns without a word, as if
    // it had never been started. (Memory for it that runs out ends the process where the
    // allocation fails.)
    return nullptr;
  }
  http::StartWorkers(runtime->workers, WorkerCount());
  return runtime;
}

void WINAPI ServiceMain(DWORD count, LPWSTR* arguments) {
  // The service thread's body: nothing may escape into the dispatcher.
  RunFailingFast("service main failed", [=] { RunServiceMain(count, arguments); });
}

}  // namespace helper

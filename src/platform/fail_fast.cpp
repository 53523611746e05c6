#include "platform/fail_fast.h"

#include "platform/fail_fast_request.h"
#include "platform/standard_error.h"
#include "platform/thread_name.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <new>
#include <thread>

namespace helper {
namespace {

// The thread that writes the process's one failure report; 0 until one fails.
std::atomic<std::uint64_t> ReportingThread{0};

// How long a thread that fails while another one reports waits for the end that report brings,
// before it makes the fail-fast request itself (the report's write may be stuck).
constexpr auto ReportDeadline = std::chrono::seconds(10);

// The new-handler: a failed allocation ends the process inside the allocation.
void OutOfMemory() { FailFast("memory allocation failed"); }

void Terminated() { FailFastOnEscape("terminate called", std::current_exception()); }

}  // namespace

FailureReportText FailureReport(std::string_view thread_name, std::string_view message,
                                SourceLocation where) noexcept {
  FailureReportText report;
  if (thread_name.empty()) {
    report.Append("failure");
  } else {
    report.Append("thread '");
    report.Append(thread_name);
    report.Append("' failed");
  }
  report.Append(" at ");
  report.Append(where.file_name());
  report.Append(":");
  report.Append(static_cast<unsigned>(where.line()));
  report.Append(":");
  report.Append(static_cast<unsigned>(where.column()));
  report.Append(":\n");
  if (report.Room() > 0) report.Append(message.substr(0, report.Room() - 1));
  report.Append("\n");
  return report;
}

FailureMessageText EscapedFailureMessage(std::string_view what_failed,
                                         const std::exception_ptr& escaped) noexcept {
  FailureMessageText message;
  message.Append(what_failed);
  if (!escaped) return message;
  try {
    std::rethrow_exception(escaped);
  } catch (const std::exception& failure) {
    message.Append(": ");
    message.Append(failure.what());
  } catch (...) {
    // Nothing to tell of a failure that is not a std::exception beyond what failed.
  }
  return message;
}

void FailFast(std::string_view message, SourceLocation where) noexcept {
  const std::uint64_t thread = ThisThreadId();
  std::uint64_t reporter = 0;
  if (ReportingThread.compare_exchange_strong(reporter, thread)) {
    WriteStandardError(FailureReport(ThisThreadName().View(), message, where).View());
  } else if (reporter != thread) {
    // Another thread's report is being written, and its end follows: one report, left whole.
    std::this_thread::sleep_for(ReportDeadline);
  }
  // The report's own thread failing again inside it goes straight to the end.
  RequestFailFast();
}

void FailFastOnEscape(std::string_view what_failed, const std::exception_ptr& escaped,
                      SourceLocation where) noexcept {
  FailFast(EscapedFailureMessage(what_failed, escaped).View(), where);
}

void InstallFailFastHandlers() noexcept {
  std::set_new_handler(OutOfMemory);
  std::set_terminate(Terminated);
}

}  // namespace helper

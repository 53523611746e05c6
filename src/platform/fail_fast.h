#pragma once
// The end of the process after a failure that cannot be handled.

#include "platform/source_location.h"

#include <exception>
#include <string>
#include <string_view>
#include <utility>

namespace helper {

// Writes one failure report (thread name where there is one, source location, message) to
// standard error and ends the process at once through the system's fail-fast request (natively,
// std::abort), with no clean-up.
[[noreturn]] void FailFast(std::string_view message,
                           SourceLocation where = SourceLocation::current()) noexcept;

// The report FailFast writes: "thread 'NAME' failed", or "failure" for a thread without a name,
// then " at FILE:LINE:COLUMN:", a newline, the message and a newline.
std::string FailureReport(std::string_view thread_name, std::string_view message,
                          SourceLocation where);

// The message for a failure that escaped: `what_failed`, then ": " and what() for a
// std::exception; `what_failed` alone for anything else.
std::string EscapedFailureMessage(std::string_view what_failed, const std::exception_ptr& escaped);

// The failure policy of every thread of the process, applied here and nowhere else:
// - A connection's own I/O failures are values: that connection closes, the service goes on.
// - Whatever escapes a request handler, a task of the HTTP layer (a connection and its loops),
//   a worker thread, a child's reader thread or the service thread is a failure that cannot be
//   handled. It comes here and ends the process with one report on standard error (`where` is
//   the place that caught it) and the fail-fast request: no clean-up, no status report, no stop
//   of the child. So no exception may vanish (no detached task, no thread body that lets one
//   out) or reach std::terminate.
[[noreturn]] void FailFastOnEscape(std::string_view what_failed, const std::exception_ptr& escaped,
                                   SourceLocation where = SourceLocation::current()) noexcept;

// Runs a thread's body under FailFastOnEscape.
template <typename Body>
void RunFailingFast(std::string_view what_failed, Body&& body,
                    SourceLocation where = SourceLocation::current()) noexcept {
  try {
    std::forward<Body>(body)();
  } catch (...) {
    FailFastOnEscape(what_failed, std::current_exception(), where);
  }
}

}  // namespace helper

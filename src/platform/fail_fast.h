#pragma once
// The end of the process after a failure that cannot be handled.
//
// The failure policy of every thread of the process, stated here and applied nowhere else:
// - A connection's own I/O failures are values: that connection closes, the service goes on.
// - Memory exhaustion ends the process where it happens. The entry installs the fail-fast
//   handlers before anything else, and the new-handler ends the process inside the allocation
//   that failed: nothing unwinds, so no hold of the child slot, the log or the inheritance gate
//   is released, and no other thread can go on with a state that was half-changed. The async
//   runtime's own allocations (coroutine frames, operation state) go through operator new as
//   well: the build sets this for every target (cmake/AsioAllocation.cmake).
// - A state that our own code cannot handle ends the process on the spot, through FailFast.
// - What remains are the exceptions of the standard library and Boost (a system refusal, a
//   length or range error). They are the only failures that unwind before the end: they are
//   thrown inside those libraries, so the end comes where the thread, task or handler is run.
//   Whatever escapes a request handler, a task of the HTTP layer (a connection and its loops),
//   a worker thread, a child's reader thread, the service thread or the main thread comes to
//   FailFastOnEscape (`where` is the place that caught it). So no exception may vanish (no
//   detached task, no thread body that lets one out), and one that reaches std::terminate
//   anyway is reported there.
// Every end writes one failure report to standard error and makes the system's fail-fast
// request: no clean-up, no status report, no stop of the child.

#include "platform/fixed_text.h"
#include "platform/source_location.h"

#include <exception>
#include <string_view>
#include <utility>

namespace helper {

// The failure report and the messages given to FailFast are formed without allocating: they are
// written when memory may have run out (a message formed on the heap would then end as a failed
// allocation, and say only that). What does not fit is cut off.
using FailureReportText = FixedText<4096>;
using FailureMessageText = FixedText<2048>;

// Writes one failure report (thread name where there is one, source location, message) to
// standard error and ends the process at once through the system's fail-fast request (natively,
// std::abort), with no clean-up. Allocates nothing. When several threads fail at once, one
// report is written and the others wait for the end it brings.
[[noreturn]] void FailFast(std::string_view message,
                           SourceLocation where = SourceLocation::current()) noexcept;

// Installs the process's fail-fast handlers: a failed allocation, and anything that reaches
// std::terminate, end the process through FailFast. The entry calls it first of all.
void InstallFailFastHandlers() noexcept;

// The report FailFast writes: "thread 'NAME' failed", or "failure" for a thread without a name,
// then " at FILE:LINE:COLUMN:", a newline, the message and a newline. A message that does not
// fit is cut off; the newline stays.
FailureReportText FailureReport(std::string_view thread_name, std::string_view message,
                                SourceLocation where) noexcept;

// The message for a failure that escaped: `what_failed`, then ": " and what() for a
// std::exception; `what_failed` alone for anything else.
FailureMessageText EscapedFailureMessage(std::string_view what_failed,
                                         const std::exception_ptr& escaped) noexcept;

// Ends the process with the report of a failure that escaped (see the policy above).
[[noreturn]] void FailFastOnEscape(std::string_view what_failed, const std::exception_ptr& escaped,
                                   SourceLocation where = SourceLocation::current()) noexcept;

// Runs a thread's body (or the entry's) under FailFastOnEscape and returns what it returns.
template <typename Body>
auto RunFailingFast(std::string_view what_failed, Body&& body,
                    SourceLocation where = SourceLocation::current()) noexcept {
  try {
    return std::forward<Body>(body)();
  } catch (...) {
    FailFastOnEscape(what_failed, std::current_exception(), where);
  }
}

}  // namespace helper

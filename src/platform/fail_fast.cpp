#include "platform/fail_fast.h"

namespace helper {

std::string FailureReport(std::string_view thread_name, std::string_view message,
                          SourceLocation where) {
  std::string report = thread_name.empty()
                           ? std::string("failure")
                           : "thread '" + std::string(thread_name) + "' failed";
  report += " at ";
  report += where.file_name();
  report += ':';
  report += std::to_string(where.line());
  report += ':';
  report += std::to_string(where.column());
  report += ":\n";
  report += message;
  report += '\n';
  return report;
}

std::string EscapedFailureMessage(std::string_view what_failed, const std::exception_ptr& escaped) {
  if (!escaped) return std::string(what_failed);
  try {
    std::rethrow_exception(escaped);
  } catch (const std::exception& failure) {
    return std::string(what_failed) + ": " + failure.what();
  } catch (...) {
    return std::string(what_failed);
  }
}

void FailFastOnEscape(std::string_view what_failed, const std::exception_ptr& escaped,
                      SourceLocation where) noexcept {
  std::string message;
  try {
    message = EscapedFailureMessage(what_failed, escaped);
  } catch (...) {
    // Out of memory again, most likely: what failed is still worth a report.
    FailFast(what_failed, where);
  }
  FailFast(message, where);
}

}  // namespace helper

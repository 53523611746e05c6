#include "service/hub/child/log_reader.h"

#include "platform/fail_fast.h"
#include "platform/owned_handle.h"
#include "service/hub/child/log_buffer.h"
#include "service/hub/child/log_lines.h"

namespace helper {

void LogReader(HANDLE pipe) {
  // Closed when the reader ends, however it ends; nothing is left to do with a pipe that will
  // not close.
  const OwnedHandle owned(pipe);
  CopyLogLines(
      [pipe](std::span<char> buffer) -> std::optional<std::size_t> {
        DWORD count = 0;
        if (ReadFile(pipe, buffer.data(), static_cast<DWORD>(buffer.size()), &count, nullptr)) {
          return count;
        }
        const DWORD error = GetLastError();
        // The writing ends are all closed: the end of the stream, not a failure.
        if (error == ERROR_BROKEN_PIPE || error == ERROR_NO_DATA) return 0;
        return std::nullopt;
      },
      [](std::string text) { AppendLog(std::move(text)); });
}

DWORD WINAPI LogReaderThread(LPVOID pipe) {
  RunFailingFast("log reader thread failed", [pipe] { LogReader(static_cast<HANDLE>(pipe)); });
  return 0;
}

}  // namespace helper

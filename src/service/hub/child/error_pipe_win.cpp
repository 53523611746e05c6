#include "service/hub/child/error_pipe.h"

#include <atomic>
#include <string>

namespace helper {
namespace {

constexpr DWORD PipeBufferBytes = 64 * 1024;

// Unique within the machine: this process's id and a count of the pipes it has made.
std::wstring NewPipeName() {
  static std::atomic<unsigned long long> made{0};
  return L"\\\\.\\pipe\\helper-stderr-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
         std::to_wstring(made.fetch_add(1, std::memory_order_relaxed));
}

}  // namespace

boost::system::result<ErrorPipe, DWORD> CreateErrorPipe() {
  using Result = boost::system::result<ErrorPipe, DWORD>;
  const std::wstring name = NewPipeName();
  // First instance only: a pipe of that name made by someone else is refused, not joined.
  // No security attributes: the service's end is not inheritable.
  OwnedHandle read(CreateNamedPipeW(
      name.c_str(), PIPE_ACCESS_INBOUND | FILE_FLAG_FIRST_PIPE_INSTANCE,
      PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1,
      PipeBufferBytes, PipeBufferBytes, 0, nullptr));
  if (!read.Valid()) return Result(boost::system::in_place_error, GetLastError());

  SECURITY_ATTRIBUTES inheritable{};
  inheritable.nLength = sizeof inheritable;
  inheritable.bInheritHandle = TRUE;
  OwnedHandle write(
      CreateFileW(name.c_str(), GENERIC_WRITE, 0, &inheritable, OPEN_EXISTING, 0, nullptr));
  if (!write.Valid()) return Result(boost::system::in_place_error, GetLastError());
  return ErrorPipe{std::move(read), std::move(write)};
}

}  // namespace helper

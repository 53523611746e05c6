#include "service/hub/child/start_process.h"

#include "platform/wide_text.h"
#include "platform/windows_error.h"
#include "service/hub/child/error_pipe.h"
#include "service/hub/child/inheritance_gate.h"

#include <mutex>

namespace helper {
namespace {

using Result = boost::system::result<StartedProcess, StartError>;

Result Failed(StartError error) { return Result(boost::system::in_place_error, error); }

// An inheritable duplicate of the service's own standard handle, or no handle when the service
// has none.
boost::system::result<OwnedHandle, DWORD> InheritableStdHandle(DWORD which) {
  const HANDLE own = GetStdHandle(which);
  if (own == nullptr || own == INVALID_HANDLE_VALUE) return OwnedHandle();
  HANDLE duplicate = nullptr;
  if (!DuplicateHandle(GetCurrentProcess(), own, GetCurrentProcess(), &duplicate, 0, TRUE,
                       DUPLICATE_SAME_ACCESS)) {
    return boost::system::result<OwnedHandle, DWORD>(boost::system::in_place_error,
                                                     GetLastError());
  }
  return OwnedHandle(duplicate);
}

// The child gets duplicates of the service's standard handles; the originals must not go with
// them, yet a process started from a console or a pipe may have been given them inheritable.
// A refusal (an old-style console pseudo-handle) is ignored: such a handle is not in the
// handle table that children inherit from.
void KeepOwnStdHandlesFromChildren() {
  for (const DWORD which : {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE}) {
    const HANDLE own = GetStdHandle(which);
    if (own != nullptr && own != INVALID_HANDLE_VALUE) {
      SetHandleInformation(own, HANDLE_FLAG_INHERIT, 0);
    }
  }
}

}  // namespace

std::string StartErrorText(const StartError& error) {
  if (std::holds_alternative<NulInArgument>(error)) return "nul byte found in provided data";
  return WindowsErrorText(std::get<DWORD>(error));
}

Result StartProcess(std::string_view path, std::string_view arg) {
  // The path is not escaped: a name holding a double quote never opened for the digest.
  const std::wstring application = WideFromUtf8(path);
  std::wstring command_line = L"\"" + application + L"\" ";
  if (!QuoteArgument(command_line, WideFromUtf8(arg))) return Failed(NulInArgument{});

  KeepOwnStdHandlesFromChildren();
  // The service's copies of the child's three handles close when this returns, whatever happens.
  auto input = InheritableStdHandle(STD_INPUT_HANDLE);
  if (!input) return Failed(input.error());
  auto output = InheritableStdHandle(STD_OUTPUT_HANDLE);
  if (!output) return Failed(output.error());
  auto pipe = CreateErrorPipe();
  if (!pipe) return Failed(pipe.error());

  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = input->Get();
  startup.hStdOutput = output->Get();
  startup.hStdError = pipe->write.Get();
  PROCESS_INFORMATION created{};
  // Every inheritable handle of the service goes to the child. Only these three are made
  // inheritable, and only under the hold of the child slot, so no other child can take them;
  // the gate keeps out a just-accepted connection whose inherit flag is not yet cleared.
  const std::unique_lock gate(InheritanceGate());
  if (!CreateProcessW(application.c_str(), command_line.data(), nullptr, nullptr, TRUE,
                      CREATE_UNICODE_ENVIRONMENT, nullptr, nullptr, &startup, &created)) {
    return Failed(GetLastError());
  }
  return StartedProcess{ChildProcess{OwnedHandle(created.hProcess), OwnedHandle(created.hThread)},
                        std::move(pipe->read)};
}

}  // namespace helper

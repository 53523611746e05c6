#pragma once
// Creates the child process of an allowed start. Windows only.

#include "platform/owned_handle.h"
#include "service/hub/child/child_slot.h"
#include "service/hub/child/quote_argument.h"

#include <windows.h>

#include <boost/system/result.hpp>

#include <string>
#include <string_view>
#include <variant>

namespace helper {

struct StartedProcess {
  ChildProcess child;
  OwnedHandle error_read;  // the reading end of the child's standard-error pipe
};

// A Windows error code of the step that failed, or a NUL in the argument.
using StartError = std::variant<DWORD, NulInArgument>;

// WindowsErrorText(code), or "nul byte found in provided data".
std::string StartErrorText(const StartError& error);

// Starts `path` (UTF-8, exactly as given: no search, no added extension) with `arg` as its one
// argument. The child inherits the service's standard input and output (or gets none) and
// writes its standard error into a new pipe. Only those three handles are made inheritable, and
// the service's copies of them are closed before this returns, on every path.
// The child inherits every inheritable handle of the process, so call it only under a hold of
// ChildSlot (no two creations at once), in a process that makes its other handles
// non-inheritable (files, pipe ends, sockets).
boost::system::result<StartedProcess, StartError> StartProcess(std::string_view path,
                                                               std::string_view arg);

}  // namespace helper

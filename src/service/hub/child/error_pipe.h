#pragma once
// The pipe that carries one child's standard error to the service. Windows only.

#include "platform/owned_handle.h"

#include <windows.h>

#include <boost/system/result.hpp>

namespace helper {

struct ErrorPipe {
  OwnedHandle read;   // the service's end; not inheritable
  OwnedHandle write;  // the child's standard error; inheritable
};

// A new byte-mode pipe with 64 KiB buffers that accepts local clients only, or the Windows error
// of the step that failed (nothing stays open then).
boost::system::result<ErrorPipe, DWORD> CreateErrorPipe();

}  // namespace helper

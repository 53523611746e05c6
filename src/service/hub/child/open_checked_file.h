#pragma once
// Opens the program file a start request names, for its digest and for as long as it is being
// started. Windows only.

#include "platform/owned_handle.h"

#include <windows.h>

#include <boost/system/result.hpp>

#include <string_view>

namespace helper {

// Opens `path` (UTF-8, used as given; relative to the current directory) for reading. Others may
// read the file while it is open but not write, rename or delete it, and no child inherits the
// handle. A NUL in `path` fails with ERROR_INVALID_NAME rather than opening a shorter name.
boost::system::result<OwnedHandle, DWORD> OpenCheckedFile(std::string_view path);

}  // namespace helper

#pragma once
// The owner of one kernel HANDLE. Windows only.

#include "platform/scoped_owner.h"

#include <windows.h>

namespace helper {

struct HandleTraits {
  using Value = HANDLE;
  static constexpr HANDLE Empty = nullptr;
  // Calls that fail give null or INVALID_HANDLE_VALUE, depending on the call: both own nothing.
  static bool Valid(HANDLE handle) { return handle != nullptr && handle != INVALID_HANDLE_VALUE; }
  static void Close(HANDLE handle) { CloseHandle(handle); }
  static DWORD LastError() { return GetLastError(); }
  static void RestoreLastError(DWORD error) { SetLastError(error); }
};

using OwnedHandle = ScopedOwner<HandleTraits>;

}  // namespace helper

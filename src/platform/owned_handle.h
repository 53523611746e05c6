#pragma once
// A move-only owner of one kernel HANDLE. Windows only.

#include <windows.h>

#include <utility>

namespace helper {

struct OwnedHandle {
  HANDLE handle = nullptr;  // null or INVALID_HANDLE_VALUE: owns nothing

  OwnedHandle() = default;
  explicit OwnedHandle(HANDLE owned) : handle(owned) {}
  OwnedHandle(OwnedHandle&& other) noexcept : handle(other.Take()) {}
  OwnedHandle& operator=(OwnedHandle&& other) noexcept {
    if (this != &other) {
      Close();
      handle = other.Take();
    }
    return *this;
  }
  OwnedHandle(const OwnedHandle&) = delete;
  OwnedHandle& operator=(const OwnedHandle&) = delete;
  ~OwnedHandle() { Close(); }

  bool Valid() const { return handle != nullptr && handle != INVALID_HANDLE_VALUE; }
  HANDLE Get() const { return handle; }

  // Hands the handle over; this owner is empty afterwards.
  HANDLE Take() { return std::exchange(handle, nullptr); }

  // Closes without disturbing GetLastError, so a caller can still read the error of the call
  // that made it give up.
  void Close() {
    if (!Valid()) {
      handle = nullptr;
      return;
    }
    const DWORD error = GetLastError();
    CloseHandle(Take());
    SetLastError(error);
  }
};

}  // namespace helper

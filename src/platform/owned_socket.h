#pragma once
// A move-only owner of one Windows socket. Windows only.

#include <winsock2.h>

#include <utility>

namespace helper {

struct OwnedSocket {
  SOCKET handle = INVALID_SOCKET;  // INVALID_SOCKET: owns nothing

  OwnedSocket() = default;
  explicit OwnedSocket(SOCKET owned) : handle(owned) {}
  OwnedSocket(OwnedSocket&& other) noexcept : handle(other.Take()) {}
  OwnedSocket& operator=(OwnedSocket&& other) noexcept {
    if (this != &other) {
      Close();
      handle = other.Take();
    }
    return *this;
  }
  OwnedSocket(const OwnedSocket&) = delete;
  OwnedSocket& operator=(const OwnedSocket&) = delete;
  ~OwnedSocket() { Close(); }

  bool Valid() const { return handle != INVALID_SOCKET; }
  SOCKET Get() const { return handle; }

  // Hands the socket over (to the runtime's socket object); this owner is empty afterwards.
  SOCKET Take() { return std::exchange(handle, INVALID_SOCKET); }

  // Closes without disturbing WSAGetLastError, so a caller can still read the error of the call
  // that made it give up. A failed close leaves nothing to undo.
  void Close() {
    if (!Valid()) return;
    const int error = WSAGetLastError();
    closesocket(Take());
    WSASetLastError(error);
  }
};

}  // namespace helper

#pragma once
// The owner of one Windows socket. Windows only.

#include "platform/scoped_owner.h"

#include <winsock2.h>

namespace helper {

struct SocketTraits {
  using Value = SOCKET;
  static constexpr SOCKET Empty = INVALID_SOCKET;
  static bool Valid(SOCKET socket) { return socket != INVALID_SOCKET; }
  static void Close(SOCKET socket) { closesocket(socket); }
  static int LastError() { return WSAGetLastError(); }
  static void RestoreLastError(int error) { WSASetLastError(error); }
};

using OwnedSocket = ScopedOwner<SocketTraits>;

}  // namespace helper

#include "service/windows/control_handler.h"

#include "service/hub/winsock_started.h"

#include <winsock2.h>

#include <cstdio>

namespace helper {
namespace {

// The ordinary process exit, without the C runtime's destructors: other threads may be in the
// middle of a request, holding the child slot or the log, and none of them is waited for.
[[noreturn]] void EndProcessOnStop() {
  std::fflush(stdout);
  if (WinsockStarted()) WSACleanup();
  ExitProcess(0);
}

}  // namespace

DWORD WINAPI ServiceControlHandler(DWORD control, DWORD /*event_type*/, LPVOID /*event_data*/,
                                   LPVOID /*context*/) {
  switch (control) {
    case SERVICE_CONTROL_STOP:
      EndProcessOnStop();
    case SERVICE_CONTROL_INTERROGATE:
      return NO_ERROR;
    default:
      return ERROR_CALL_NOT_IMPLEMENTED;
  }
}

}  // namespace helper

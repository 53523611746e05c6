#pragma once
// The service's control handler: the whole of its stop policy. Windows only.

#include <windows.h>

namespace helper {

// Stop (1) ends the process at once with exit code 0: no status report, the child left running.
// Interrogate (4) answers NO_ERROR; every other code answers ERROR_CALL_NOT_IMPLEMENTED. The
// answer depends on `control` alone; the event type, event data and context are never read.
DWORD WINAPI ServiceControlHandler(DWORD control, DWORD event_type, LPVOID event_data,
                                   LPVOID context);

}  // namespace helper

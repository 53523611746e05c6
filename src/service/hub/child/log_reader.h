#pragma once
// The reader thread of one child: copies the child's standard-error lines into the log.
// Windows only.

#include <windows.h>

namespace helper {

// Reads the pipe until the stream ends, a read fails or a line is not valid UTF-8, appending
// each line to the log; then closes the pipe. Reports nothing.
void LogReader(HANDLE pipe);

// The same as a thread procedure for CreateThread: `pipe` is the reading end of the child's
// standard-error pipe, handed over to the thread. Returns 0. What escapes the reader (memory
// exhaustion, say) ends the process.
DWORD WINAPI LogReaderThread(LPVOID pipe);

}  // namespace helper

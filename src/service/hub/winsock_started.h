#pragma once
// Whether this process has started the Windows sockets library. The hub's listener sets it once
// after its WSAStartup succeeds; the service host's stop control reads it to release the library
// before the process ends, as the ordinary process exit would.

#include <atomic>

namespace helper {

inline std::atomic<bool> WinsockStartedFlag{false};

inline void NoteWinsockStarted() { WinsockStartedFlag.store(true, std::memory_order_release); }

inline bool WinsockStarted() { return WinsockStartedFlag.load(std::memory_order_acquire); }

}  // namespace helper

#pragma once
// How long a connection of either protocol waits on its peer.

#include <chrono>
#include <cstddef>

namespace helper::http {

// How long a connection may wait on its peer for one step: the first bytes, a request head, a
// request body, the write of a reply. A connection whose step runs past it is closed. Time
// spent in a handler does not count.
std::chrono::steady_clock::duration IdleTimeout();

// Changes IdleTimeout, 60 s unless changed; test programs shorten it.
void SetIdleTimeout(std::chrono::steady_clock::duration timeout);

// How long a connection that is closing goes on reading what its peer still sends: a socket
// closed with unread bytes resets the connection, and the peer could lose the last reply (or
// GOAWAY) before reading it.
inline constexpr auto CloseLinger = std::chrono::seconds(2);

// The linger both protocols give a closing connection: CloseLinger, capped by the idle timeout,
// so that a peer cannot hold a closing connection longer than an idle one.
std::chrono::steady_clock::duration CloseLingerWithinIdleTimeout();

// The most a closing connection reads during its linger, under both protocols; once its peer
// has sent that much, the socket closes at once.
inline constexpr std::size_t LingerBytes = 1024 * 1024;

}  // namespace helper::http

#pragma once
// How long a connection of either protocol waits on its peer.

#include <chrono>
#include <cstddef>
#include <string_view>

namespace helper::http {

// How long a connection may wait on its peer for one step. A step's time starts with its first
// wait; time a handler spends working never counts, but a handler waiting in read_body waits on
// the peer. The steps:
// - HTTP/1.1: the first bytes and the rest of a request head, a request body that the handler
//   reads or that is drained after the reply, the write of a reply or of "100 Continue". Past
//   it the connection closes.
// - HTTP/2, each stream: the rest of its body from the moment the handler asks for it; from the
//   handler's reply on, the rest of the reply (the peer's windows) and of a body that is
//   dropped. Past it the stream is reset.
// - HTTP/2, the connection: each write to the socket (past it the connection closes), and
//   silence: nothing from the peer while no handler works ends the connection with GOAWAY.
std::chrono::steady_clock::duration IdleTimeout();

// The cause a body read fails with once its wait has run past the idle timeout, under both
// protocols: "error reading a body from connection: connection timed out".
inline constexpr std::string_view TimedOutCause = "connection timed out";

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

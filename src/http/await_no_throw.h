#pragma once
// The completion token of every wait on sockets and timers, in this layer and the layers above
// it.

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace helper::http {

// Awaits an operation and hands back its error with its result, as a tuple: failures are values
// until they reach the code that handles them, and one that escapes a task ends the process
// (spawn_task.h, the service's body), so no wait may throw.
inline constexpr auto AwaitNoThrow = boost::asio::as_tuple(boost::asio::use_awaitable);

}  // namespace helper::http

#pragma once
// The completion token of the layer's own waits on sockets and timers.

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace helper::http {

// Awaits an operation and hands back its error with its result, as a tuple: the layer's own
// code reports failures as values (spawn_task.h), so no wait of its own may throw.
inline constexpr auto AwaitNoThrow = boost::asio::as_tuple(boost::asio::use_awaitable);

}  // namespace helper::http

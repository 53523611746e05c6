#pragma once
// The control API's server on 127.0.0.1:47890. Windows only.

#include <boost/asio/awaitable.hpp>
#include <boost/asio/io_context.hpp>

namespace helper {

// Builds the routes, binds and listens (ending the process when it cannot), then serves on the
// calling coroutine's executor (the service thread) while connections run on `workers`.
// Returns only when the local address of an accepted connection cannot be read or is of
// neither family.
boost::asio::awaitable<void> RunHub(boost::asio::io_context& workers);

}  // namespace helper

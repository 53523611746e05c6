#pragma once
// The control API's server on 127.0.0.1:47890. Windows only.

#include <boost/asio/awaitable.hpp>

#include <string_view>

namespace helper {

// The SHA-256 digest, 64 lowercase hex digits, of the one program the service may start.
// Fixed when the program is built.
extern const std::string_view ExpectedDigest;

// Builds the routes, binds and listens (ending the process when it cannot), then serves on the
// calling coroutine's executor (the service thread) while connections run on `workers`.
// Returns only when the local address of an accepted connection cannot be read or is of
// neither family.
boost::asio::awaitable<void> RunHub(boost::asio::io_context& workers);

}  // namespace helper

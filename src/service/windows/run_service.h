#pragma once
// The service body: registers the control handler, makes the one status report, then serves the
// control API. Windows only.

#include <windows.h>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/system/result.hpp>

#include <string_view>

namespace helper {

// Why the body ended before serving. Nothing reports it: the service main drops it.
struct ServiceBodyFailure {
  std::string_view step;  // "service name", "RegisterServiceCtrlHandlerExW" or "SetServiceStatus"
  DWORD windows_error;    // GetLastError right after the failed call; 0 for the name
};

// Registers ServiceControlHandler under the service's name and reports the service running,
// accepting stop only; then runs the control API with connections on `workers`. Everything up
// to the listener's first wait runs without suspending. Ends with success only when the control
// API's server returns, which it does not in ordinary operation.
boost::asio::awaitable<boost::system::result<void, ServiceBodyFailure>> RunService(
    boost::asio::io_context& workers);

}  // namespace helper

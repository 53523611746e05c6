#pragma once
// The service main: builds the runtime, runs the service body on it, then shuts it down.
// Windows only.

#include "http/worker_pool.h"

#include <windows.h>

#include <boost/asio/io_context.hpp>

#include <memory>

namespace helper {

// Worker threads for the processor count that GetSystemInfo reports: one for each processor, and
// one where none is reported.
unsigned WorkerCount();

// The asynchronous runtime: the service thread's own context, which drives the body and the
// accept loop, and the workers, which run the connections and the request handlers.
struct ServiceRuntime {
  boost::asio::io_context body;
  http::WorkerPool workers;
};

// Builds the runtime with WorkerCount() workers, already running and idle. Null when an I/O
// context cannot be made; no thread has been started then. A worker thread that the system
// refuses to create ends the process.
std::unique_ptr<ServiceRuntime> BuildRuntime();

// The service-main callback of the dispatcher's table. Copies and ignores its arguments, runs
// the service body on the runtime until it ends (in ordinary operation it does not), then stops
// and joins the workers and returns. Never reports a status.
void WINAPI ServiceMain(DWORD count, LPWSTR* arguments);

}  // namespace helper

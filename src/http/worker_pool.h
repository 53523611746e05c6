#pragma once
// The runtime's worker threads: one I/O context run by a fixed number of threads, on which
// every connection task and request handler runs.

#include "http/worker_thread.h"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

#include <optional>
#include <vector>

namespace helper::http {

struct WorkerPool {
  boost::asio::io_context context;
  std::optional<boost::asio::executor_work_guard<boost::asio::io_context::executor_type>> idle_guard;
  std::vector<WorkerThread> threads;
};

// Starts `count` threads that run `pool.context` until StopWorkers. A thread that the system
// refuses to create ends the process at once (see StartWorkerThread).
void StartWorkers(WorkerPool& pool, unsigned count);

// Stops the context and joins every worker thread. The tasks it still holds (open connections
// among them) are dropped, and their sockets closed, when the pool is destroyed.
void StopWorkers(WorkerPool& pool);

}  // namespace helper::http

#pragma once
// Starting the layer's own tasks (connections, HTTP/2 streams) on the worker pool.

#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>

#include <exception>
#include <utility>

namespace helper::http {

// Runs `task` on `executor`. The layer's own code reports failures as values, so what escapes a
// task is a handler's failure that nothing can handle: it is rethrown on the worker thread,
// which ends the process.
template <typename Executor>
void SpawnTask(const Executor& executor, boost::asio::awaitable<void> task) {
  boost::asio::co_spawn(executor, std::move(task), [](std::exception_ptr failure) {
    if (failure) std::rethrow_exception(failure);
  });
}

}  // namespace helper::http

#pragma once
// Starting the layer's own tasks (connections, their loops) on the worker pool.

#include "platform/fail_fast.h"

#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>

#include <exception>
#include <string_view>
#include <utility>

namespace helper::http {

// Runs `task` on `executor`. The layer's own code reports failures as values, so what escapes a
// task (a handler's failure among them) ends the process through FailFastOnEscape, with
// `what_failed` (a literal) and the caller's place in the report.
template <typename Executor>
void SpawnTask(const Executor& executor, std::string_view what_failed,
               boost::asio::awaitable<void> task,
               SourceLocation where = SourceLocation::current()) {
  boost::asio::co_spawn(executor, std::move(task),
                        [what_failed, where](std::exception_ptr failure) {
                          if (failure) FailFastOnEscape(what_failed, failure, where);
                        });
}

}  // namespace helper::http

#include "http/worker_thread.h"

#include "platform/fail_fast.h"

#include <functional>
#include <string>
#include <system_error>

namespace helper::http {

WorkerThread StartWorkerThread(boost::asio::io_context& context) {
  try {
    return std::thread(RunWorker, std::ref(context));
  } catch (const std::system_error& refused) {
    FailFast(std::string(WorkerSpawnRefused) + refused.code().message());
  }
}

void JoinWorkerThread(WorkerThread& thread) { thread.join(); }

}  // namespace helper::http

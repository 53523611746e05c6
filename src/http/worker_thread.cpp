#include "http/worker_thread.h"

#include "platform/fail_fast.h"

namespace helper::http {

void RunWorker(boost::asio::io_context& context) noexcept {
  RunFailingFast("worker thread failed", [&context] { context.run(); });
}

}  // namespace helper::http

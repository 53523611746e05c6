#include "http/worker_pool.h"

namespace helper::http {

void StartWorkers(WorkerPool& pool, unsigned count) {
  // Without the guard, run() would return as soon as the context has nothing queued.
  pool.idle_guard.emplace(pool.context.get_executor());
  pool.threads.reserve(count);
  try {
    for (unsigned i = 0; i < count; ++i) pool.threads.emplace_back([&pool] { pool.context.run(); });
  } catch (...) {
    // Leave no half-started pool behind: the threads already running are stopped and joined.
    StopWorkers(pool);
    throw;
  }
}

void StopWorkers(WorkerPool& pool) {
  pool.idle_guard.reset();
  pool.context.stop();
  for (std::thread& thread : pool.threads) thread.join();
  pool.threads.clear();
}

}  // namespace helper::http

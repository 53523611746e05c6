#include "http/worker_pool.h"

namespace helper::http {

void StartWorkers(WorkerPool& pool, unsigned count) {
  // Without the guard, run() would return as soon as the context has nothing queued.
  pool.idle_guard.emplace(pool.context.get_executor());
  pool.threads.reserve(count);
  for (unsigned i = 0; i < count; ++i) pool.threads.push_back(StartWorkerThread(pool.context));
}

void StopWorkers(WorkerPool& pool) {
  pool.idle_guard.reset();
  pool.context.stop();
  for (WorkerThread& thread : pool.threads) JoinWorkerThread(thread);
  pool.threads.clear();
}

}  // namespace helper::http

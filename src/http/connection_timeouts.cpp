#include "http/connection_timeouts.h"

#include <algorithm>
#include <atomic>

namespace helper::http {
namespace {

using std::chrono::steady_clock;

std::atomic<steady_clock::rep> IdleTimeoutTicks{
    std::chrono::duration_cast<steady_clock::duration>(std::chrono::seconds(60)).count()};

}  // namespace

steady_clock::duration IdleTimeout() {
  return steady_clock::duration(IdleTimeoutTicks.load(std::memory_order_relaxed));
}

void SetIdleTimeout(steady_clock::duration timeout) {
  IdleTimeoutTicks.store(timeout.count(), std::memory_order_relaxed);
}

steady_clock::duration CloseLingerWithinIdleTimeout() {
  return std::min<steady_clock::duration>(CloseLinger, IdleTimeout());
}

}  // namespace helper::http

#include "service/hub/child/log_buffer.h"

#include <boost/circular_buffer.hpp>

#include <mutex>

namespace helper {
namespace {

struct LogBuffer {
  std::mutex mutex;
  // A ring: at capacity a new entry overwrites the oldest without moving the others.
  boost::circular_buffer<std::string> entries{LogCapacity};
};

// Created by whichever thread comes first; the others wait for it.
LogBuffer& TheLog() {
  static LogBuffer log;
  return log;
}

}  // namespace

void AppendLog(std::string line) {
  line.push_back('\n');
  LogBuffer& log = TheLog();
  const std::lock_guard lock(log.mutex);
  log.entries.push_back(std::move(line));
}

std::vector<std::string> CopyLog() {
  LogBuffer& log = TheLog();
  const std::lock_guard lock(log.mutex);
  return {log.entries.begin(), log.entries.end()};
}

}  // namespace helper

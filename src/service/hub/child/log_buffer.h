#pragma once
// The process-wide record of recent error output: at most 100 entries, each a line and its newline.

#include <string>
#include <vector>

namespace helper {

inline constexpr std::size_t LogCapacity = 100;

// Adds `line` and a newline as the newest entry, dropping the oldest at capacity.
void AppendLog(std::string line);

// Every entry, oldest first, each with its newline.
std::vector<std::string> CopyLog();

}  // namespace helper

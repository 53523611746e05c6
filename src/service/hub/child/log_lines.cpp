#include "service/hub/child/log_lines.h"

#include "platform/utf8.h"

#include <memory>

namespace helper {
namespace {

// Hands on leading pieces of `line`, each of at most LogLineLimit bytes and ending before a
// character, until at most `keep` bytes are left. False when a piece is not valid UTF-8.
bool CutPieces(std::string& line, std::size_t keep, const LogSink& sink) {
  while (line.size() > keep) {
    const std::optional<std::size_t> cut = Utf8CutWithin(line, LogLineLimit);
    if (!cut || !IsValidUtf8(std::string_view(line).substr(0, *cut))) return false;
    sink(line.substr(0, *cut));
    line.erase(0, *cut);
  }
  return true;
}

// While a line is collected, it stays whole as long as it can still fit one entry: LogLineLimit
// bytes and one more, for a carriage return that a newline may yet remove.
bool CutLongLine(std::string& line, const LogSink& sink) {
  return CutPieces(line, LogLineLimit + 1, sink);
}

// Stores a whole line's text, in pieces when it is longer than LogLineLimit.
bool StoreLine(std::string& line, const LogSink& sink) {
  if (!CutPieces(line, LogLineLimit, sink) || !IsValidUtf8(line)) return false;
  sink(std::move(line));
  line.clear();
  return true;
}

}  // namespace

void CopyLogLines(const LogSource& source, const LogSink& sink) {
  const auto buffer = std::make_unique<char[]>(LogReadSize);
  std::string line;
  for (;;) {
    const std::optional<std::size_t> count = source(std::span<char>(buffer.get(), LogReadSize));
    if (!count) return;  // what was collected of the line is dropped
    if (*count == 0) break;
    std::string_view bytes(buffer.get(), *count);
    while (!bytes.empty()) {
      const std::size_t newline = bytes.find('\n');
      if (newline == std::string_view::npos) {
        line.append(bytes);
        if (!CutLongLine(line, sink)) return;
        break;
      }
      line.append(bytes.substr(0, newline));
      bytes.remove_prefix(newline + 1);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (!StoreLine(line, sink)) return;
    }
  }
  // The end of the stream: a last line without a newline is stored as it is.
  if (!line.empty()) StoreLine(line, sink);
}

}  // namespace helper

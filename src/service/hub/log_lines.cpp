#include "service/hub/log_lines.h"

#include <memory>

namespace helper {
namespace {

bool IsContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// Where to cut `text`, which is longer than LogLineLimit: the start of the character that
// holds byte LogLineLimit. Nothing when more than three continuation bytes stand in a row
// there, which no valid text has.
std::optional<std::size_t> CutPoint(std::string_view text) {
  std::size_t cut = LogLineLimit;
  while (IsContinuation(static_cast<unsigned char>(text[cut]))) {
    if (LogLineLimit - cut == 3) return std::nullopt;
    --cut;
  }
  return cut;
}

// Hands on leading pieces of `line`, each of at most LogLineLimit bytes and ending before a
// character, until at most `keep` bytes are left. False when a piece is not valid UTF-8.
bool CutPieces(std::string& line, std::size_t keep, const LogSink& sink) {
  while (line.size() > keep) {
    const std::optional<std::size_t> cut = CutPoint(line);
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

bool IsValidUtf8(std::string_view bytes) {
  const auto* next = reinterpret_cast<const unsigned char*>(bytes.data());
  const auto* const end = next + bytes.size();
  while (next != end) {
    const unsigned char lead = *next;
    if (lead < 0x80) {
      ++next;
      continue;
    }
    // The lead byte fixes the length and the range of the first continuation byte, which is
    // where overlong forms, surrogates and code points above U+10FFFF are refused.
    std::size_t length = 0;
    unsigned char low = 0x80, high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
    } else if (lead == 0xE0) {
      length = 3, low = 0xA0;
    } else if (lead == 0xED) {
      length = 3, high = 0x9F;
    } else if (lead >= 0xE1 && lead <= 0xEF) {
      length = 3;
    } else if (lead == 0xF0) {
      length = 4, low = 0x90;
    } else if (lead == 0xF4) {
      length = 4, high = 0x8F;
    } else if (lead >= 0xF1 && lead <= 0xF3) {
      length = 4;
    } else {
      return false;
    }
    if (static_cast<std::size_t>(end - next) < length) return false;
    if (next[1] < low || next[1] > high) return false;
    for (std::size_t i = 2; i < length; ++i) {
      if (!IsContinuation(next[i])) return false;
    }
    next += length;
  }
  return true;
}

}  // namespace helper

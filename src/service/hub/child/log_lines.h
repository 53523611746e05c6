#pragma once
// Splits a child's standard-error bytes into log lines. The reader thread feeds it from the
// child's pipe; it knows nothing of pipes itself.

#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace helper {

// Bytes asked for by one read.
inline constexpr std::size_t LogReadSize = 8192;

// The most bytes of text one entry holds. A longer line becomes several entries, cut between
// characters, so that a child that never ends its line cannot make the reader grow without end.
inline constexpr std::size_t LogLineLimit = std::size_t{1} << 20;

// One read: the count of bytes put at the start of `buffer` (0 at the end of the stream), or
// nothing when the read failed.
using LogSource = std::function<std::optional<std::size_t>(std::span<char> buffer)>;

// Takes one entry's text, without its newline.
using LogSink = std::function<void(std::string text)>;

// Hands every line of `source` to `sink`, in order, until the stream ends, a read fails or a
// line is not valid UTF-8. A line loses its newline and then one carriage return before it; a
// last line that ends without a newline keeps all its bytes. A failed read drops the part of the
// line collected so far; a line that is not valid UTF-8 is not stored, nor is anything after it
// (of a line longer than LogLineLimit, the pieces before the invalid one stay stored).
void CopyLogLines(const LogSource& source, const LogSink& sink);

}  // namespace helper

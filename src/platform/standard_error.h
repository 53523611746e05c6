#pragma once
// The process's standard error, the only place the service writes text of its own.

#include <string_view>

namespace helper {

// Writes `text` to standard error: UTF-16 to a console, UTF-8 bytes to a file or pipe.
// A missing handle or a failed write loses the text and changes nothing else. Allocates
// nothing: failure reports are written with it when memory may have run out.
void WriteStandardError(std::string_view text);

}  // namespace helper

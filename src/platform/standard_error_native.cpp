#include "platform/standard_error.h"

#include <cerrno>

#include <unistd.h>

namespace helper {

void WriteStandardError(std::string_view text) {
  const char* next = text.data();
  std::size_t left = text.size();
  while (left > 0) {
    const ssize_t written = write(STDERR_FILENO, next, left);
    if (written < 0 && errno == EINTR) continue;
    // A failed write loses the rest of the text; there is nowhere to report it.
    if (written <= 0) return;
    next += written;
    left -= static_cast<std::size_t>(written);
  }
}

}  // namespace helper

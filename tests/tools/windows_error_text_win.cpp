// Prints the service's text for a Windows error code, as it would appear in a reply:
//   windows_error_text_win CODE
// writes WindowsErrorText(CODE) as UTF-8 to standard output, without a newline. The texts
// depend on the system's messages, so tests ask for them here instead of spelling them out.

#include "platform/windows_error.h"

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: windows_error_text_win CODE\n");
    return 2;
  }
  const std::string text =
      helper::WindowsErrorText(static_cast<DWORD>(std::strtoul(argv[1], nullptr, 10)));
  std::fwrite(text.data(), 1, text.size(), stdout);
  return 0;
}

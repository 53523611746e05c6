// Holds Windows objects open for the start tests until its standard input ends:
//   hold_open_win file PATH
//       opens PATH for reading with no sharing, so nobody else can open it;
//   hold_open_win pipes PREFIX FIRST LAST
//       creates the named pipes \\.\pipe\PREFIX<i> for i from FIRST to LAST, each as the first
//       instance of its name (a name already in use is skipped), so nobody else can create them.
// Prints "holding N" (N objects held) once they are open, then waits; exits 2 if it holds none.

#include "platform/owned_handle.h"
#include "platform/wide_text.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace {

void WaitForEndOfInput() {
  char buffer[256];
  DWORD read = 0;
  while (ReadFile(GetStdHandle(STD_INPUT_HANDLE), buffer, sizeof buffer, &read, nullptr) &&
         read > 0) {
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<helper::OwnedHandle> held;
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "file" && argc == 3) {
    helper::OwnedHandle file(CreateFileW(helper::WideFromUtf8(argv[2]).c_str(), GENERIC_READ, 0,
                                         nullptr, OPEN_EXISTING, 0, nullptr));
    if (file.Valid()) held.push_back(std::move(file));
  } else if (mode == "pipes" && argc == 5) {
    const std::wstring prefix = L"\\\\.\\pipe\\" + helper::WideFromUtf8(argv[2]);
    const unsigned long first = std::strtoul(argv[3], nullptr, 10);
    const unsigned long last = std::strtoul(argv[4], nullptr, 10);
    for (unsigned long i = first; i <= last; ++i) {
      const std::wstring name = prefix + std::to_wstring(i);
      helper::OwnedHandle pipe(CreateNamedPipeW(
          name.c_str(), PIPE_ACCESS_INBOUND | FILE_FLAG_FIRST_PIPE_INSTANCE,
          PIPE_TYPE_BYTE | PIPE_WAIT, 1, 512, 512, 0, nullptr));
      if (pipe.Valid()) held.push_back(std::move(pipe));
    }
  } else {
    std::fprintf(stderr, "usage: hold_open_win file PATH | pipes PREFIX FIRST LAST\n");
    return 2;
  }
  std::printf("holding %zu\n", held.size());
  std::fflush(stdout);
  if (held.empty()) return 2;
  WaitForEndOfInput();
  return 0;
}

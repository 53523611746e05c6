// Program entry: hands the main thread to the service control manager's dispatcher. There is no
// command line and no console mode; the arguments are never read.

#include "platform/fail_fast.h"
#include "platform/standard_error.h"
#include "platform/windows_error.h"
#include "service/windows/service_main.h"
#include "service/windows/service_name.h"

#include <windows.h>

#include <string>

namespace {

// The entry's one failure line, "Error: " and `description`, and the exit code that goes with it.
int EntryFailed(const std::string& description) {
  helper::WriteStandardError("Error: " + description + "\n");
  return 1;
}

int RunEntry() {
  using namespace helper;

  DWORD error = 0;
  {
    auto name = WideServiceName();
    // ServiceName is checked when the program is built, so this failure does not occur with it.
    if (!name) {
      return EntryFailed("an argument held a NUL: \"" + std::string(name.error().text) + "\"");
    }
    SERVICE_TABLE_ENTRYW table[] = {{name->data(), ServiceMain}, {nullptr, nullptr}};
    // Under the service control manager this returns only after the service has reported
    // SERVICE_STOPPED, which it never does: a stop ends the process from the control handler.
    if (StartServiceCtrlDispatcherW(table)) return 0;
    error = GetLastError();  // before the name's copy is released
  }
  // WindowsErrorText gives the system's message and the code in decimal.
  return EntryFailed("Windows call StartServiceCtrlDispatcherW failed: " +
                     WindowsErrorText(error));
}

}  // namespace

int main() {
  // First of all: from here on a failed allocation ends the process where it happens.
  helper::InstallFailFastHandlers();
  return helper::RunFailingFast("entry failed", RunEntry);
}

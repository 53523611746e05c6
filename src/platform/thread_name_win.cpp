#include "platform/thread_name.h"

#include <windows.h>

namespace helper {
namespace {

// Looked up at run time: the toolchain's headers do not declare it.
using SetThreadDescriptionFunction = HRESULT(WINAPI*)(HANDLE, PCWSTR);

}  // namespace

void NameThisThread(const wchar_t* name) {
  const HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
  if (kernel == nullptr) return;
  const auto set_description = reinterpret_cast<SetThreadDescriptionFunction>(
      reinterpret_cast<void*>(GetProcAddress(kernel, "SetThreadDescription")));
  // A refusal leaves the thread unnamed, which only its failure report would show.
  if (set_description != nullptr) set_description(GetCurrentThread(), name);
}

}  // namespace helper

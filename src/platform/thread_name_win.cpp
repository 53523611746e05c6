#include "platform/thread_name.h"

#include <windows.h>

#include <array>

namespace helper {
namespace {

// Thread descriptions are looked up at run time: the toolchain's headers do not declare them,
// and older systems lack them.
template <typename Function>
Function ThreadDescriptionCall(const char* name) {
  const HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
  if (kernel == nullptr) return nullptr;
  return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(kernel, name)));
}

using SetThreadDescriptionFunction = HRESULT(WINAPI*)(HANDLE, PCWSTR);
using GetThreadDescriptionFunction = HRESULT(WINAPI*)(HANDLE, PWSTR*);

}  // namespace

void NameThisThread(const wchar_t* name) {
  const auto set_description =
      ThreadDescriptionCall<SetThreadDescriptionFunction>("SetThreadDescription");
  // A refusal leaves the thread unnamed, which only its failure report would show.
  if (set_description != nullptr) set_description(GetCurrentThread(), name);
}

ThreadNameText ThisThreadName() noexcept {
  ThreadNameText name;
  const auto get_description =
      ThreadDescriptionCall<GetThreadDescriptionFunction>("GetThreadDescription");
  PWSTR description = nullptr;
  if (get_description == nullptr || FAILED(get_description(GetCurrentThread(), &description)) ||
      description == nullptr) {
    return name;
  }
  // The system's buffer comes from its own heap, not the program's allocator. A name too long
  // for the report's buffer is left out rather than cut inside a character.
  std::array<char, 256> utf8;
  const int size = WideCharToMultiByte(CP_UTF8, 0, description, -1, utf8.data(),
                                       static_cast<int>(utf8.size()), nullptr, nullptr);
  if (size > 1) name.Append(std::string_view(utf8.data(), static_cast<std::size_t>(size - 1)));
  LocalFree(description);
  return name;
}

}  // namespace helper

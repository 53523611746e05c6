// Talks to the service control manager and to processes for the black-box tests. Prints one
// "key=value" per line; exits 0 when the operation succeeded, 1 when it failed, 2 on bad usage.
//
//   create <name> <binPath>        start <name> [args...]        delete <name>
//   control <name> <code>          query <name>
//   wait-exit <pid> <timeout-ms>   alive <pid>     kill <pid>     threads <pid>
//   find <exe-name>                error-text <code>              workers

#include "platform/owned_handle.h"
#include "platform/windows_error.h"
#include "service/windows/service_main.h"

#include <windows.h>
#include <tlhelp32.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace {

struct ServiceHandleCloser {
  void operator()(SC_HANDLE handle) const { CloseServiceHandle(handle); }
};
using ServiceHandle = std::unique_ptr<std::remove_pointer_t<SC_HANDLE>, ServiceHandleCloser>;

std::wstring Wide(std::string_view text) {
  if (text.empty()) return {};
  const int size = MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()),
                                       nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(size), L'\0');
  MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), wide.data(), size);
  return wide;
}

void Print(const char* key, unsigned long long value) { std::printf("%s=%llu\n", key, value); }

// Reports a failed call with its error and gives the tool's failure exit code.
int Failed(const char* call) {
  const DWORD error = GetLastError();
  std::printf("ok=0\ncall=%s\nerror=%lu\n", call, error);
  return 1;
}

int Succeeded() {
  std::printf("ok=1\n");
  return 0;
}

DWORD Number(const char* text) { return static_cast<DWORD>(std::strtoul(text, nullptr, 0)); }

ServiceHandle OpenManager() {
  return ServiceHandle(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
}

ServiceHandle OpenNamedService(SC_HANDLE manager, const char* name) {
  return ServiceHandle(OpenServiceW(manager, Wide(name).c_str(), SERVICE_ALL_ACCESS));
}

void PrintStatus(const SERVICE_STATUS& status) {
  Print("type", status.dwServiceType);
  Print("state", status.dwCurrentState);
  Print("controls_accepted", status.dwControlsAccepted);
  Print("win32_exit_code", status.dwWin32ExitCode);
  Print("service_exit_code", status.dwServiceSpecificExitCode);
  Print("check_point", status.dwCheckPoint);
  Print("wait_hint", status.dwWaitHint);
}

int Create(const char* name, const char* binary_path) {
  const ServiceHandle manager = OpenManager();
  if (!manager) return Failed("OpenSCManagerW");
  const std::wstring wide_name = Wide(name);
  const ServiceHandle service(CreateServiceW(
      manager.get(), wide_name.c_str(), wide_name.c_str(), SERVICE_ALL_ACCESS,
      SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL,
      Wide(binary_path).c_str(), nullptr, nullptr, nullptr, nullptr, nullptr));
  if (!service) return Failed("CreateServiceW");
  return Succeeded();
}

int Start(const char* name, int count, char** arguments) {
  const ServiceHandle manager = OpenManager();
  if (!manager) return Failed("OpenSCManagerW");
  const ServiceHandle service = OpenNamedService(manager.get(), name);
  if (!service) return Failed("OpenServiceW");
  std::vector<std::wstring> wide;
  for (int i = 0; i < count; ++i) wide.push_back(Wide(arguments[i]));
  std::vector<LPCWSTR> pointers;
  for (const auto& argument : wide) pointers.push_back(argument.c_str());
  if (!StartServiceW(service.get(), static_cast<DWORD>(pointers.size()),
                     pointers.empty() ? nullptr : pointers.data())) {
    return Failed("StartServiceW");
  }
  return Succeeded();
}

int Control(const char* name, DWORD code) {
  const ServiceHandle manager = OpenManager();
  if (!manager) return Failed("OpenSCManagerW");
  const ServiceHandle service = OpenNamedService(manager.get(), name);
  if (!service) return Failed("OpenServiceW");
  SERVICE_STATUS status{};
  const BOOL ok = ControlService(service.get(), code, &status);
  const DWORD error = GetLastError();
  // A refused control leaves the status record unfilled.
  if (!ok) {
    std::printf("ok=0\ncall=ControlService\nerror=%lu\n", error);
    return 1;
  }
  Print("ok", 1);
  PrintStatus(status);
  return 0;
}

int Query(const char* name) {
  const ServiceHandle manager = OpenManager();
  if (!manager) return Failed("OpenSCManagerW");
  const ServiceHandle service = OpenNamedService(manager.get(), name);
  if (!service) return Failed("OpenServiceW");
  SERVICE_STATUS_PROCESS status{};
  DWORD needed = 0;
  if (!QueryServiceStatusEx(service.get(), SC_STATUS_PROCESS_INFO,
                            reinterpret_cast<BYTE*>(&status), sizeof status, &needed)) {
    return Failed("QueryServiceStatusEx");
  }
  Print("ok", 1);
  PrintStatus({status.dwServiceType, status.dwCurrentState, status.dwControlsAccepted,
               status.dwWin32ExitCode, status.dwServiceSpecificExitCode, status.dwCheckPoint,
               status.dwWaitHint});
  Print("pid", status.dwProcessId);
  return 0;
}

int Delete(const char* name) {
  const ServiceHandle manager = OpenManager();
  if (!manager) return Failed("OpenSCManagerW");
  const ServiceHandle service = OpenNamedService(manager.get(), name);
  if (!service) return Failed("OpenServiceW");
  if (!DeleteService(service.get())) return Failed("DeleteService");
  return Succeeded();
}

int WaitExit(DWORD pid, DWORD timeout_ms) {
  const helper::OwnedHandle process(
      OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
  if (!process.Valid()) return Failed("OpenProcess");
  const DWORD waited = WaitForSingleObject(process.Get(), timeout_ms);
  if (waited == WAIT_TIMEOUT) {
    Print("ended", 0);
    return 1;
  }
  if (waited != WAIT_OBJECT_0) return Failed("WaitForSingleObject");
  DWORD exit_code = 0;
  if (!GetExitCodeProcess(process.Get(), &exit_code)) return Failed("GetExitCodeProcess");
  Print("ended", 1);
  Print("exit_code", exit_code);
  return 0;
}

int Alive(DWORD pid) {
  const helper::OwnedHandle process(OpenProcess(SYNCHRONIZE, FALSE, pid));
  // A process id that names nothing any more is a process that has ended.
  Print("alive", process.Valid() && WaitForSingleObject(process.Get(), 0) == WAIT_TIMEOUT ? 1 : 0);
  return 0;
}

int Kill(DWORD pid) {
  const helper::OwnedHandle process(OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, pid));
  if (!process.Valid()) return Failed("OpenProcess");
  if (!TerminateProcess(process.Get(), 1)) return Failed("TerminateProcess");
  WaitForSingleObject(process.Get(), INFINITE);
  return Succeeded();
}

int Threads(DWORD pid) {
  const helper::OwnedHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0));
  if (!snapshot.Valid()) return Failed("CreateToolhelp32Snapshot");
  THREADENTRY32 entry{};
  entry.dwSize = sizeof entry;
  unsigned long long count = 0;
  for (BOOL more = Thread32First(snapshot.Get(), &entry); more;
       more = Thread32Next(snapshot.Get(), &entry)) {
    if (entry.th32OwnerProcessID == pid) ++count;
  }
  Print("threads", count);
  return 0;
}

int Find(const char* executable) {
  const helper::OwnedHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  if (!snapshot.Valid()) return Failed("CreateToolhelp32Snapshot");
  const std::wstring wanted = Wide(executable);
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = Process32FirstW(snapshot.Get(), &entry); more;
       more = Process32NextW(snapshot.Get(), &entry)) {
    if (lstrcmpiW(entry.szExeFile, wanted.c_str()) == 0) Print("pid", entry.th32ProcessID);
  }
  return 0;
}

int Usage() {
  std::fprintf(stderr, "usage: scm_tool_win create|start|control|query|delete|wait-exit|alive|"
                       "kill|threads|find|error-text|workers ...\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return Usage();
  const std::string_view command = argv[1];
  const int extra = argc - 2;
  char** rest = argv + 2;
  if (command == "create" && extra == 2) return Create(rest[0], rest[1]);
  if (command == "start" && extra >= 1) return Start(rest[0], extra - 1, rest + 1);
  if (command == "control" && extra == 2) return Control(rest[0], Number(rest[1]));
  if (command == "query" && extra == 1) return Query(rest[0]);
  if (command == "delete" && extra == 1) return Delete(rest[0]);
  if (command == "wait-exit" && extra == 2) return WaitExit(Number(rest[0]), Number(rest[1]));
  if (command == "alive" && extra == 1) return Alive(Number(rest[0]));
  if (command == "kill" && extra == 1) return Kill(Number(rest[0]));
  if (command == "threads" && extra == 1) return Threads(Number(rest[0]));
  if (command == "find" && extra == 1) return Find(rest[0]);
  if (command == "error-text" && extra == 1) {
    std::printf("text=%s\n", helper::WindowsErrorText(Number(rest[0])).c_str());
    return 0;
  }
  if (command == "workers" && extra == 0) {
    Print("workers", helper::WorkerCount());
    return 0;
  }
  return Usage();
}

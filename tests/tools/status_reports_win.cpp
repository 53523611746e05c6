// Runs the real service main without the service control manager and records every status
// report its body makes, to show how many there are, what each says, and whether
// 127.0.0.1:47890 was already bound when it was made. Binds that fixed port, so it runs only
// inside a black-box suite's own network namespace.
//
// The body calls the service manager through the import pointers that mingw-w64 gives a
// dllimport function (__imp_<name>). This file defines those two pointers itself, so the linker
// takes them from here instead of the advapi32 import library, and the unchanged body calls the
// recording stand-ins below.
//
// Prints "key=value" lines: `service_name` (the program's), `registered` (the name the handler
// was registered under) and `handler_is_the_services`; then for each report in order
// `report=<n>`, its fields, and `port` ("free" or "bound" when it was made); then `reports`
// (their number), `answered` (1 once the control API answered a ping within the deadline) and
// `port_when_answered` (the same probe then).
// Exits 0, or 1 when it never answered.

#include "platform/owned_socket.h"
#include "platform/wide_text.h"
#include "service/windows/control_handler.h"
#include "service/windows/service_main.h"
#include "service/windows/service_name.h"

#include <winsock2.h>
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace {

constexpr u_short ControlPort = 47890;
const auto AnswerDeadline = std::chrono::seconds(30);
// Any non-null value stands for the status handle; the body must hand back this one.
const auto FakeStatusHandle = reinterpret_cast<SERVICE_STATUS_HANDLE>(0x5e77);

struct Report {
  SERVICE_STATUS_HANDLE handle;
  SERVICE_STATUS status;
  bool port_bound;
};

std::mutex recorded_mutex;
std::wstring registered_name;
bool handler_is_the_services = false;
std::vector<Report> reports;

sockaddr_in ControlAddress() {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(ControlPort);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

// Whether something holds the control address: a plain bind of our own fails then. A bind that
// succeeds is undone at once, before the body goes on to bind.
bool PortBound() {
  const helper::OwnedSocket probe(socket(AF_INET, SOCK_STREAM, IPPROTO_TCP));
  if (!probe.Valid()) return false;
  const sockaddr_in address = ControlAddress();
  return bind(probe.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) ==
             SOCKET_ERROR &&
         WSAGetLastError() == WSAEADDRINUSE;
}

// Whether the control API answers a ping. Its connection is accepted on the service thread, so
// once it has answered, that thread has run everything the body does before it first waits.
bool PingAnswers() {
  const helper::OwnedSocket client(socket(AF_INET, SOCK_STREAM, IPPROTO_TCP));
  if (!client.Valid()) return false;
  const sockaddr_in address = ControlAddress();
  static constexpr char Ping[] = "GET /ping HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  static constexpr char Ok[] = "HTTP/1.1 200";
  char reply[sizeof Ok - 1] = {};
  int received = 0;
  if (connect(client.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
      send(client.Get(), Ping, sizeof Ping - 1, 0) == static_cast<int>(sizeof Ping - 1)) {
    for (int n = 1; n > 0 && received < static_cast<int>(sizeof reply); received += n) {
      n = recv(client.Get(), reply + received, static_cast<int>(sizeof reply) - received, 0);
      if (n <= 0) break;
    }
  }
  return std::string_view(reply, sizeof reply) == std::string_view(Ok, sizeof Ok - 1);
}

SERVICE_STATUS_HANDLE WINAPI RecordRegistration(LPCWSTR name, LPHANDLER_FUNCTION_EX handler,
                                                LPVOID) {
  const std::lock_guard lock(recorded_mutex);
  registered_name = name;
  handler_is_the_services = handler == helper::ServiceControlHandler;
  return FakeStatusHandle;
}

BOOL WINAPI RecordStatus(SERVICE_STATUS_HANDLE handle, LPSERVICE_STATUS status) {
  const bool bound = PortBound();
  const std::lock_guard lock(recorded_mutex);
  reports.push_back({handle, *status, bound});
  return TRUE;
}

const char* PortState(bool bound) { return bound ? "bound" : "free"; }

void PrintRecorded(bool answered) {
  const std::lock_guard lock(recorded_mutex);
  std::printf("service_name=%.*s\nregistered=%s\nhandler_is_the_services=%d\n",
              static_cast<int>(helper::ServiceName.size()), helper::ServiceName.data(),
              helper::Utf8FromWide(registered_name).c_str(), handler_is_the_services ? 1 : 0);
  for (std::size_t i = 0; i < reports.size(); ++i) {
    const Report& report = reports[i];
    const SERVICE_STATUS& status = report.status;
    std::printf("report=%zu\nhandle_is_the_registered=%d\ntype=%lu\nstate=%lu\n"
                "controls_accepted=%lu\nwin32_exit_code=%lu\nservice_exit_code=%lu\n"
                "check_point=%lu\nwait_hint=%lu\nport=%s\n",
                i + 1, report.handle == FakeStatusHandle ? 1 : 0, status.dwServiceType,
                status.dwCurrentState, status.dwControlsAccepted, status.dwWin32ExitCode,
                status.dwServiceSpecificExitCode, status.dwCheckPoint, status.dwWaitHint,
                PortState(report.port_bound));
  }
  // The same probe once the control API answers: it must see the listener then.
  std::printf("reports=%zu\nanswered=%d\nport_when_answered=%s\n", reports.size(),
              answered ? 1 : 0, PortState(PortBound()));
  std::fflush(stdout);
}

}  // namespace

extern "C" {
decltype(&RegisterServiceCtrlHandlerExW) __imp_RegisterServiceCtrlHandlerExW = RecordRegistration;
decltype(&SetServiceStatus) __imp_SetServiceStatus = RecordStatus;
}

int main() {
  WSADATA winsock{};
  if (WSAStartup(MAKEWORD(2, 2), &winsock) != 0) return 1;

  // The service thread, as the dispatcher would start it; it never returns while serving.
  std::thread([] {
    wchar_t name[] = L"status_reports";
    LPWSTR arguments[] = {name};
    helper::ServiceMain(1, arguments);
  }).detach();

  const auto deadline = std::chrono::steady_clock::now() + AnswerDeadline;
  bool answered = false;
  while (!(answered = PingAnswers()) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  PrintRecorded(answered);
  // The service is never shut down from within; the process ends as a stop would end it.
  ExitProcess(answered ? 0 : 1);
}

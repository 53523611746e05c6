#include "service/windows/run_service.h"

#include "service/hub/run_hub.h"
#include "service/windows/control_handler.h"
#include "service/windows/service_name.h"

namespace helper {

boost::asio::awaitable<boost::system::result<void, ServiceBodyFailure>> RunService(
    boost::asio::io_context& workers) {
  SERVICE_STATUS_HANDLE status_handle = nullptr;
  {
    auto name = WideServiceName();
    if (!name) co_return ServiceBodyFailure{name.error().text, 0};
    // The handler needs no context: it keeps no state.
    status_handle = RegisterServiceCtrlHandlerExW(name->c_str(), ServiceControlHandler, nullptr);
    if (status_handle == nullptr) {
      const DWORD error = GetLastError();  // before the name's release can touch it
      co_return ServiceBodyFailure{"RegisterServiceCtrlHandlerExW", error};
    }
  }

  // The program's only status report. The handle is used for nothing else and never closed.
  SERVICE_STATUS status{};
  status.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
  status.dwCurrentState = SERVICE_RUNNING;
  status.dwControlsAccepted = SERVICE_ACCEPT_STOP;
  if (!SetServiceStatus(status_handle, &status)) {
    co_return ServiceBodyFailure{"SetServiceStatus", GetLastError()};
  }

  co_await RunHub(workers);
  co_return boost::system::result<void, ServiceBodyFailure>{};
}

}  // namespace helper

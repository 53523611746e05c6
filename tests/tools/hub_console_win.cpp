// The control API on the service's own runtime, without the service control manager: the
// black-box tests drive it under Wine as a client drives the service.

#include "platform/fail_fast.h"
#include "service/hub/run_hub.h"
#include "service/windows/service_main.h"

#include <boost/asio/co_spawn.hpp>

#include <exception>
#include <memory>

int main() {
  // As the service's entry does, first of all.
  helper::InstallFailFastHandlers();
  const std::unique_ptr<helper::ServiceRuntime> runtime = helper::BuildRuntime();
  if (!runtime) return 1;
  boost::asio::co_spawn(runtime->body, helper::RunHub(runtime->workers.context),
                        [](std::exception_ptr failure) {
                          if (failure) helper::FailFastOnEscape("control API failed", failure);
                        });
  runtime->body.run();
  helper::http::StopWorkers(runtime->workers);
  return 0;
}

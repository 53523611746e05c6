#include "service/windows/run_service.h"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>

#include <chrono>
#include <exception>
#include <optional>

namespace helper {
namespace {

// Outside the service manager the registration is refused: the body must end with that error
// before it reports a status or serves anything.
TEST(RunService, EndsWithTheRegistrationErrorWhenNotStartedAsAService) {
  boost::asio::io_context body;
  boost::asio::io_context workers;
  std::optional<boost::system::result<void, ServiceBodyFailure>> outcome;
  boost::asio::co_spawn(body, RunService(workers), [&](std::exception_ptr failure, auto result) {
    ASSERT_FALSE(failure);
    outcome = result;
  });
  body.run_for(std::chrono::seconds(30));
  ASSERT_TRUE(outcome.has_value()) << "the body went on past a refused registration";
  ASSERT_TRUE(outcome->has_error());
  EXPECT_EQ(outcome->error().step, "RegisterServiceCtrlHandlerExW");
  EXPECT_NE(outcome->error().windows_error, 0u);
}

}  // namespace
}  // namespace helper

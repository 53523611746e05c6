#pragma once
// The body of a start request and its decoder from JSON.

#include <boost/system/result.hpp>

#include <cstddef>
#include <string>
#include <string_view>

namespace helper {

struct StartParams {
  std::string path;  // valid UTF-8
  std::string arg;   // valid UTF-8
};

struct StartParamsError {
  std::string message;
  std::size_t line = 1;
  std::size_t column = 0;
};

// message, " at line ", line, " column ", column
std::string ErrorText(const StartParamsError& error);

boost::system::result<StartParams, StartParamsError> DecodeStartParams(std::string_view body);

}  // namespace helper

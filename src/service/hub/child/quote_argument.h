#pragma once
// Writes one argument onto a Windows command line so that the standard command-line parsing
// gives it back unchanged, as one argument.

#include <boost/system/result.hpp>

#include <string>
#include <string_view>

namespace helper {

struct NulInArgument {};  // text: "nul byte found in provided data"

boost::system::result<void, NulInArgument> QuoteArgument(std::wstring& line,
                                                         std::wstring_view argument);

}  // namespace helper

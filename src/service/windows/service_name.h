#pragma once
// The service's name, and texts made into the NUL-terminated wide strings that Windows calls take.

#include <boost/system/result.hpp>

#include <string>
#include <string_view>

namespace helper {

// The name the service runs under: the dispatcher table and the control handler's
// registration both use it.
inline constexpr std::string_view ServiceName = "8KDZarvoHelperService";

// A text that cannot become a NUL-terminated wide string because it holds a NUL before its end.
// `text` says which string failed.
struct NameFailure {
  std::string_view text;
};

// `text` as NUL-terminated UTF-16 units, or a NameFailure carrying `what`. A NUL that already
// stands last is kept as the terminator. Only ASCII texts are taken: the names this program
// passes to Windows are fixed ASCII.
boost::system::result<std::wstring, NameFailure> WideNulTerminated(std::string_view text,
                                                                   std::string_view what);

// A fresh copy of ServiceName for one Windows call, owned by the caller.
boost::system::result<std::wstring, NameFailure> WideServiceName();

}  // namespace helper

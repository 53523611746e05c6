#include "service/windows/service_name.h"

#include <algorithm>

namespace helper {
namespace {

constexpr bool IsAsciiAlphanumeric(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  });
}
static_assert(ServiceName.size() == 21 && IsAsciiAlphanumeric(ServiceName));

}  // namespace

boost::system::result<std::wstring, NameFailure> WideNulTerminated(std::string_view text,
                                                                   std::string_view what) {
  std::wstring units(text.begin(), text.end());
  const auto nul = units.find(L'\0');
  if (nul != std::wstring::npos && nul + 1 != units.size()) return NameFailure{what};
  if (units.empty() || units.back() != L'\0') units.push_back(L'\0');
  return units;
}

boost::system::result<std::wstring, NameFailure> WideServiceName() {
  return WideNulTerminated(ServiceName, "service name");
}

}  // namespace helper

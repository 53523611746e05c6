/*
 * Checks the service name in its wide, NUL-terminated form and the conversion behind it. The
 * conversion refuses a NUL inside the text and returns the label it was given as the error text,
 * but treats a NUL at the end as the terminator.
 */
#include "service/windows/service_name.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace helper {
namespace {

TEST(ServiceName, WideFormIsTwentyOneUnitsAndOneTerminatingNul) {
  const auto name = WideServiceName();
  ASSERT_TRUE(name.has_value());
  ASSERT_EQ(name->size(), 22u);
  EXPECT_EQ(name->back(), L'\0');
  EXPECT_EQ(std::count(name->begin(), name->end(), L'\0'), 1);
  EXPECT_EQ(std::wstring(name->c_str()), L"8KDZarvoHelperService");
}

TEST(ServiceName, NulBeforeTheEndIsANameFailureAndANulAtTheEndIsTheTerminator) {
  using namespace std::string_view_literals;
  const auto broken = WideNulTerminated("ab\0c"sv, "service name");
  ASSERT_TRUE(broken.has_error());
  EXPECT_EQ(broken.error().text, "service name");

  // A trailing NUL is not doubled: four units, one NUL.
  const auto terminated = WideNulTerminated("abc\0"sv, "service name");
  ASSERT_TRUE(terminated.has_value());
  EXPECT_EQ(*terminated, std::wstring(L"abc\0", 4));

  const auto empty = WideNulTerminated("", "service name");
  ASSERT_TRUE(empty.has_value());
  EXPECT_EQ(*empty, std::wstring(1, L'\0'));
}

}  // namespace
}  // namespace helper

// The argument quoting of the child's command line: each case guards one rule of how a
// command line is split back into arguments.

#include "service/hub/child/quote_argument.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#ifdef _WIN32
#include <windows.h>
#include <shellapi.h>
#endif

namespace helper {
namespace {

struct QuoteCase {
  const wchar_t* fault;  // what a wrong implementation would do
  std::wstring_view argument;
  std::wstring_view quoted;
};

const QuoteCase QuoteCases[] = {
    {L"plain text gets quoted or changed", L"exit", L"exit"},
    {L"a space splits the argument", L"a b", L"\"a b\""},
    {L"a tab splits the argument", L"a\tb", L"\"a\tb\""},
    {L"an empty argument disappears", L"", L"\"\""},
    {L"a quote ends or starts quoting", L"say\"hi", L"say\\\"hi"},
    {L"a quote alone is not escaped", L"\"", L"\\\""},
    {L"a backslash before a quote is lost", L"a\\\"b", L"a\\\\\\\"b"},
    {L"two backslashes before a quote are lost", L"a\\\\\"b", L"a\\\\\\\\\\\"b"},
    {L"an enclosed final backslash escapes the closing quote", L"a b\\", L"\"a b\\\\\""},
    {L"an enclosed final run is not doubled", L"a b\\\\", L"\"a b\\\\\\\\\""},
    {L"a final backslash of a bare argument is doubled", L"dir\\", L"dir\\"},
    {L"inner backslashes are doubled", L"C:\\x y\\z", L"\"C:\\x y\\z\""},
    {L"a quote in an enclosed argument is not escaped", L"a \"b\"", L"\"a \\\"b\\\"\""},
    {L"non-ASCII text is changed", L"\u00e9\u4e2d", L"\u00e9\u4e2d"},
};

TEST(QuoteArgument, WritesEachArgumentByTheRule) {
  for (const QuoteCase& c : QuoteCases) {
    std::wstring line = L"prefix ";
    ASSERT_TRUE(QuoteArgument(line, c.argument).has_value()) << c.fault;
    EXPECT_EQ(line, L"prefix " + std::wstring(c.quoted)) << c.fault;
  }
}

TEST(QuoteArgument, NulIsRefusedAndNothingIsAppended) {
  // Guards against a command line cut short at the NUL, or a half-written argument.
  for (const std::wstring_view argument :
       {std::wstring_view(L"\0", 1), std::wstring_view(L"a\0b", 3), std::wstring_view(L"a b\0", 4)}) {
    std::wstring line = L"\"x.exe\" ";
    EXPECT_FALSE(QuoteArgument(line, argument).has_value());
    EXPECT_EQ(line, L"\"x.exe\" ");
  }
}

#ifdef _WIN32
// The system's own parser gives every argument back unchanged, as one argument.
TEST(QuoteArgument, SystemParserGivesTheArgumentBack) {
  for (const QuoteCase& c : QuoteCases) {
    std::wstring line = L"\"C:\\p q\\child.exe\" ";
    ASSERT_TRUE(QuoteArgument(line, c.argument).has_value());
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(line.c_str(), &argc);
    ASSERT_NE(argv, nullptr);
    ASSERT_EQ(argc, 2) << c.fault;
    EXPECT_EQ(std::wstring_view(argv[1]), c.argument) << c.fault;
    LocalFree(argv);
  }
}
#endif

}  // namespace
}  // namespace helper

// HTTP dates for the "date" header: the fixed form, the calendar, and the per-second cache.

#include "http/http_date.h"

#include <gtest/gtest.h>

#include <regex>

namespace helper::http {
namespace {

using std::chrono::sys_days;
using namespace std::chrono_literals;

struct DateCase {
  std::chrono::system_clock::time_point time;
  const char* text;
};

TEST(HttpDate, FormatsTheFixedForm) {
  using std::chrono::year, std::chrono::month, std::chrono::day;
  const auto on = [](int y, unsigned m, unsigned d) {
    return std::chrono::system_clock::time_point(sys_days{year{y} / month{m} / day{d}});
  };
  const DateCase cases[] = {
      {std::chrono::system_clock::time_point{}, "Thu, 01 Jan 1970 00:00:00 GMT"},
      {on(1994, 11, 6) + 8h + 49min + 37s, "Sun, 06 Nov 1994 08:49:37 GMT"},  // RFC 9110's
      {on(2000, 2, 29) + 23h + 59min + 59s, "Tue, 29 Feb 2000 23:59:59 GMT"},  // leap day
      {on(2023, 12, 31) + 12h, "Sun, 31 Dec 2023 12:00:00 GMT"},
      {on(2024, 1, 1) + 999ms, "Mon, 01 Jan 2024 00:00:00 GMT"},  // rounds down, not up
      {on(2038, 1, 19) + 3h + 14min + 8s, "Tue, 19 Jan 2038 03:14:08 GMT"},  // past 32 bits
      {on(2026, 7, 4) + 9h + 5min + 3s, "Sat, 04 Jul 2026 09:05:03 GMT"},   // zero padding
  };
  for (const DateCase& c : cases) EXPECT_EQ(FormatHttpDate(c.time), c.text);
}

TEST(HttpDate, CurrentDateIsNowInTheFixedForm) {
  const std::regex form(
      "(Mon|Tue|Wed|Thu|Fri|Sat|Sun), \\d\\d (Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) "
      "\\d{4} \\d\\d:\\d\\d:\\d\\d GMT");
  const std::string before = FormatHttpDate(std::chrono::system_clock::now());
  const std::string current(CurrentHttpDate());
  const std::string after = FormatHttpDate(std::chrono::system_clock::now());
  EXPECT_TRUE(std::regex_match(current, form)) << current;
  // Fault: a cache that never refreshes. The current text is one of the two around it.
  EXPECT_TRUE(current == before || current == after) << before << " / " << current;
}

}  // namespace
}  // namespace helper::http

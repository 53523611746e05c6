#include "http/http_date.h"

#include <cstdio>

namespace helper::http {

std::string FormatHttpDate(std::chrono::system_clock::time_point time) {
  using namespace std::chrono;
  static constexpr const char* Weekdays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static constexpr const char* Months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const sys_days day = floor<days>(time);
  const year_month_day date{day};
  const hh_mm_ss clock{floor<seconds>(time - day)};
  char text[64];
  const int length = std::snprintf(
      text, sizeof text, "%s, %02u %s %04d %02d:%02d:%02d GMT",
      Weekdays[weekday{day}.c_encoding()], static_cast<unsigned>(date.day()),
      Months[static_cast<unsigned>(date.month()) - 1], static_cast<int>(date.year()),
      static_cast<int>(clock.hours().count()), static_cast<int>(clock.minutes().count()),
      static_cast<int>(clock.seconds().count()));
  return std::string(text, static_cast<std::size_t>(length));
}

std::string_view CurrentHttpDate() {
  using namespace std::chrono;
  // One cache per thread: no lock on the reply path, and a reply formats a date only when the
  // second has changed since the last reply that its thread sent.
  thread_local sys_seconds cached_second{};
  thread_local std::string cached_text;
  const sys_seconds now = floor<seconds>(system_clock::now());
  if (cached_text.empty() || now != cached_second) {
    cached_text = FormatHttpDate(now);
    cached_second = now;
  }
  return cached_text;
}

}  // namespace helper::http

#pragma once
// HTTP dates for the "date" header of every reply (RFC 9110 5.6.7, IMF-fixdate).

#include <chrono>
#include <string>
#include <string_view>

namespace helper::http {

// `time` in the form "Sun, 06 Nov 1994 08:49:37 GMT", to the whole second (rounded down).
std::string FormatHttpDate(std::chrono::system_clock::time_point time);

// The current time as an HTTP date. Formatted at most once a second on each thread; the view
// stays valid on the calling thread until its next call.
std::string_view CurrentHttpDate();

}  // namespace helper::http

#include "service/hub/child/quote_argument.h"

#include <cstddef>

namespace helper {

boost::system::result<void, NulInArgument> QuoteArgument(std::wstring& line,
                                                         std::wstring_view argument) {
  // A NUL would end the command line early; refuse before anything is written.
  if (argument.find(L'\0') != std::wstring_view::npos) return NulInArgument{};

  const bool enclose = argument.empty() || argument.find_first_of(L" \t") != std::wstring_view::npos;
  if (enclose) line.push_back(L'"');
  std::size_t backslashes = 0;  // the run directly before the current character
  for (const wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
    } else {
      // n backslashes before a quote become 2n + 1: the run doubled, then one for the quote.
      if (c == L'"') line.append(backslashes + 1, L'\\');
      backslashes = 0;
    }
    line.push_back(c);
  }
  // The closing quote must not be escaped by a trailing run: double it.
  if (enclose) {
    line.append(backslashes, L'\\');
    line.push_back(L'"');
  }
  return {};
}

}  // namespace helper

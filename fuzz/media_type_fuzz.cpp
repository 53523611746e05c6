// Any Content-Type value: no crash, and the same verdict as a regular-expression statement of
// the media-type form.

#include "service/hub/routes/start_body.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <regex>
#include <string>
#include <string_view>

namespace {

bool ByRegex(const std::string& value) {
  static const std::string token = R"([A-Za-z0-9!#$%&'*+\-.^_`|~])";
  static const std::string quoted = R"("[\x20-\x7E][\x20\x21\x23-\x7E]*" *)";
  static const std::string parameter = " *" + token + "+=(?:" + token + "+|" + quoted + ")";
  static const std::string last = " *(?:" + token + "+=(?:" + token + "*|" + quoted + "))?";
  static const std::regex form("(" + token + "+)/(?:(" + token + "*)|(" + token + "+);(?:" +
                               parameter + ";)*" + last + ")");
  std::smatch match;
  if (!std::regex_match(value, match, form)) return false;
  std::string type = match[1].str();
  std::string subtype = match[2].matched ? match[2].str() : match[3].str();
  const std::size_t plus = subtype.rfind('+');
  if (plus != std::string::npos && plus > 0) subtype.resize(plus);
  for (std::string* text : {&type, &subtype}) {
    for (char& c : *text) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  }
  return type == "application" && subtype == "json";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string value(reinterpret_cast<const char*>(data), size);
  const bool json = helper::IsJsonContentType(value);
  // The regular expression engine recurses per character; keep its inputs short.
  if (size <= 200 && json != ByRegex(value)) std::abort();
  return 0;
}

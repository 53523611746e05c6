#pragma once
// UTF-8 to UTF-16 for the wide Windows calls. Windows only.

#include <string>
#include <string_view>

namespace helper {

// `utf8` is valid UTF-8; a NUL in it stays a NUL unit in the result.
std::wstring WideFromUtf8(std::string_view utf8);

}  // namespace helper

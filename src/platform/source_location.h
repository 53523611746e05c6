#pragma once
// A place in the source, as failure reports name it: std::source_location where the standard
// library has it. Clang 14 with libstdc++ (the fuzz build) has none; there the same three facts
// come from the compiler's builtins.

#include <version>

#ifdef __cpp_lib_source_location
#include <source_location>
#endif

namespace helper {

#ifdef __cpp_lib_source_location
using SourceLocation = std::source_location;
#else
struct SourceLocation {
  static constexpr SourceLocation current(const char* file = __builtin_FILE(),
                                          unsigned line = __builtin_LINE(),
                                          unsigned column = __builtin_COLUMN()) noexcept {
    return SourceLocation{file, line, column};
  }
  constexpr const char* file_name() const noexcept { return file_; }
  constexpr unsigned line() const noexcept { return line_; }
  constexpr unsigned column() const noexcept { return column_; }

  const char* file_ = "";
  unsigned line_ = 0;
  unsigned column_ = 0;
};
#endif

}  // namespace helper

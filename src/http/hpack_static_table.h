#pragma once
// The HPACK static table (RFC 7541 Appendix A): indexes 1 to 61, before the dynamic table.

#include <array>
#include <cstddef>
#include <string_view>

namespace helper::http {

struct HpackStaticEntry {
  std::string_view name;
  std::string_view value;
};

inline constexpr std::size_t HpackStaticCount = 61;

// Index i of the header block is entry i - 1.
extern const std::array<HpackStaticEntry, HpackStaticCount> HpackStaticTable;

}  // namespace helper::http

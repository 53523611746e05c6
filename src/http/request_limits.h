#pragma once
// The limits a request meets and its one Host field, the same under both protocols, each
// beside the one reply that refuses a request breaking it: a refused request gets the same
// status and text whichever protocol carries it.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace helper::http {

// A reply that the layer makes itself, without the handler: `text` is its plain-text body.
struct LayerRefusal {
  unsigned status;
  std::string_view text;
};

// The most bytes a request body may hold (after transfer decoding). A larger declared length
// is refused before the handler runs; a body that grows past it fails read_body, with this
// refusal's text as the cause.
inline constexpr std::uint64_t BodyLimit = 1024 * 1024;
inline LayerRefusal BodyTooLarge() {
  static const std::string text =
      "request body larger than " + std::to_string(BodyLimit) + " bytes";
  return {413, text};
}

// The most bytes of a request head: HTTP/1.1's request line and fields, HTTP/2's decoded
// header list (as SETTINGS_MAX_HEADER_LIST_SIZE counts it).
inline constexpr std::uint32_t HeadLimit = 16 * 1024;
inline LayerRefusal HeadTooLarge() {
  static const std::string text =
      "request head larger than " + std::to_string(HeadLimit) + " bytes";
  return {431, text};
}

// The most fields of a request head. HTTP/2 counts its fields as HTTP/1.1 counts the same
// request's: :authority carries what a Host field carries and counts as one; the other
// pseudo-headers carry the request line and do not count.
inline constexpr std::size_t FieldLimit = 100;
inline LayerRefusal TooManyFields() {
  static const std::string text = "more than " + std::to_string(FieldLimit) + " header fields";
  return {431, text};
}

// A request has at most one Host field (RFC 9112 3.2); HTTP/2's :authority is none.
inline LayerRefusal RepeatedHost() { return {400, "bad request: more than one Host header field"}; }

}  // namespace helper::http

#pragma once
// HTTP/2 error codes (RFC 9113 section 7) by name, for reading frames in tests.

#include <cstdint>

namespace helper::http::h2 {

// "PROTOCOL_ERROR" for 0x1, and so on; "UNKNOWN_ERROR" for a code the RFC does not list.
const char* ErrorCodeName(std::uint32_t code);

}  // namespace helper::http::h2

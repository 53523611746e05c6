/*
 * Maps an HTTP/2 error code to its name by indexing a table kept in code order, so 0x1 gives
 * PROTOCOL_ERROR and any code from 14 up gives UNKNOWN_ERROR.
 */
#include "http/http2_error_code_name.h"

#include <iterator>

namespace helper::http::h2 {

const char* ErrorCodeName(std::uint32_t code) {
  static constexpr const char* Names[] = {
      "NO_ERROR",         "PROTOCOL_ERROR",    "INTERNAL_ERROR",  "FLOW_CONTROL_ERROR",
      "SETTINGS_TIMEOUT", "STREAM_CLOSED",     "FRAME_SIZE_ERROR", "REFUSED_STREAM",
      "CANCEL",           "COMPRESSION_ERROR", "CONNECT_ERROR",   "ENHANCE_YOUR_CALM",
      "INADEQUATE_SECURITY", "HTTP_1_1_REQUIRED"};
  return code < std::size(Names) ? Names[code] : "UNKNOWN_ERROR";
}

}  // namespace helper::http::h2

#pragma once
// HPACK (RFC 7541): header block decoding and encoding, each with its own dynamic table.
// Pure code: bytes in, fields or an error out; no I/O and no connection state.

#include "http/message.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

namespace helper::http {

// A decoding failure is always a connection error COMPRESSION_ERROR (RFC 9113 4.3); `reason`
// is a fixed text for GOAWAY debug data and tests.
struct HpackError {
  const char* reason;
};

struct HpackTable {
  std::deque<Field> entries;     // newest first (index 62 is entries[0])
  std::size_t size = 0;          // RFC 7541 4.1: sum of name + value + 32
  std::size_t max_size = 4096;   // current limit, changed by table-size updates
  std::size_t limit = 4096;      // the most a table-size update may ask for (our SETTINGS value)
};

// The largest decoded header list (RFC 9113 6.5.2 size) that HpackDecode gives; a larger one
// fails. It lies above the SETTINGS_MAX_HEADER_LIST_SIZE the session announces, so that a list
// between the two is still decoded, keeping the HPACK state, and answered with 431.
inline constexpr std::size_t MaxDecodedHeaderList = 64 * 1024;

struct HpackDecoder {
  // Lowering `table.limit` below `table.max_size` (once our smaller SETTINGS_HEADER_TABLE_SIZE
  // is acknowledged) makes the next block start with a size update within it (RFC 7541 4.2).
  HpackTable table;
  std::size_t max_header_list_size = MaxDecodedHeaderList;  // RFC 9113 6.5.2 size of the list
  std::size_t list_size = 0;  // that size of the last list HpackDecode gave
};

struct HpackEncoder {
  HpackTable table;  // `limit` caps the table whatever the peer allows
  // A size change not yet signalled: the next block starts with the smallest size reached
  // since the last block, then the current one (RFC 7541 4.2).
  bool size_update_pending = false;
  std::size_t smallest_size = 0;
};

// Decodes one complete header block (HEADERS plus any CONTINUATION payloads joined).
// Field names and values come out exactly as encoded; pseudo-headers are included in order.
// Fails when the decoded list exceeds `max_header_list_size` (name + value + 32 per field);
// else leaves the list's size in `list_size`.
boost::system::result<std::vector<Field>, HpackError> HpackDecode(HpackDecoder& decoder,
                                                                  std::string_view block);

// Appends the encoding of `fields` (names already lower case) to `out`.
void HpackEncode(HpackEncoder& encoder, const std::vector<Field>& fields, std::string& out);

// Applies the peer's SETTINGS_HEADER_TABLE_SIZE: the table shrinks at once to fit it (never
// growing past `table.limit`), and the next block announces the change.
void HpackSetPeerTableSize(HpackEncoder& encoder, std::size_t peer_table_size);

}  // namespace helper::http

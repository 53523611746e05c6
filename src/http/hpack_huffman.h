#pragma once
// Huffman coding of HPACK string literals (RFC 7541 5.2).

#include "http/hpack.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace helper::http {

// The length of `text` Huffman-coded, padding included.
std::size_t HuffmanEncodedSize(std::string_view text);

// Appends `text` Huffman-coded, padded to an octet with the leading bits of EOS.
void HuffmanEncode(std::string_view text, std::string& out);

// Appends the decoding of `coded` to `out`. Fails on a string that holds EOS or ends in
// padding that is not at most 7 one bits.
boost::system::result<void, HpackError> HuffmanDecode(std::string_view coded, std::string& out);

}  // namespace helper::http

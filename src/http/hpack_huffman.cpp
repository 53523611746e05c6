#include "http/hpack_huffman.h"

#include "http/hpack_huffman_table.h"

#include <cstdint>

namespace helper::http {

std::size_t HuffmanEncodedSize(std::string_view text) {
  std::size_t bits = 0;
  for (const char c : text) bits += HuffmanCodes[static_cast<unsigned char>(c)].bits;
  return (bits + 7) / 8;
}

void HuffmanEncode(std::string_view text, std::string& out) {
  // Fewer than 8 bits wait in `pending` between symbols; a code adds at most 30.
  std::uint64_t pending = 0;
  int count = 0;
  for (const char c : text) {
    const HuffmanCode code = HuffmanCodes[static_cast<unsigned char>(c)];
    pending = (pending << code.bits) | code.code;
    count += code.bits;
    while (count >= 8) {
      count -= 8;
      out.push_back(static_cast<char>(pending >> count));
    }
    pending &= (std::uint64_t{1} << count) - 1;
  }
  if (count > 0) {
    const int pad = 8 - count;
    out.push_back(static_cast<char>((pending << pad) | ((1u << pad) - 1)));
  }
}

boost::system::result<void, HpackError> HuffmanDecode(std::string_view coded, std::string& out) {
  std::uint8_t state = 0;
  bool accept = true;  // an empty string is valid
  for (const char c : coded) {
    const unsigned octet = static_cast<unsigned char>(c);
    for (const unsigned nibble : {octet >> 4, octet & 0xfu}) {
      const HuffmanStep step = HuffmanDecodeTable[state][nibble];
      if (step.flags & HuffmanFail) return HpackError{"Huffman string contains EOS"};
      if (step.flags & HuffmanEmit) out.push_back(static_cast<char>(step.symbol));
      state = step.next;
      accept = (step.flags & HuffmanAccept) != 0;
    }
  }
  if (!accept) return HpackError{"invalid Huffman padding"};
  return {};
}

}  // namespace helper::http

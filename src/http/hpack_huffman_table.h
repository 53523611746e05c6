#pragma once
// The static Huffman code of HPACK string literals (RFC 7541 Appendix B) and the decoding
// state machine derived from it at compile time.

#include <array>
#include <cstdint>

namespace helper::http {

struct HuffmanCode {
  std::uint32_t code;  // right-aligned: the low `bits` bits, sent most significant first
  std::uint8_t bits;
};

inline constexpr int HuffmanEos = 256;

// Symbols 0 to 255 are octets, 256 is EOS.
extern const std::array<HuffmanCode, 257> HuffmanCodes;

// One step of the decoder: four input bits taken from a state. A state is an internal node of
// the code tree (0 is the root), that is, the bits read since the last complete symbol.
struct HuffmanStep {
  std::uint8_t next;
  std::uint8_t symbol;  // meaningful with HuffmanEmit
  std::uint8_t flags;
};

inline constexpr std::uint8_t HuffmanEmit = 1;    // the four bits completed `symbol`
inline constexpr std::uint8_t HuffmanAccept = 2;  // `next` may end a string: <= 7 one bits (5.2)
inline constexpr std::uint8_t HuffmanFail = 4;    // the four bits completed EOS (5.2)

extern const std::array<std::array<HuffmanStep, 16>, 256> HuffmanDecodeTable;

}  // namespace helper::http

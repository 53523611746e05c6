#pragma once
// SHA-256 (FIPS 180-4): streaming operations over a caller-owned hasher, the block function and
// its two back-ends. Nothing here allocates or fails.

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

namespace helper {

struct Sha256Hasher {
  std::array<std::uint32_t, 8> state;  // H0..H7, in the processor's byte order
  std::uint64_t block_count;           // 64-byte blocks handed to Sha256Compress
  std::array<std::uint8_t, 64> buffer; // input not yet compressed
  std::uint8_t buffered;               // 0..63 between operations
};

using Sha256Digest = std::array<std::uint8_t, 32>;

Sha256Hasher Sha256Start();
void Sha256Update(Sha256Hasher& hasher, const void* data, std::size_t length);
Sha256Digest Sha256Finish(Sha256Hasher& hasher);

// Compresses `count` consecutive 64-byte blocks at `blocks`, any alignment, into `state`; a
// count of 0 does nothing. Chooses the back-end from ShaExtensionsFlag, testing the processor
// on first use.
void Sha256Compress(std::uint32_t state[8], const std::uint8_t* blocks, std::size_t count);

// The back-end that uses the processor's SHA extensions; only Sha256Compress calls it.
void Sha256CompressExtensions(std::uint32_t state[8], const std::uint8_t* blocks,
                              std::size_t count);

// The processor probe that sets the back-end, not a test of this code: true when SHA, SSE2,
// SSSE3 and SSE4.1 are all present, and stores that answer into ShaExtensionsFlag as 1 or 0.
// Sha256Compress runs it on first use.
bool ShaExtensionsTest();

// 255: not yet tested; 1: the extensions are used; 0: the portable rounds are.
extern std::atomic<std::uint8_t> ShaExtensionsFlag;

}  // namespace helper

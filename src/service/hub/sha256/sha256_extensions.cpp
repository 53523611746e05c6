// The SHA-256 back-end on the processor's SHA extensions, and the processor test that allows it.
// Each function that uses them carries its own target attribute, so nothing else in the program
// is built for instructions the processor may lack.

#include "service/hub/sha256/sha256.h"

#include "service/hub/sha256/cpuid.h"
#include "service/hub/sha256/sha256_constants.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace helper {

#if defined(__x86_64__)

namespace {

// PSHUFB pattern that reverses the bytes of each 32-bit word: message words are big-endian.
alignas(16) constexpr std::uint8_t Sha256ByteSwap[16] = {3,  2,  1, 0, 7,  6,  5,  4,
                                                          11, 10, 9, 8, 15, 14, 13, 12};

// Message group k (words W[4k] to W[4k+3]) from the four before it: gN is group k-N.
__attribute__((target("sha,sse4.1,ssse3"))) inline __m128i Sha256ScheduleFourExtensions(
    __m128i g4, __m128i g3, __m128i g2, __m128i g1) {
  const __m128i partial = _mm_sha256msg1_epu32(g4, g3);  // W[t-16] + s0(W[t-15])
  const __m128i w7 = _mm_alignr_epi8(g1, g2, 4);         // W[t-7] to W[t-4]
  return _mm_sha256msg2_epu32(_mm_add_epi32(partial, w7), g1);
}

// Four rounds on message group k. Each SHA256RNDS2 writes the new (a, b, e, f) over its first
// operand, and the old (a, b, e, f) in its second operand is then the new (c, d, g, h), so the
// two values trade roles twice and end where they began.
__attribute__((target("sha,sse4.1,ssse3"))) inline void Sha256FourRoundsExtensions(
    __m128i& abef, __m128i& cdgh, __m128i group, int k) {
  __m128i wk = _mm_add_epi32(
      group, _mm_load_si128(
                 reinterpret_cast<const __m128i*>(Sha256RoundConstants.data() + 4 * k)));
  cdgh = _mm_sha256rnds2_epu32(cdgh, abef, wk);
  wk = _mm_shuffle_epi32(wk, 0x0e);  // the high two sums into the low lanes
  abef = _mm_sha256rnds2_epu32(abef, cdgh, wk);
}

}  // namespace

// Lane comments list the 32-bit lanes from the highest to the lowest.
__attribute__((target("sha,sse4.1,ssse3"))) void Sha256CompressExtensions(
    std::uint32_t state[8], const std::uint8_t* blocks, std::size_t count) {
  const __m128i byte_swap = _mm_load_si128(reinterpret_cast<const __m128i*>(Sha256ByteSwap));

  const __m128i dcba = _mm_loadu_si128(reinterpret_cast<const __m128i*>(state));
  const __m128i hgfe = _mm_loadu_si128(reinterpret_cast<const __m128i*>(state + 4));
  const __m128i cdab = _mm_shuffle_epi32(dcba, 0xb1);  // CDAB
  const __m128i efgh = _mm_shuffle_epi32(hgfe, 0x1b);  // EFGH
  __m128i abef = _mm_alignr_epi8(cdab, efgh, 8);        // ABEF
  __m128i cdgh = _mm_blend_epi16(efgh, cdab, 0xf0);     // CDGH

  for (; count != 0; --count, blocks += 64) {
    const __m128i abef_before = abef;
    const __m128i cdgh_before = cdgh;
    const auto* input = reinterpret_cast<const __m128i*>(blocks);

    __m128i g0 = _mm_shuffle_epi8(_mm_loadu_si128(input), byte_swap);  // W3 W2 W1 W0
    Sha256FourRoundsExtensions(abef, cdgh, g0, 0);
    __m128i g1 = _mm_shuffle_epi8(_mm_loadu_si128(input + 1), byte_swap);
    Sha256FourRoundsExtensions(abef, cdgh, g1, 1);
    __m128i g2 = _mm_shuffle_epi8(_mm_loadu_si128(input + 2), byte_swap);
    Sha256FourRoundsExtensions(abef, cdgh, g2, 2);
    __m128i g3 = _mm_shuffle_epi8(_mm_loadu_si128(input + 3), byte_swap);
    Sha256FourRoundsExtensions(abef, cdgh, g3, 3);

    // Groups 4 to 15, each made just before its rounds, into the slot of the group it retires.
    for (int k = 4; k < 16; k += 4) {
      g0 = Sha256ScheduleFourExtensions(g0, g1, g2, g3);
      Sha256FourRoundsExtensions(abef, cdgh, g0, k);
      g1 = Sha256ScheduleFourExtensions(g1, g2, g3, g0);
      Sha256FourRoundsExtensions(abef, cdgh, g1, k + 1);
      g2 = Sha256ScheduleFourExtensions(g2, g3, g0, g1);
      Sha256FourRoundsExtensions(abef, cdgh, g2, k + 2);
      g3 = Sha256ScheduleFourExtensions(g3, g0, g1, g2);
      Sha256FourRoundsExtensions(abef, cdgh, g3, k + 3);
    }

    abef = _mm_add_epi32(abef, abef_before);
    cdgh = _mm_add_epi32(cdgh, cdgh_before);
  }

  const __m128i feba = _mm_shuffle_epi32(abef, 0x1b);        // FEBA
  const __m128i dchg = _mm_shuffle_epi32(cdgh, 0xb1);        // DCHG
  const __m128i dcba_out = _mm_blend_epi16(feba, dchg, 0xf0);  // DCBA
  const __m128i hgfe_out = _mm_alignr_epi8(dchg, feba, 8);     // HGFE
  _mm_storeu_si128(reinterpret_cast<__m128i*>(state), dcba_out);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(state + 4), hgfe_out);
}

bool ShaExtensionsTest() {
  const CpuidRegisters leaf1 = ReadCpuid(1);
  const CpuidRegisters leaf7 = ReadCpuid(7);
  // No XGETBV: the extensions use only the XMM registers, which every x86-64 system saves.
  const bool usable = (leaf7.ebx >> 29 & 1) != 0   // SHA
                      && (leaf1.edx >> 26 & 1) != 0   // SSE2
                      && (leaf1.ecx >> 9 & 1) != 0    // SSSE3
                      && (leaf1.ecx >> 19 & 1) != 0;  // SSE4.1
  ShaExtensionsFlag.store(usable ? 1 : 0, std::memory_order_relaxed);
  return usable;
}

#else  // not x86-64: no extensions, the portable rounds always run

void Sha256CompressExtensions(std::uint32_t*, const std::uint8_t*, std::size_t) {}

bool ShaExtensionsTest() {
  ShaExtensionsFlag.store(0, std::memory_order_relaxed);
  return false;
}

#endif

}  // namespace helper

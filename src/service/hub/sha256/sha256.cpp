// SHA-256 (FIPS 180-4): the streaming operations, the back-end choice and the portable rounds.

#include "service/hub/sha256/sha256.h"

#include "service/hub/sha256/sha256_constants.h"

#include <bit>
#include <cstring>

namespace helper {

std::atomic<std::uint8_t> ShaExtensionsFlag{255};

namespace {

inline std::uint32_t LoadBigEndian32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 |
         std::uint32_t{p[3]};
}

inline void StoreBigEndian32(std::uint8_t* p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v >> 24);
  p[1] = static_cast<std::uint8_t>(v >> 16);
  p[2] = static_cast<std::uint8_t>(v >> 8);
  p[3] = static_cast<std::uint8_t>(v);
}

inline void StoreBigEndian64(std::uint8_t* p, std::uint64_t v) {
  StoreBigEndian32(p, static_cast<std::uint32_t>(v >> 32));
  StoreBigEndian32(p + 4, static_cast<std::uint32_t>(v));
}

// The sigma functions of FIPS 180-4 section 4.1.2. Without a three-operand rotate, each rotate
// of a value that stays live costs a register copy. Folding one rotate into another saves a
// copy for one more step of latency; measured on x86-64, that pays for Sigma1 and s1 but not
// for Sigma0.
inline std::uint32_t BigSigma0(std::uint32_t x) {
  return std::rotr(x, 2) ^ std::rotr(x, 13) ^ std::rotr(x, 22);
}

inline std::uint32_t BigSigma1(std::uint32_t x) {
  return std::rotr(x, 6) ^ std::rotr(std::rotr(x, 14) ^ x, 11);  // rotr 6, 11, 25
}

inline std::uint32_t SmallSigma1(std::uint32_t x) {
  return std::rotr(std::rotr(x, 2) ^ x, 17) ^ (x >> 10);  // rotr 17, 19, shr 10
}

// Four message words side by side. The compiler maps the type onto vector registers where the
// processor has them (SSE2 on every x86-64) and onto 32-bit arithmetic elsewhere.
using Sha256Lanes = std::uint32_t __attribute__((vector_size(16)));

inline Sha256Lanes LoadLanes(const std::uint32_t* words) {
  Sha256Lanes lanes;
  std::memcpy(&lanes, words, sizeof lanes);
  return lanes;
}

inline Sha256Lanes SmallSigma0(Sha256Lanes x) {
  return ((x >> 7) | (x << 25)) ^ ((x >> 18) | (x << 14)) ^ (x >> 3);
}

// Four working variables in the arrangement of the processor's two-round instruction: either
// (a, b, e, f) or (c, d, g, h).
struct Sha256Quad {
  std::uint32_t x0, x1, x2, x3;
};

// Rounds t and t + 1 (FIPS 180-4 section 6.2.2 step 3); wk0 and wk1 are W[t] + K[t] and
// W[t+1] + K[t+1]. Returns the new (a, b, e, f); the (a, b, e, f) passed in becomes the new
// (c, d, g, h). Ch and Maj take their three-operation forms, and each Maj's a ^ b is the next
// one's b ^ c.
[[gnu::always_inline]] inline Sha256Quad Sha256TwoRounds(Sha256Quad abef, Sha256Quad cdgh,
                                                         std::uint32_t wk0, std::uint32_t wk1) {
  const auto [a, b, e, f] = abef;
  const auto [c, d, g, h] = cdgh;

  const std::uint32_t ab = a ^ b;
  std::uint32_t t1 = h + wk0 + BigSigma1(e) + (((f ^ g) & e) ^ g);
  std::uint32_t t2 = BigSigma0(a) + ((ab & (b ^ c)) ^ b);
  const std::uint32_t e1 = d + t1;
  const std::uint32_t a1 = t1 + t2;

  t1 = g + wk1 + BigSigma1(e1) + (((e ^ f) & e1) ^ f);
  t2 = BigSigma0(a1) + (((a1 ^ a) & ab) ^ a);
  return {t1 + t2, a1, c + t1, e1};
}

// W[t] to W[t+3] from the sixteen words before them (FIPS 180-4 section 6.2.2 step 1). The terms
// from earlier steps, W[t-16] + s0(W[t-15]) + W[t-7], are summed for all four words at once; the
// s1 terms follow word by word, as the third and fourth words use the first and second.
[[gnu::always_inline]] inline void Sha256ScheduleFour(std::uint32_t* w, int t) {
  const Sha256Lanes partial =
      LoadLanes(w + t - 16) + SmallSigma0(LoadLanes(w + t - 15)) + LoadLanes(w + t - 7);
  w[t] = partial[0] + SmallSigma1(w[t - 2]);
  w[t + 1] = partial[1] + SmallSigma1(w[t - 1]);
  w[t + 2] = partial[2] + SmallSigma1(w[t]);
  w[t + 3] = partial[3] + SmallSigma1(w[t + 1]);
}

// The portable back-end. The state stays in locals across all the blocks of the call.
void Sha256CompressPortable(std::uint32_t state[8], const std::uint8_t* blocks,
                            std::size_t count) {
  std::uint32_t h0 = state[0], h1 = state[1], h2 = state[2], h3 = state[3];
  std::uint32_t h4 = state[4], h5 = state[5], h6 = state[6], h7 = state[7];

  for (; count != 0; --count, blocks += 64) {
    std::uint32_t w[64];
    for (int i = 0; i < 16; ++i) w[i] = LoadBigEndian32(blocks + 4 * i);

    Sha256Quad abef{h0, h1, h4, h5};
    Sha256Quad cdgh{h2, h3, h6, h7};
    const auto two_rounds = [&](int t) __attribute__((always_inline)) {
      const Sha256Quad next = Sha256TwoRounds(abef, cdgh, w[t] + Sha256RoundConstants[t],
                                              w[t + 1] + Sha256RoundConstants[t + 1]);
      cdgh = abef;
      abef = next;
    };

    two_rounds(0);
    two_rounds(2);
    two_rounds(4);
    two_rounds(6);
    two_rounds(8);
    two_rounds(10);
    two_rounds(12);
    two_rounds(14);
    Sha256ScheduleFour(w, 16);
    two_rounds(16);
    two_rounds(18);
    Sha256ScheduleFour(w, 20);
    two_rounds(20);
    two_rounds(22);
    Sha256ScheduleFour(w, 24);
    two_rounds(24);
    two_rounds(26);
    Sha256ScheduleFour(w, 28);
    two_rounds(28);
    two_rounds(30);
    Sha256ScheduleFour(w, 32);
    two_rounds(32);
    two_rounds(34);
    Sha256ScheduleFour(w, 36);
    two_rounds(36);
    two_rounds(38);
    Sha256ScheduleFour(w, 40);
    two_rounds(40);
    two_rounds(42);
    Sha256ScheduleFour(w, 44);
    two_rounds(44);
    two_rounds(46);
    Sha256ScheduleFour(w, 48);
    two_rounds(48);
    two_rounds(50);
    Sha256ScheduleFour(w, 52);
    two_rounds(52);
    two_rounds(54);
    Sha256ScheduleFour(w, 56);
    two_rounds(56);
    two_rounds(58);
    Sha256ScheduleFour(w, 60);
    two_rounds(60);
    two_rounds(62);

    h0 += abef.x0;
    h1 += abef.x1;
    h4 += abef.x2;
    h5 += abef.x3;
    h2 += cdgh.x0;
    h3 += cdgh.x1;
    h6 += cdgh.x2;
    h7 += cdgh.x3;
  }

  state[0] = h0, state[1] = h1, state[2] = h2, state[3] = h3;
  state[4] = h4, state[5] = h5, state[6] = h6, state[7] = h7;
}

}  // namespace

void Sha256Compress(std::uint32_t state[8], const std::uint8_t* blocks, std::size_t count) {
  const std::uint8_t flag = ShaExtensionsFlag.load(std::memory_order_relaxed);
  if (flag == 1 || (flag == 255 && ShaExtensionsTest())) {
    Sha256CompressExtensions(state, blocks, count);
    return;
  }
  Sha256CompressPortable(state, blocks, count);
}

Sha256Hasher Sha256Start() {
  return Sha256Hasher{Sha256InitialHash, 0, {}, 0};
}

void Sha256Update(Sha256Hasher& hasher, const void* data, std::size_t length) {
  const auto* input = static_cast<const std::uint8_t*>(data);
  const std::size_t held = hasher.buffered;
  const std::size_t room = 64 - held;

  if (length < room) {
    if (length != 0) std::memcpy(hasher.buffer.data() + held, input, length);
    hasher.buffered = static_cast<std::uint8_t>(held + length);
    return;
  }
  if (held != 0) {
    std::memcpy(hasher.buffer.data() + held, input, room);
    hasher.block_count += 1;
    Sha256Compress(hasher.state.data(), hasher.buffer.data(), 1);
    input += room;
    length -= room;
  }
  // Whole blocks go straight from the caller's memory, all in one call.
  if (const std::size_t blocks = length / 64; blocks != 0) {
    hasher.block_count += blocks;
    Sha256Compress(hasher.state.data(), input, blocks);
    input += blocks * 64;
    length -= blocks * 64;
  }
  if (length != 0) std::memcpy(hasher.buffer.data(), input, length);
  hasher.buffered = static_cast<std::uint8_t>(length);
}

Sha256Digest Sha256Finish(Sha256Hasher& hasher) {
  const std::size_t held = hasher.buffered;
  // The bit length modulo 2^64 (FIPS 180-4 section 5.1.1).
  const std::uint64_t bit_length = hasher.block_count << 9 | std::uint64_t{held} << 3;

  std::uint8_t* buffer = hasher.buffer.data();
  buffer[held] = 0x80;
  std::memset(buffer + held + 1, 0, 63 - held);
  if (held <= 55) {
    StoreBigEndian64(buffer + 56, bit_length);
    Sha256Compress(hasher.state.data(), buffer, 1);
  } else {
    // No room for the length: it takes a block of its own.
    Sha256Compress(hasher.state.data(), buffer, 1);
    std::uint8_t last[64] = {};
    StoreBigEndian64(last + 56, bit_length);
    Sha256Compress(hasher.state.data(), last, 1);
  }

  Sha256Digest digest;
  for (int i = 0; i < 8; ++i) StoreBigEndian32(digest.data() + 4 * i, hasher.state[i]);
  return digest;
}

}  // namespace helper

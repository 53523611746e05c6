// SHA-256: the standard's vectors on every back-end, the streaming rules (splits, padding
// boundaries, whole blocks straight from the input) and the choice of back-end.

#include "service/hub/sha256/digest_hex.h"
#include "service/hub/sha256/sha256.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <random>
#include <string>
#include <vector>

namespace helper {
namespace {

// A message that differs at every offset, so that a misplaced byte changes the digest.
std::vector<std::uint8_t> Pattern(std::size_t length) {
  std::vector<std::uint8_t> bytes(length);
  for (std::size_t i = 0; i < length; ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + 3);
  return bytes;
}

std::string DigestOf(const void* data, std::size_t length) {
  Sha256Hasher hasher = Sha256Start();
  Sha256Update(hasher, data, length);
  return DigestHex(Sha256Finish(hasher));
}

// Whether the processor offers SHA, SSE2, SSSE3 and SSE4.1, asked through the compiler's own
// feature probe rather than the code under test.
bool ProcessorHasShaExtensions() {
#if defined(__x86_64__)
  __builtin_cpu_init();
  return __builtin_cpu_supports("sha") && __builtin_cpu_supports("sse2") &&
         __builtin_cpu_supports("ssse3") && __builtin_cpu_supports("sse4.1");
#else
  return false;
#endif
}

// Digests of Pattern(n), from the coreutils tool.
constexpr const char* Pattern300 =
    "04773f8726c81cafcfa1a09a82664b98b00d2021031a1715bca1154f2dad3472";
constexpr const char* Pattern10000 =
    "6e97d8601cb17906a4819e0fcc8d03150d3e4331353ecaa516c0084cadad54dd";

enum class BackEnd : std::uint8_t { Portable = 0, Extensions = 1 };

void PrintTo(BackEnd back_end, std::ostream* out) {
  *out << (back_end == BackEnd::Portable ? "portable rounds" : "SHA extensions");
}

// Forces one back-end for the length of a test, so that each test below runs on both.
class Sha256BackEndTest : public testing::TestWithParam<BackEnd> {
 protected:
  void SetUp() override {
    saved_flag_ = ShaExtensionsFlag.load();
    if (GetParam() == BackEnd::Extensions && !ProcessorHasShaExtensions()) {
      GTEST_SKIP() << "this processor lacks the SHA extensions";
    }
    ShaExtensionsFlag.store(static_cast<std::uint8_t>(GetParam()));
  }
  void TearDown() override { ShaExtensionsFlag.store(saved_flag_); }

 private:
  std::uint8_t saved_flag_ = 255;
};

INSTANTIATE_TEST_SUITE_P(BackEnds, Sha256BackEndTest,
                         testing::Values(BackEnd::Portable, BackEnd::Extensions),
                         [](const testing::TestParamInfo<BackEnd>& info) {
                           return info.param == BackEnd::Portable ? "Portable" : "Extensions";
                         });

struct Vector {
  std::string message;
  const char* digest;
};

TEST_P(Sha256BackEndTest, StandardVectors) {
  const Vector vectors[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrl"
       "mnopqrsmnopqrstnopqrstu",
       "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
      {std::string(1000000, 'a'),
       "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const Vector& v : vectors) {
    EXPECT_EQ(DigestOf(v.message.data(), v.message.size()), v.digest)
        << "message of " << v.message.size() << " bytes";
  }
}

// Guards the padding: where the length fits beside the 0x80 byte (55 held) and where it
// needs a block of its own (56 and 63 held), with and without a block compressed before.
TEST_P(Sha256BackEndTest, FinishAtEveryPaddingBoundary) {
  struct Case {
    std::size_t length;
    std::uint64_t blocks;   // compressed by the update
    std::size_t buffered;   // left for the finish
    const char* digest;
  };
  const Case cases[] = {
      {55, 0, 55, "e7313d333c272e639f790978283f9eb392e843d0f29b7016828bb1daa4aac70b"},
      {56, 0, 56, "4324d65f3c103567f5589c710bc08f8523f929a9272e3af36fc968e52abc6c27"},
      {63, 0, 63, "81c80242132f230c3bd41b3e63bbcff16107339549214a99614ff26664625055"},
      {64, 1, 0, "39e3d7b6b5d075d37d053ad89b24b41bef4f3c29760c84447cab3f3be1882241"},
      {119, 1, 55, "9ce7368e4daf32341631b492e80359dc9f594b48453cd0dd5bf0b19279cc177e"},
      {120, 1, 56, "7836b787757e95e58b3ca5aec90b1b004e8deba1e50e9675af9cabf1a13a04b5"},
      {127, 1, 63, "a8d23e75d936f303d248888d9b165ee543f4cbafcad3c9dd2a79bd84faa11d07"},
      {128, 2, 0, "d2742f1f4ac6bb7ca2b239ee18402ba8b3f9f8e652d2a72973c2b9ba11c08cf6"},
  };
  for (const Case& c : cases) {
    const std::vector<std::uint8_t> message = Pattern(c.length);
    Sha256Hasher hasher = Sha256Start();
    Sha256Update(hasher, message.data(), message.size());
    EXPECT_EQ(hasher.block_count, c.blocks) << c.length;
    EXPECT_EQ(hasher.buffered, c.buffered) << c.length;
    EXPECT_EQ(DigestHex(Sha256Finish(hasher)), c.digest) << c.length;
  }
}

// Guards the buffer bookkeeping of Sha256Update: any split of the message, including updates
// of 0 bytes, must give the digest of the whole.
TEST_P(Sha256BackEndTest, EverySplitGivesTheSameDigest) {
  const std::vector<std::uint8_t> short_message = Pattern(300);
  for (std::size_t split = 0; split <= short_message.size(); ++split) {
    Sha256Hasher hasher = Sha256Start();
    Sha256Update(hasher, short_message.data(), split);
    Sha256Update(hasher, short_message.data() + split, short_message.size() - split);
    ASSERT_EQ(DigestHex(Sha256Finish(hasher)), Pattern300) << "split at " << split;
  }

  const std::vector<std::uint8_t> message = Pattern(10000);
  for (std::size_t piece : {std::size_t{1}, std::size_t{3}, std::size_t{63}, std::size_t{64},
                            std::size_t{65}, std::size_t{130}, std::size_t{4096},
                            message.size()}) {
    Sha256Hasher hasher = Sha256Start();
    for (std::size_t at = 0; at < message.size(); at += piece) {
      Sha256Update(hasher, nullptr, 0);
      Sha256Update(hasher, message.data() + at, std::min(piece, message.size() - at));
      ASSERT_LT(hasher.buffered, 64) << "pieces of " << piece;
    }
    Sha256Update(hasher, nullptr, 0);
    EXPECT_EQ(DigestHex(Sha256Finish(hasher)), Pattern10000) << "pieces of " << piece;
  }
}

// Guards the three steps of an update that meets a partly filled buffer: the buffer is
// completed and compressed at once, whole blocks go straight from the caller's (here odd)
// address, and only the rest is buffered.
TEST_P(Sha256BackEndTest, UpdateCompletesTheBufferThenCompressesInPlace) {
  const std::vector<std::uint8_t> message = Pattern(10 + 54 + 130);
  std::vector<std::uint8_t> odd(1 + message.size() - 10);
  std::copy(message.begin() + 10, message.end(), odd.begin() + 1);

  Sha256Hasher exact = Sha256Start();
  Sha256Update(exact, message.data(), 10);
  Sha256Update(exact, odd.data() + 1, 54);
  Sha256Hasher one_block = Sha256Start();
  Sha256Compress(one_block.state.data(), message.data(), 1);
  EXPECT_EQ(exact.block_count, 1u);
  EXPECT_EQ(exact.buffered, 0u);
  EXPECT_EQ(exact.state, one_block.state) << "a completed buffer must be compressed at once";

  Sha256Hasher carry = Sha256Start();
  Sha256Update(carry, message.data(), 10);
  Sha256Update(carry, odd.data() + 1, 54 + 130);
  Sha256Hasher three_blocks = Sha256Start();
  Sha256Compress(three_blocks.state.data(), message.data(), 3);
  EXPECT_EQ(carry.block_count, 3u);
  EXPECT_EQ(carry.buffered, 2u);
  EXPECT_EQ(carry.buffer[0], message[192]);
  EXPECT_EQ(carry.buffer[1], message[193]);
  EXPECT_EQ(carry.state, three_blocks.state);
  EXPECT_EQ(DigestHex(Sha256Finish(carry)), DigestOf(message.data(), message.size()));
}

// Guards the width of the bit length: 2^55 blocks are 2^64 bits, which wraps to a length of 0,
// so an empty buffer then pads exactly like the empty message.
TEST_P(Sha256BackEndTest, BitLengthWrapsModulo2To64) {
  Sha256Hasher hasher = Sha256Start();
  hasher.block_count = std::uint64_t{1} << 55;
  EXPECT_EQ(DigestHex(Sha256Finish(hasher)),
            "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

TEST_P(Sha256BackEndTest, CompressOfNoBlocksLeavesTheStateAlone) {
  Sha256Hasher hasher = Sha256Start();
  const auto before = hasher.state;
  Sha256Compress(hasher.state.data(), nullptr, 0);
  EXPECT_EQ(hasher.state, before);
}

// Guards each back-end against the other on inputs the vectors do not reach: random states,
// several blocks per call, every alignment of the input.
TEST(Sha256, BackEndsAgreeOnRandomBlocksAtEveryAlignment) {
  if (!ProcessorHasShaExtensions()) GTEST_SKIP() << "this processor lacks the SHA extensions";
  const std::uint8_t saved_flag = ShaExtensionsFlag.load();
  std::mt19937 random(20240611);
  std::vector<std::uint8_t> bytes(15 + 8 * 64);
  for (int trial = 0; trial < 400; ++trial) {
    for (std::uint8_t& byte : bytes) byte = static_cast<std::uint8_t>(random());
    const std::size_t offset = trial % 16;
    const std::size_t count = 1 + random() % 8;
    std::uint32_t portable[8], extensions[8];
    for (int i = 0; i < 8; ++i) portable[i] = extensions[i] = static_cast<std::uint32_t>(random());

    ShaExtensionsFlag.store(0);
    Sha256Compress(portable, bytes.data() + offset, count);
    ShaExtensionsFlag.store(1);
    Sha256Compress(extensions, bytes.data() + offset, count);
    ASSERT_TRUE(std::equal(portable, portable + 8, extensions))
        << "trial " << trial << ", offset " << offset << ", " << count << " blocks";
  }
  ShaExtensionsFlag.store(saved_flag);
}

// Guards the processor test against the compiler's independent feature probe.
TEST(Sha256, ProcessorTestMatchesTheFeatureBits) {
  const std::uint8_t saved_flag = ShaExtensionsFlag.load();
  const bool expected = ProcessorHasShaExtensions();
  ShaExtensionsFlag.store(255);
  EXPECT_EQ(ShaExtensionsTest(), expected);
  EXPECT_EQ(ShaExtensionsFlag.load(), expected ? 1 : 0);
  ShaExtensionsFlag.store(saved_flag);
}

// Guards the lazy choice: the first compress of the process tests the processor and records
// the answer; the digest is the same either way.
TEST(Sha256, FirstCompressTestsTheProcessor) {
  const std::uint8_t saved_flag = ShaExtensionsFlag.load();
  ShaExtensionsFlag.store(255);
  EXPECT_EQ(DigestOf("abc", 3), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(ShaExtensionsFlag.load(), ProcessorHasShaExtensions() ? 1 : 0);
  ShaExtensionsFlag.store(saved_flag);
}

// Guards against re-testing once the answer is 0: on a processor with the extensions, a
// dispatch that ran the test again would switch the flag to 1.
TEST(Sha256, FlagForcedToZeroIsNotTestedAgain) {
  const std::uint8_t saved_flag = ShaExtensionsFlag.load();
  ShaExtensionsFlag.store(0);
  EXPECT_EQ(DigestOf("abc", 3), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(ShaExtensionsFlag.load(), 0);
  ShaExtensionsFlag.store(saved_flag);
}

}  // namespace
}  // namespace helper

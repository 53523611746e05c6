// HPACK against an independent implementation: blocks it encodes decode to the same fields
// with our decoder, and blocks our encoder writes decode to our fields with its decoder, over
// many random header lists sharing one connection's tables, with table-size changes.

#include "http/hpack.h"

#include <nghttp2/nghttp2.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace helper::http {
namespace {

using Fields = std::vector<std::pair<std::string, std::string>>;

Fields Pairs(const std::vector<Field>& fields) {
  Fields pairs;
  for (const Field& field : fields) pairs.emplace_back(field.name, field.value);
  return pairs;
}

// Header lists that exercise every representation: static entries (indexed whole or by
// name), values that repeat (the dynamic table), printable text (Huffman shorter) and
// arbitrary octets (Huffman longer, so sent raw), empty and long values.
class ListMaker {
 public:
  explicit ListMaker(unsigned seed) : random_(seed) {}

  Fields Make() {
    static const char* const Names[] = {
        ":status", ":path", "content-type", "date", "cache-control", "server", "set-cookie",
        "accept-encoding", "x-request-id", "x-trace", "custom-key", "a"};
    static const char* const SampleValues[] = {"200", "/", "/index.html", "gzip, deflate",
                                          "text/html", "no-cache", "", "private"};
    Fields fields;
    const int count = Pick(12);
    for (int i = 0; i < count; ++i) {
      std::string name = Names[Pick(std::size(Names))];
      if (Pick(8) == 0) name = "x-" + Printable(1 + Pick(20));
      std::string value;
      switch (Pick(6)) {
        case 0: value = SampleValues[Pick(std::size(SampleValues))]; break;
        case 1: value = "repeat-" + std::to_string(Pick(10)); break;
        case 2: value = Printable(Pick(200)); break;
        case 3: value = Octets(Pick(200)); break;
        case 4: value = Pick(10) == 0 ? Printable(1500 + Pick(3000)) : Printable(Pick(5)); break;
        default: value = "Mon, 21 Oct 2013 20:13:" + std::to_string(10 + Pick(50)) + " GMT";
      }
      fields.emplace_back(std::move(name), std::move(value));
    }
    return fields;
  }

  int Pick(std::size_t n) { return static_cast<int>(random_() % n); }

 private:
  std::string Printable(std::size_t length) {
    std::string text(length, ' ');
    for (char& c : text) c = static_cast<char>('a' + Pick(26));
    return text;
  }
  std::string Octets(std::size_t length) {
    std::string text(length, '\0');
    for (char& c : text) c = static_cast<char>(random_());
    return text;
  }

  std::mt19937 random_;
};

struct Deflater {
  nghttp2_hd_deflater* handle = nullptr;
  explicit Deflater(std::size_t max_table) { nghttp2_hd_deflate_new(&handle, max_table); }
  ~Deflater() { nghttp2_hd_deflate_del(handle); }
  Deflater(const Deflater&) = delete;
  Deflater& operator=(const Deflater&) = delete;

  std::string Deflate(const Fields& fields, bool never_index) {
    std::vector<nghttp2_nv> nva;
    for (const auto& [name, value] : fields) {
      nva.push_back({reinterpret_cast<std::uint8_t*>(const_cast<char*>(name.data())),
                     reinterpret_cast<std::uint8_t*>(const_cast<char*>(value.data())),
                     name.size(), value.size(),
                     static_cast<std::uint8_t>(never_index ? NGHTTP2_NV_FLAG_NO_INDEX
                                                           : NGHTTP2_NV_FLAG_NONE)});
    }
    std::string out(nghttp2_hd_deflate_bound(handle, nva.data(), nva.size()), '\0');
    const auto written = nghttp2_hd_deflate_hd(
        handle, reinterpret_cast<std::uint8_t*>(out.data()), out.size(), nva.data(), nva.size());
    EXPECT_GE(written, 0);
    out.resize(written < 0 ? 0 : static_cast<std::size_t>(written));
    return out;
  }
};

struct Inflater {
  nghttp2_hd_inflater* handle = nullptr;
  Inflater() { nghttp2_hd_inflate_new(&handle); }
  ~Inflater() { nghttp2_hd_inflate_del(handle); }
  Inflater(const Inflater&) = delete;
  Inflater& operator=(const Inflater&) = delete;

  // The fields of one complete block, or false when it refuses the block.
  bool Inflate(const std::string& block, Fields& fields) {
    auto in = reinterpret_cast<const std::uint8_t*>(block.data());
    std::size_t left = block.size();
    for (;;) {
      nghttp2_nv nv;
      int flags = 0;
      const auto used = nghttp2_hd_inflate_hd2(handle, &nv, &flags, in, left, 1);
      if (used < 0) return false;
      in += used;
      left -= static_cast<std::size_t>(used);
      if (flags & NGHTTP2_HD_INFLATE_EMIT) {
        fields.emplace_back(std::string(reinterpret_cast<char*>(nv.name), nv.namelen),
                            std::string(reinterpret_cast<char*>(nv.value), nv.valuelen));
      }
      if (flags & NGHTTP2_HD_INFLATE_FINAL) {
        nghttp2_hd_inflate_end_headers(handle);
        return true;
      }
      if ((flags & NGHTTP2_HD_INFLATE_EMIT) == 0 && left == 0) return false;
    }
  }
};

// Guards the decoder against everything a real peer sends: all four representations,
// Huffman and raw strings, evictions, and size updates when its table size changes.
TEST(HpackOracle, TheirEncoderOurDecoder) {
  ListMaker maker(1);
  Deflater deflater(4096);
  HpackDecoder decoder;
  decoder.max_header_list_size = 1 << 20;
  const std::size_t sizes[] = {0, 64, 256, 1000, 4096};
  for (int block = 0; block < 3000; ++block) {
    if (maker.Pick(50) == 0) {
      // As if we had announced a new SETTINGS_HEADER_TABLE_SIZE; it stays within our limit.
      nghttp2_hd_deflate_change_table_size(deflater.handle, sizes[maker.Pick(std::size(sizes))]);
    }
    const Fields fields = maker.Make();
    const std::string encoded = deflater.Deflate(fields, maker.Pick(10) == 0);
    auto decoded = HpackDecode(decoder, encoded);
    ASSERT_TRUE(decoded) << "block " << block << ": " << decoded.error().reason;
    ASSERT_EQ(Pairs(*decoded), fields) << "block " << block;
    ASSERT_EQ(decoder.table.size, nghttp2_hd_deflate_get_dynamic_table_size(deflater.handle));
  }
}

// Guards the encoder: a real decoder reads back what we wrote, with the same table, also
// after the peer shrinks or restores its table (it insists on the size update).
TEST(HpackOracle, OurEncoderTheirDecoder) {
  ListMaker maker(2);
  Inflater inflater;
  HpackEncoder encoder;
  const std::size_t sizes[] = {0, 64, 256, 1000, 4096, 8192};
  for (int block = 0; block < 3000; ++block) {
    if (maker.Pick(50) == 0) {
      // The peer's SETTINGS_HEADER_TABLE_SIZE, which its decoder enforces at once.
      const std::size_t size = sizes[maker.Pick(std::size(sizes))];
      ASSERT_EQ(nghttp2_hd_inflate_change_table_size(inflater.handle, size), 0);
      HpackSetPeerTableSize(encoder, size);
    }
    std::vector<Field> fields;
    for (auto& [name, value] : maker.Make()) fields.push_back({name, value});
    std::string encoded;
    HpackEncode(encoder, fields, encoded);
    Fields decoded;
    ASSERT_TRUE(inflater.Inflate(encoded, decoded)) << "block " << block;
    ASSERT_EQ(decoded, Pairs(fields)) << "block " << block;
    ASSERT_EQ(encoder.table.size, nghttp2_hd_inflate_get_dynamic_table_size(inflater.handle));
    ASSERT_LE(encoder.table.size, 4096u);
  }
}

// Huffman strings of every octet value, in both directions.
TEST(HpackOracle, HuffmanAllOctets) {
  std::string all;
  for (int i = 0; i < 256; ++i) all.push_back(static_cast<char>(i));
  Fields fields;
  for (int i = 0; i < 256; i += 16) fields.emplace_back("x", "aaaaaaaa" + all.substr(i, 16));
  fields.emplace_back("x", std::string(100, 'e'));  // Huffman certainly shorter

  Deflater deflater(4096);
  HpackDecoder decoder;
  auto decoded = HpackDecode(decoder, deflater.Deflate(fields, true));
  ASSERT_TRUE(decoded) << decoded.error().reason;
  EXPECT_EQ(Pairs(*decoded), fields);

  HpackEncoder encoder;
  std::vector<Field> ours;
  for (auto& [name, value] : fields) ours.push_back({name, value});
  std::string encoded;
  HpackEncode(encoder, ours, encoded);
  Inflater inflater;
  Fields theirs;
  ASSERT_TRUE(inflater.Inflate(encoded, theirs));
  EXPECT_EQ(theirs, fields);
}

}  // namespace
}  // namespace helper::http

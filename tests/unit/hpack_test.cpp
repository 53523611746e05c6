// HPACK: the RFC 7541 Appendix C examples through one decoder per sequence (so the dynamic
// table and its evictions are checked), integer and string edge cases, every decoding error,
// truncated blocks, Huffman coding, and the encoder's choices and table-size signalling.

#include "http/hpack.h"

#include "http/hpack_huffman.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace helper::http {
namespace {

// "8286 84be" -> bytes; spaces are ignored.
std::string Unhex(std::string_view hex) {
  std::string bytes;
  int high = -1;
  for (const char c : hex) {
    if (c == ' ') continue;
    const int digit = c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10;
    if (high < 0) {
      high = digit;
    } else {
      bytes.push_back(static_cast<char>(high * 16 + digit));
      high = -1;
    }
  }
  return bytes;
}

std::string Hex(std::string_view bytes) {
  static constexpr char Digits[] = "0123456789abcdef";
  std::string hex;
  for (const char c : bytes) {
    hex.push_back(Digits[static_cast<unsigned char>(c) >> 4]);
    hex.push_back(Digits[static_cast<unsigned char>(c) & 0xf]);
  }
  return hex;
}

using Fields = std::vector<std::pair<std::string, std::string>>;

Fields Pairs(const std::vector<Field>& fields) {
  Fields pairs;
  for (const Field& field : fields) pairs.emplace_back(field.name, field.value);
  return pairs;
}

std::vector<Field> ToFields(const Fields& pairs) {
  std::vector<Field> fields;
  for (const auto& [name, value] : pairs) fields.push_back({name, value});
  return fields;
}

// Decodes from a heap copy of exactly the block's size, so that AddressSanitizer sees any
// read past its end.
boost::system::result<std::vector<Field>, HpackError> DecodeExact(HpackDecoder& decoder,
                                                                  std::string_view block) {
  const auto copy = std::make_unique<char[]>(block.size() + (block.empty() ? 1 : 0));
  std::copy(block.begin(), block.end(), copy.get());
  return HpackDecode(decoder, std::string_view(copy.get(), block.size()));
}

std::string ErrorOf(HpackDecoder& decoder, std::string_view block) {
  auto result = DecodeExact(decoder, block);
  return result ? std::string("(decoded)") : std::string(result.error().reason);
}

// ---- RFC 7541 Appendix C ----

struct Step {
  const char* hex;
  Fields fields;
  Fields table;  // dynamic table afterwards, newest first
  std::size_t table_size;
};

const Fields Request1 = {
    {":method", "GET"}, {":scheme", "http"}, {":path", "/"}, {":authority", "www.example.com"}};
const Fields Request2 = {{":method", "GET"},
                          {":scheme", "http"},
                          {":path", "/"},
                          {":authority", "www.example.com"},
                          {"cache-control", "no-cache"}};
const Fields Request3 = {{":method", "GET"},
                          {":scheme", "https"},
                          {":path", "/index.html"},
                          {":authority", "www.example.com"},
                          {"custom-key", "custom-value"}};
const Fields RequestTable1 = {{":authority", "www.example.com"}};
const Fields RequestTable2 = {{"cache-control", "no-cache"}, {":authority", "www.example.com"}};
const Fields RequestTable3 = {{"custom-key", "custom-value"},
                               {"cache-control", "no-cache"},
                               {":authority", "www.example.com"}};

const std::vector<Step> C3Steps = {
    {"8286 8441 0f77 7777 2e65 7861 6d70 6c65 2e63 6f6d", Request1, RequestTable1, 57},
    {"8286 84be 5808 6e6f 2d63 6163 6865", Request2, RequestTable2, 110},
    {"8287 85bf 400a 6375 7374 6f6d 2d6b 6579 0c63 7573 746f 6d2d 7661 6c75 65", Request3,
     RequestTable3, 164},
};

const std::vector<Step> C4 = {
    {"8286 8441 8cf1 e3c2 e5f2 3a6b a0ab 90f4 ff", Request1, RequestTable1, 57},
    {"8286 84be 5886 a8eb 1064 9cbf", Request2, RequestTable2, 110},
    {"8287 85bf 4088 25a8 49e9 5ba9 7d7f 8925 a849 e95b b8e8 b4bf", Request3, RequestTable3,
     164},
};

const char* const Date1 = "Mon, 21 Oct 2013 20:13:21 GMT";
const char* const Date2 = "Mon, 21 Oct 2013 20:13:22 GMT";
const char* const Cookie = "foo=ASDJKHQKBZXOQWEOPIUAXQWEOIU; max-age=3600; version=1";
const Fields Response1 = {{":status", "302"},
                           {"cache-control", "private"},
                           {"date", Date1},
                           {"location", "https://www.example.com"}};
const Fields Response2 = {{":status", "307"},
                           {"cache-control", "private"},
                           {"date", Date1},
                           {"location", "https://www.example.com"}};
const Fields Response3 = {{":status", "200"},
                           {"cache-control", "private"},
                           {"date", Date2},
                           {"location", "https://www.example.com"},
                           {"content-encoding", "gzip"},
                           {"set-cookie", Cookie}};
const Fields ResponseTable1 = {{"location", "https://www.example.com"},
                                {"date", Date1},
                                {"cache-control", "private"},
                                {":status", "302"}};
const Fields ResponseTable2 = {{":status", "307"},
                                {"location", "https://www.example.com"},
                                {"date", Date1},
                                {"cache-control", "private"}};
const Fields ResponseTable3 = {
    {"set-cookie", Cookie}, {"content-encoding", "gzip"}, {"date", Date2}};

const std::vector<Step> C5 = {
    {"4803 3330 3258 0770 7269 7661 7465 611d 4d6f 6e2c 2032 3120 4f63 7420 3230 3133 "
     "2032 303a 3133 3a32 3120 474d 546e 1768 7474 7073 3a2f 2f77 7777 2e65 7861 6d70 "
     "6c65 2e63 6f6d",
     Response1, ResponseTable1, 222},
    {"4803 3330 37c1 c0bf", Response2, ResponseTable2, 222},
    {"88c1 611d 4d6f 6e2c 2032 3120 4f63 7420 3230 3133 2032 303a 3133 3a32 3220 474d "
     "54c0 5a04 677a 6970 7738 666f 6f3d 4153 444a 4b48 514b 425a 584f 5157 454f 5049 "
     "5541 5851 5745 4f49 553b 206d 6178 2d61 6765 3d33 3630 303b 2076 6572 7369 6f6e 3d31",
     Response3, ResponseTable3, 215},
};

const std::vector<Step> C6 = {
    {"4882 6402 5885 aec3 771a 4b61 96d0 7abe 9410 54d4 44a8 2005 9504 0b81 66e0 82a6 "
     "2d1b ff6e 919d 29ad 1718 63c7 8f0b 97c8 e9ae 82ae 43d3",
     Response1, ResponseTable1, 222},
    {"4883 640e ffc1 c0bf", Response2, ResponseTable2, 222},
    {"88c1 6196 d07a be94 1054 d444 a820 0595 040b 8166 e084 a62d 1bff c05a 839b d9ab "
     "77ad 94e7 821d d7f2 e6c7 b335 dfdf cd5b 3960 d5af 2708 7f36 72c1 ab27 0fb5 291f "
     "9587 3160 65c0 03ed 4ee5 b106 3d50 07",
     Response3, ResponseTable3, 215},
};

// The response examples run with SETTINGS_HEADER_TABLE_SIZE 256, which makes them evict.
HpackDecoder DecoderWithTable(std::size_t size) {
  HpackDecoder decoder;
  decoder.table.max_size = size;
  decoder.table.limit = size;
  return decoder;
}

void RunSequence(const std::vector<Step>& steps, std::size_t table_size) {
  HpackDecoder decoder = DecoderWithTable(table_size);
  for (std::size_t i = 0; i < steps.size(); ++i) {
    SCOPED_TRACE("block " + std::to_string(i + 1));
    auto fields = DecodeExact(decoder, Unhex(steps[i].hex));
    ASSERT_TRUE(fields) << fields.error().reason;
    EXPECT_EQ(Pairs(*fields), steps[i].fields);
    EXPECT_EQ(Pairs({decoder.table.entries.begin(), decoder.table.entries.end()}), steps[i].table);
    EXPECT_EQ(decoder.table.size, steps[i].table_size);
  }
}

// Guards the static table, the four representations and incremental indexing.
TEST(HpackDecode, RequestsWithoutHuffman) { RunSequence(C3Steps, 4096); }
// Guards the Huffman code table and decoder.
TEST(HpackDecode, RequestsWithHuffman) { RunSequence(C4, 4096); }
// Guards eviction order and dynamic index numbering as the table fills.
TEST(HpackDecode, ResponsesWithoutHuffmanEvict) { RunSequence(C5, 256); }
TEST(HpackDecode, ResponsesWithHuffmanEvict) { RunSequence(C6, 256); }

// C.2: each representation alone, and what it leaves in the table.
TEST(HpackDecode, SingleRepresentations) {
  struct Case {
    const char* hex;
    const char* name;
    const char* value;
    std::size_t table_entries;
  };
  const Case cases[] = {
      {"400a 6375 7374 6f6d 2d6b 6579 0d63 7573 746f 6d2d 6865 6164 6572", "custom-key",
       "custom-header", 1},                                                   // with indexing
      {"040c 2f73 616d 706c 652f 7061 7468", ":path", "/sample/path", 0},     // without indexing
      {"1008 7061 7373 776f 7264 0673 6563 7265 74", "password", "secret", 0},  // never indexed
      {"82", ":method", "GET", 0},                                            // indexed
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hex);
    HpackDecoder decoder;
    auto fields = DecodeExact(decoder, Unhex(c.hex));
    ASSERT_TRUE(fields) << fields.error().reason;
    EXPECT_EQ(Pairs(*fields), (Fields{{c.name, c.value}}));
    EXPECT_EQ(decoder.table.entries.size(), c.table_entries);
  }
}

// Every proper prefix of an example block fails or yields a prefix of its fields, and never
// reads past the end (the copy is exactly the prefix's size).
TEST(HpackDecode, TruncatedBlocksNeverOverread) {
  for (const auto* steps : {&C3Steps, &C4, &C5, &C6}) {
    HpackDecoder decoder = DecoderWithTable(256);
    for (const Step& step : *steps) {
      const std::string block = Unhex(step.hex);
      for (std::size_t length = 0; length < block.size(); ++length) {
        HpackDecoder scratch = decoder;
        auto fields = DecodeExact(scratch, std::string_view(block).substr(0, length));
        if (!fields) continue;
        ASSERT_LT(fields->size(), step.fields.size()) << step.hex << " cut at " << length;
        const auto decoded = static_cast<std::ptrdiff_t>(fields->size());
        EXPECT_EQ(Pairs(*fields), Fields(step.fields.begin(), step.fields.begin() + decoded));
      }
      ASSERT_TRUE(DecodeExact(decoder, block));
    }
  }
}

// ---- integers (RFC 7541 5.1), seen through table-size updates (5-bit prefix) ----

TEST(HpackDecode, IntegerEdgeCases) {
  struct Case {
    const char* hex;
    std::uint64_t size;  // the table size the update sets, or 0 with an error
    const char* error;
  };
  const Case cases[] = {
      {"3e", 30, nullptr},                        // largest value inside the prefix
      {"3f 00", 31, nullptr},                     // prefix full, zero continuation
      {"3f 01", 32, nullptr},
      {"3f 7f", 158, nullptr},                    // largest one-octet continuation
      {"3f 80 01", 159, nullptr},                 // two octets
      {"3f 9a 0a", 1337, nullptr},                // C.1.2
      {"3f 80 00", 31, nullptr},                  // padded with a zero octet: still valid
      {"3f e0 ff ff ff 0f", 0xffffffff, nullptr},  // the largest 32-bit value
      {"3f e1 ff ff ff 0f", 0, "integer overflow"},  // one past it
      {"3f ff ff ff ff 7f", 0, "integer overflow"},
      {"3f 80 80 80 80 80 00", 0, "integer overflow"},  // a sixth continuation octet
      {"3f", 0, "truncated integer"},
      {"3f 80", 0, "truncated integer"},
      {"3f ff ff ff", 0, "truncated integer"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hex);
    HpackDecoder decoder;
    decoder.table.limit = std::numeric_limits<std::size_t>::max();
    if (c.error) {
      EXPECT_EQ(ErrorOf(decoder, Unhex(c.hex)), c.error);
    } else {
      auto fields = DecodeExact(decoder, Unhex(c.hex));
      ASSERT_TRUE(fields) << fields.error().reason;
      EXPECT_TRUE(fields->empty());
      EXPECT_EQ(decoder.table.max_size, c.size);
    }
  }
}

// The 4-, 6- and 7-bit prefixes at their boundaries, through index and length fields.
TEST(HpackDecode, PrefixBoundaries) {
  struct Case {
    std::string block;
    const char* name;
    std::string value;
  };
  const std::string a126(126, 'a'), a127(127, 'a');
  const Case cases[] = {
      {Unhex("0e 00"), ":status", ""},                   // 4-bit index 14
      {Unhex("0f 00 00"), "accept-charset", ""},         // 4-bit index 15 needs a continuation
      {Unhex("1f 00 00"), "accept-charset", ""},         // never indexed, same index
      {Unhex("7e 00"), ":status", ""},                   // 6-bit index 62, the newest entry
      {Unhex("7d 00"), "www-authenticate", ""},          // 6-bit index 61, the last static
      {Unhex("41 7e") + a126, ":authority", a126},       // 7-bit length 126
      {Unhex("41 7f 00") + a127, ":authority", a127},    // 7-bit length 127
      {Unhex("bd"), "www-authenticate", ""},             // 7-bit index 61
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Hex(c.block.substr(0, 3)));
    HpackDecoder decoder;
    // Index 62 is the newest dynamic entry: seed one for 0x7e to name.
    ASSERT_TRUE(DecodeExact(decoder, Unhex("48 00")));  // ":status" "" into the table
    auto fields = DecodeExact(decoder, c.block);
    ASSERT_TRUE(fields) << fields.error().reason;
    ASSERT_EQ(fields->size(), 1u);
    EXPECT_EQ((*fields)[0].name, c.name);
    EXPECT_EQ((*fields)[0].value, c.value);
  }
}

// ---- errors, each with its fixed reason ----

TEST(HpackDecode, ErrorsHaveFixedReasons) {
  struct Case {
    const char* hex;
    const char* reason;
  };
  const Case cases[] = {
      {"80", "header index 0"},
      {"be", "header index past the table"},           // 62 with an empty dynamic table
      {"ff 80 01", "header index past the table"},     // a large index
      {"7e 00", "header index past the table"},        // literal whose name index is past it
      {"3f e2 1f", "table size update above the limit"},  // 4097
      {"82 20", "table size update after a header field"},
      {"82 3f e1 1f", "table size update after a header field"},
      {"ff", "truncated integer"},
      {"41 ff", "truncated integer"},                  // the value's length
      {"40", "truncated string"},                      // no name at all
      {"41", "truncated string"},                      // no value
      {"41 05 61 62", "truncated string"},             // value shorter than its length
      {"40 85 ff", "truncated string"},                // Huffman name shorter than its length
      {"41 84 ff ff ff ff", "Huffman string contains EOS"},
      {"41 85 1f ff ff ff ff", "Huffman string contains EOS"},  // 'a' then 35 ones
      {"41 81 ff", "invalid Huffman padding"},            // 8 bits of padding
      {"41 81 18", "invalid Huffman padding"},            // 'a' padded with zeros
      {"41 82 1f ff", "invalid Huffman padding"},         // 'a' then 11 one bits
      {"41 81 fe", "invalid Huffman padding"},            // incomplete code, not all ones
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hex);
    HpackDecoder decoder;
    EXPECT_EQ(ErrorOf(decoder, Unhex(c.hex)), c.reason);
  }
}

// Valid neighbours of the Huffman errors above: up to 7 one bits of padding.
TEST(HpackDecode, HuffmanPaddingUpToSevenOnes) {
  HpackDecoder decoder;
  auto fields = DecodeExact(decoder, Unhex("41 81 1f 41 80"));  // 'a' + 3 ones; empty string
  ASSERT_TRUE(fields) << fields.error().reason;
  EXPECT_EQ(Pairs(*fields), (Fields{{":authority", "a"}, {":authority", ""}}));
}

// Counts name + value + 32 for every field, the exact limit included.
TEST(HpackDecode, HeaderListSizeBound) {
  const std::string field = Unhex("00 01 61 43") + std::string(67, 'v');  // 1 + 67 + 32 = 100
  HpackDecoder decoder;
  decoder.max_header_list_size = 200;
  EXPECT_TRUE(DecodeExact(decoder, field + field));
  EXPECT_EQ(ErrorOf(decoder, field + field + Unhex("00 00 00")), "header list too large");
  // Indexed fields count too: a small block that repeats a table entry many times.
  HpackDecoder repeat;
  repeat.max_header_list_size = 16384;
  std::string block = Unhex("40 01 6e 7f e9 06") + std::string(1000, 'x');  // 1033 octets
  for (int i = 0; i < 15; ++i) block += Unhex("be");
  EXPECT_EQ(ErrorOf(repeat, block), "header list too large");
}

// Size updates: several at the start, eviction, and the one required after our limit drops.
TEST(HpackDecode, TableSizeUpdates) {
  HpackDecoder decoder;
  ASSERT_TRUE(DecodeExact(decoder, Unhex(C3Steps[0].hex)));
  ASSERT_EQ(decoder.table.entries.size(), 1u);

  auto fields = DecodeExact(decoder, Unhex("20 3f e1 1f 82"));  // 0 then 4096: table emptied
  ASSERT_TRUE(fields) << fields.error().reason;
  EXPECT_TRUE(decoder.table.entries.empty());
  EXPECT_EQ(decoder.table.max_size, 4096u);

  ASSERT_TRUE(DecodeExact(decoder, Unhex(C3Steps[0].hex)));
  decoder.table.limit = 100;  // our smaller SETTINGS_HEADER_TABLE_SIZE was acknowledged
  EXPECT_EQ(ErrorOf(decoder, Unhex("82")), "missing table size update");
  EXPECT_EQ(ErrorOf(decoder, Unhex("3f 46 82")), "table size update above the limit");  // 101
  ASSERT_TRUE(DecodeExact(decoder, Unhex("3f 45 82")));  // 100: the 57-octet entry stays
  EXPECT_EQ(decoder.table.max_size, 100u);
  EXPECT_EQ(decoder.table.entries.size(), 1u);
  ASSERT_TRUE(DecodeExact(decoder, Unhex("3e")));  // 30: evicts it
  EXPECT_TRUE(decoder.table.entries.empty());
  EXPECT_EQ(decoder.table.size, 0u);
}

// An entry larger than the whole table empties it instead of being added (RFC 7541 4.4).
TEST(HpackDecode, OversizedEntryEmptiesTable) {
  HpackDecoder decoder = DecoderWithTable(64);
  ASSERT_TRUE(DecodeExact(decoder, Unhex("40 01 61 01 62")));  // 34 octets
  ASSERT_EQ(decoder.table.entries.size(), 1u);
  auto fields = DecodeExact(decoder, Unhex("40 01 61 20") + std::string(32, 'c'));  // 65
  ASSERT_TRUE(fields);
  EXPECT_EQ((*fields)[0].value, std::string(32, 'c'));
  EXPECT_TRUE(decoder.table.entries.empty());
  EXPECT_EQ(decoder.table.size, 0u);
}

// ---- Huffman ----

TEST(HpackHuffman, EveryOctetRoundTrips) {
  std::string all;
  for (int i = 0; i < 256; ++i) all.push_back(static_cast<char>(i));
  for (int i = 0; i < 256; ++i) {  // each alone, so each symbol's padding is exercised
    std::string coded, decoded;
    HuffmanEncode(all.substr(i, 1), coded);
    ASSERT_EQ(coded.size(), HuffmanEncodedSize(all.substr(i, 1)));
    ASSERT_TRUE(HuffmanDecode(coded, decoded)) << i;
    ASSERT_EQ(decoded, all.substr(i, 1));
  }
  std::string coded, decoded;
  HuffmanEncode(all, coded);
  EXPECT_EQ(coded.size(), HuffmanEncodedSize(all));
  ASSERT_TRUE(HuffmanDecode(coded, decoded));
  EXPECT_EQ(decoded, all);
}

TEST(HpackHuffman, KnownCodes) {
  const std::pair<const char*, const char*> cases[] = {
      {"www.example.com", "f1e3c2e5f23a6ba0ab90f4ff"},
      {"no-cache", "a8eb10649cbf"},
      {"custom-key", "25a849e95ba97d7f"},
      {"302", "6402"},
      {"", ""},
  };
  for (const auto& [text, hex] : cases) {
    std::string coded;
    HuffmanEncode(text, coded);
    EXPECT_EQ(Hex(coded), hex) << text;
  }
}

// ---- encoder ----

// With a fresh table our choices match C.4 byte for byte.
TEST(HpackEncode, RequestExamplesByteForByte) {
  HpackEncoder encoder;
  for (const Step& step : C4) {
    std::string out;
    HpackEncode(encoder, ToFields(step.fields), out);
    EXPECT_EQ(Hex(out), Hex(Unhex(step.hex)));
  }
  EXPECT_EQ(encoder.table.size, 164u);
}

// Static matches are one octet; credentials are never indexed; one-off values stay out of
// the table; repeated values come back as one octet.
TEST(HpackEncode, RepresentationChoices) {
  struct Case {
    Fields fields;
    const char* hex;  // the encoding's first octets
  };
  const Case cases[] = {
      {{{":status", "200"}}, "88"},
      {{{":status", "404"}}, "8d"},
      {{{":status", "418"}}, "48"},             // indexed name, incremental
      {{{"content-length", "5"}}, "0f0d01"},    // without indexing, name 28, raw "5"
      {{{"set-cookie", "a=b"}}, "1f28"},        // never indexed, name 55
      {{{"authorization", "x"}}, "1f08"},       // never indexed, name 23
      {{{"x-custom", "1"}}, "40"},              // literal name, incremental
      {{{"date", Date1}, {"date", Date1}}, "61"},
  };
  for (const Case& c : cases) {
    HpackEncoder encoder;
    std::string out;
    HpackEncode(encoder, ToFields(c.fields), out);
    EXPECT_EQ(Hex(out).substr(0, std::string_view(c.hex).size()), c.hex) << c.fields[0].first;
  }
  HpackEncoder encoder;
  std::string out;
  HpackEncode(encoder, ToFields({{"date", Date1}, {"content-type", "text/plain"}}), out);
  out.clear();
  HpackEncode(encoder, ToFields({{"date", Date1}, {"content-type", "text/plain"}}), out);
  EXPECT_EQ(Hex(out), "bfbe");
}

// A table-size change is announced at the start of the next block only; going down and back
// up between blocks announces the smallest size first (RFC 7541 4.2).
TEST(HpackEncode, PeerTableSize) {
  HpackEncoder encoder;
  HpackDecoder decoder;
  auto round = [&](const Fields& fields) {
    std::string out;
    HpackEncode(encoder, ToFields(fields), out);
    auto decoded = DecodeExact(decoder, out);
    EXPECT_TRUE(decoded) << decoded.error().reason;
    if (decoded) {
      EXPECT_EQ(Pairs(*decoded), fields);
    }
    EXPECT_EQ(decoder.table.size, encoder.table.size);
    return Hex(out);
  };
  round({{"x-a", "1"}});
  ASSERT_EQ(encoder.table.entries.size(), 1u);

  HpackSetPeerTableSize(encoder, 8192);  // larger than our cap: nothing changes
  EXPECT_EQ(round({{":status", "200"}}), "88");

  HpackSetPeerTableSize(encoder, 0);
  EXPECT_TRUE(encoder.table.entries.empty());
  EXPECT_EQ(round({{":status", "200"}}), "2088");
  EXPECT_EQ(round({{":status", "200"}}), "88");  // announced once

  HpackSetPeerTableSize(encoder, 0);  // unchanged: nothing to announce
  EXPECT_EQ(round({{":status", "200"}}), "88");

  HpackSetPeerTableSize(encoder, 100);
  HpackSetPeerTableSize(encoder, 50);
  HpackSetPeerTableSize(encoder, 4096);
  EXPECT_EQ(round({{":status", "200"}}), "3f133fe11f88");  // 50, then 4096
}

// Many replies with changing dates and values: the table never passes its cap, and our
// decoder follows it exactly.
TEST(HpackEncode, RoundTripKeepsTablesInStep) {
  std::mt19937 random(7);
  HpackEncoder encoder;
  HpackDecoder decoder;
  for (int reply = 0; reply < 500; ++reply) {
    Fields fields = {{":status", std::to_string(200 + random() % 300)},
                     {"content-type", random() % 2 ? "text/plain" : "application/json"},
                     {"date", "Mon, 21 Oct 2013 20:13:" + std::to_string(reply % 60) + " GMT"},
                     {"content-length", std::to_string(random() % 100000)}};
    std::string value(random() % 300, '\0');
    for (char& c : value) c = static_cast<char>(random());
    fields.emplace_back("x-value-" + std::to_string(random() % 20), value);
    std::string out;
    HpackEncode(encoder, ToFields(fields), out);
    auto decoded = DecodeExact(decoder, out);
    ASSERT_TRUE(decoded) << decoded.error().reason;
    ASSERT_EQ(Pairs(*decoded), fields);
    ASSERT_LE(encoder.table.size, 4096u);
    ASSERT_EQ(Pairs({decoder.table.entries.begin(), decoder.table.entries.end()}),
              Pairs({encoder.table.entries.begin(), encoder.table.entries.end()}));
  }
}

}  // namespace
}  // namespace helper::http

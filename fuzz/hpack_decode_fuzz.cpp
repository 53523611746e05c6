// Arbitrary bytes as a header block: decoding must never crash, and whatever decodes must
// survive our encoder and decoder unchanged. The block is decoded twice on one decoder, so
// the second pass meets the dynamic table the first one filled.

#include "http/hpack.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

bool SameFields(const std::vector<helper::http::Field>& a,
                const std::vector<helper::http::Field>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i].name != b[i].name || a[i].value != b[i].value) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace helper::http;
  const std::string_view block(reinterpret_cast<const char*>(data), size);
  HpackDecoder decoder;
  HpackEncoder encoder;
  HpackDecoder check;
  for (int pass = 0; pass < 2; ++pass) {
    auto fields = HpackDecode(decoder, block);
    if (!fields) return 0;
    std::string encoded;
    HpackEncode(encoder, *fields, encoded);
    auto again = HpackDecode(check, encoded);
    if (!again || !SameFields(*fields, *again)) std::abort();
    if (check.table.size != encoder.table.size) std::abort();
  }
  return 0;
}

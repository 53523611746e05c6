#include "http/hpack.h"

#include "http/hpack_huffman.h"
#include "http/hpack_static_table.h"

#include <algorithm>
#include <array>
#include <limits>

namespace helper::http {
namespace {

// RFC 7541 4.1: the size of an entry counts 32 octets of overhead.
constexpr std::size_t EntryOverhead = 32;

std::size_t EntrySize(std::string_view name, std::string_view value) {
  return name.size() + value.size() + EntryOverhead;
}

void Evict(HpackTable& table, std::size_t fit) {
  while (table.size > fit) {
    table.size -= EntrySize(table.entries.back().name, table.entries.back().value);
    table.entries.pop_back();
  }
}

void SetMaxSize(HpackTable& table, std::size_t max_size) {
  table.max_size = max_size;
  Evict(table, max_size);
}

// RFC 7541 4.4: an entry larger than the table empties it and is not added.
void Add(HpackTable& table, const Field& field) {
  const std::size_t size = EntrySize(field.name, field.value);
  if (size > table.max_size) {
    table.entries.clear();
    table.size = 0;
    return;
  }
  Evict(table, table.max_size - size);
  table.entries.push_front(field);
  table.size += size;
}

// ---- decoding ----

struct Reader {
  std::string_view rest;

  bool Empty() const { return rest.empty(); }
  std::uint8_t Peek() const { return static_cast<std::uint8_t>(rest.front()); }
  std::uint8_t Next() {
    const std::uint8_t octet = Peek();
    rest.remove_prefix(1);
    return octet;
  }
};

// RFC 7541 5.1, with the value limited to 32 bits.
boost::system::result<std::uint32_t, HpackError> ReadInteger(Reader& in, int prefix_bits) {
  if (in.Empty()) return HpackError{"truncated integer"};
  const std::uint32_t prefix_max = (1u << prefix_bits) - 1;
  std::uint64_t value = in.Next() & prefix_max;
  if (value < prefix_max) return static_cast<std::uint32_t>(value);
  // Five continuation octets carry 35 bits, more than enough for any 32-bit value.
  for (int shift = 0;; shift += 7) {
    if (in.Empty()) return HpackError{"truncated integer"};
    if (shift > 28) return HpackError{"integer overflow"};
    const std::uint8_t octet = in.Next();
    value += std::uint64_t{octet & 0x7fu} << shift;
    if (value > std::numeric_limits<std::uint32_t>::max()) return HpackError{"integer overflow"};
    if ((octet & 0x80) == 0) return static_cast<std::uint32_t>(value);
  }
}

// RFC 7541 5.2.
boost::system::result<void, HpackError> ReadString(Reader& in, std::string& out) {
  if (in.Empty()) return HpackError{"truncated string"};
  const bool huffman = (in.Peek() & 0x80) != 0;
  auto length = ReadInteger(in, 7);
  if (!length) return length.error();
  if (*length > in.rest.size()) return HpackError{"truncated string"};
  const std::string_view bytes = in.rest.substr(0, *length);
  in.rest.remove_prefix(*length);
  if (huffman) return HuffmanDecode(bytes, out);
  out.assign(bytes);
  return {};
}

// RFC 7541 2.3.3: static entries first, then the dynamic table, newest first.
boost::system::result<const Field*, HpackError> Lookup(const HpackTable& table,
                                                       std::uint32_t index, Field& from_static) {
  if (index == 0) return HpackError{"header index 0"};
  if (index <= HpackStaticCount) {
    const HpackStaticEntry& entry = HpackStaticTable[index - 1];
    from_static.name.assign(entry.name);
    from_static.value.assign(entry.value);
    return &from_static;
  }
  const std::size_t dynamic = index - HpackStaticCount - 1;
  if (dynamic >= table.entries.size()) return HpackError{"header index past the table"};
  return &table.entries[dynamic];
}

// RFC 7541 6.2: a literal field with its name indexed or given as a string.
boost::system::result<Field, HpackError> ReadLiteral(Reader& in, int prefix_bits,
                                                     const HpackTable& table) {
  auto index = ReadInteger(in, prefix_bits);
  if (!index) return index.error();
  Field field;
  if (*index != 0) {
    Field from_static;
    auto named = Lookup(table, *index, from_static);
    if (!named) return named.error();
    field.name = (*named)->name;
  } else if (auto name = ReadString(in, field.name); !name) {
    return name.error();
  }
  if (auto value = ReadString(in, field.value); !value) return value.error();
  return field;
}

boost::system::result<Field, HpackError> ReadField(Reader& in, HpackTable& table) {
  const std::uint8_t first = in.Peek();
  if (first & 0x80) {  // 6.1 indexed
    auto index = ReadInteger(in, 7);
    if (!index) return index.error();
    Field from_static;
    auto found = Lookup(table, *index, from_static);
    if (!found) return found.error();
    return **found;
  }
  if (first & 0x40) {  // 6.2.1 with incremental indexing
    auto field = ReadLiteral(in, 6, table);
    if (field) Add(table, *field);
    return field;
  }
  return ReadLiteral(in, 4, table);  // 6.2.2 without indexing, 6.2.3 never indexed
}

// ---- encoding ----

void WriteInteger(std::string& out, std::uint8_t pattern, int prefix_bits, std::size_t value) {
  const std::size_t prefix_max = (std::size_t{1} << prefix_bits) - 1;
  if (value < prefix_max) {
    out.push_back(static_cast<char>(pattern | value));
    return;
  }
  out.push_back(static_cast<char>(pattern | prefix_max));
  value -= prefix_max;
  while (value >= 0x80) {
    out.push_back(static_cast<char>(0x80 | (value & 0x7f)));
    value >>= 7;
  }
  out.push_back(static_cast<char>(value));
}

// Huffman only when it is shorter.
void WriteString(std::string& out, std::string_view text) {
  const std::size_t coded = HuffmanEncodedSize(text);
  if (coded < text.size()) {
    WriteInteger(out, 0x80, 7, coded);
    HuffmanEncode(text, out);
  } else {
    WriteInteger(out, 0x00, 7, text.size());
    out.append(text);
  }
}

enum class Indexing { Incremental, Without, Never };

// Credentials stay out of every table on the way (RFC 7541 7.1.3); values that change with
// each reply would only push out entries worth keeping.
Indexing ChooseIndexing(const HpackTable& table, const Field& field) {
  constexpr std::array<std::string_view, 4> Sensitive = {"authorization", "cookie",
                                                          "proxy-authorization", "set-cookie"};
  constexpr std::array<std::string_view, 7> OneOff = {
      "age", "content-length", "content-range", "etag", "expires", "last-modified", "location"};
  if (std::ranges::find(Sensitive, field.name) != Sensitive.end()) return Indexing::Never;
  if (std::ranges::find(OneOff, field.name) != OneOff.end()) return Indexing::Without;
  if (EntrySize(field.name, field.value) > table.max_size / 4) return Indexing::Without;
  return Indexing::Incremental;
}

void EncodeField(HpackTable& table, const Field& field, std::string& out) {
  std::size_t name_index = 0;
  for (std::size_t i = 0; i < HpackStaticCount; ++i) {
    if (HpackStaticTable[i].name != field.name) continue;
    if (HpackStaticTable[i].value == field.value) return WriteInteger(out, 0x80, 7, i + 1);
    if (name_index == 0) name_index = i + 1;
  }
  for (std::size_t i = 0; i < table.entries.size(); ++i) {
    if (table.entries[i].name != field.name) continue;
    const std::size_t index = HpackStaticCount + 1 + i;
    if (table.entries[i].value == field.value) return WriteInteger(out, 0x80, 7, index);
    if (name_index == 0) name_index = index;
  }
  const Indexing indexing = ChooseIndexing(table, field);
  switch (indexing) {
    case Indexing::Incremental: WriteInteger(out, 0x40, 6, name_index); break;
    case Indexing::Without: WriteInteger(out, 0x00, 4, name_index); break;
    case Indexing::Never: WriteInteger(out, 0x10, 4, name_index); break;
  }
  if (name_index == 0) WriteString(out, field.name);
  WriteString(out, field.value);
  if (indexing == Indexing::Incremental) Add(table, field);
}

}  // namespace

boost::system::result<std::vector<Field>, HpackError> HpackDecode(HpackDecoder& decoder,
                                                                  std::string_view block) {
  HpackTable& table = decoder.table;
  Reader in{block};
  std::vector<Field> fields;
  std::size_t list_size = 0;
  // Size updates come first in a block (RFC 7541 4.2), and one must bring a table that is
  // over our limit back within it.
  while (!in.Empty() && (in.Peek() & 0xe0) == 0x20) {
    auto size = ReadInteger(in, 5);
    if (!size) return size.error();
    if (*size > table.limit) return HpackError{"table size update above the limit"};
    SetMaxSize(table, *size);
  }
  if (table.max_size > table.limit) return HpackError{"missing table size update"};
  while (!in.Empty()) {
    if ((in.Peek() & 0xe0) == 0x20) return HpackError{"table size update after a header field"};
    auto field = ReadField(in, table);
    if (!field) return field.error();
    list_size += EntrySize(field->name, field->value);
    if (list_size > decoder.max_header_list_size) return HpackError{"header list too large"};
    fields.push_back(std::move(*field));
  }
  decoder.list_size = list_size;
  return fields;
}

void HpackEncode(HpackEncoder& encoder, const std::vector<Field>& fields, std::string& out) {
  HpackTable& table = encoder.table;
  if (encoder.size_update_pending) {
    if (encoder.smallest_size < table.max_size) WriteInteger(out, 0x20, 5, encoder.smallest_size);
    WriteInteger(out, 0x20, 5, table.max_size);
    encoder.size_update_pending = false;
  }
  for (const Field& field : fields) EncodeField(table, field, out);
}

void HpackSetPeerTableSize(HpackEncoder& encoder, std::size_t peer_table_size) {
  HpackTable& table = encoder.table;
  const std::size_t size = std::min(peer_table_size, table.limit);
  if (size == table.max_size) return;
  encoder.smallest_size =
      encoder.size_update_pending ? std::min(encoder.smallest_size, size) : size;
  encoder.size_update_pending = true;
  SetMaxSize(table, size);
}

}  // namespace helper::http

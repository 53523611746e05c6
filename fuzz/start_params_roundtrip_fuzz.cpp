// A record written as JSON in either form, with random whitespace, escapes, member order and
// ignored members, decodes back to the same record.

#include "platform/utf8.h"
#include "service/hub/json/start_params.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

using helper::AppendUtf8;

namespace {

struct Writer {
  FuzzedDataProvider& in;
  std::string out;

  void Whitespace() {
    static constexpr char Space[] = {' ', '\t', '\r', '\n'};
    while (in.remaining_bytes() > 0 && in.ConsumeBool()) out.push_back(Space[in.ConsumeIntegralInRange(0, 3)]);
  }

  void Hex4(std::uint32_t unit) {
    char text[8];
    std::snprintf(text, sizeof text, in.ConsumeBool() ? "\\u%04x" : "\\u%04X", static_cast<unsigned>(unit));
    out += text;
  }

  // One scalar value of a string, raw or in one of its escaped forms.
  void Character(std::uint32_t c) {
    const bool escape = in.ConsumeBool();
    switch (c) {
      case '"': out += "\\\""; return;
      case '\\': out += "\\\\"; return;
      case '/': if (escape) { out += "\\/"; return; } break;
      case '\b': if (escape) { out += "\\b"; return; } break;
      case '\f': if (escape) { out += "\\f"; return; } break;
      case '\n': if (escape) { out += "\\n"; return; } break;
      case '\r': if (escape) { out += "\\r"; return; } break;
      case '\t': if (escape) { out += "\\t"; return; } break;
      default: break;
    }
    if (c < 0x20 || escape) {
      if (c >= 0x10000) {
        Hex4(0xD800 + ((c - 0x10000) >> 10));
        Hex4(0xDC00 + ((c - 0x10000) & 0x3FF));
      } else {
        Hex4(c);
      }
      return;
    }
    AppendUtf8(out, c);
  }

  void String(const std::vector<std::uint32_t>& text) {
    out.push_back('"');
    for (const std::uint32_t c : text) Character(c);
    out.push_back('"');
  }

  void Key(std::u32string_view name) {
    String(std::vector<std::uint32_t>(name.begin(), name.end()));
  }

  // A value that is only skipped: any JSON, nested, with strings that need not be UTF-8.
  void Skipped(int depth) {
    switch (depth > 20 ? in.ConsumeIntegralInRange(0, 3) : in.ConsumeIntegralInRange(0, 5)) {
      case 0: out += in.PickValueInArray({"null", "true", "false"}); return;
      case 1:
        out += in.PickValueInArray({"0", "-1", "1.5e3", "-0.0e-0", "1e999999999999", "12345678901234567890123"});
        return;
      case 2: out += in.PickValueInArray({R"("\ud800")", "\"\xFF\xC0\"", R"("\udc00\\\/")", R"("")"}); return;
      case 3: String(Text(4)); return;
      case 4: {
        out.push_back('[');
        Whitespace();
        const int n = in.ConsumeIntegralInRange(0, 3);
        for (int k = 0; k < n; ++k) {
          if (k) { Whitespace(); out.push_back(','); Whitespace(); }
          Skipped(depth + 1);
        }
        Whitespace();
        out.push_back(']');
        return;
      }
      default: {
        out.push_back('{');
        Whitespace();
        const int n = in.ConsumeIntegralInRange(0, 3);
        for (int k = 0; k < n; ++k) {
          if (k) { Whitespace(); out.push_back(','); Whitespace(); }
          Key(in.PickValueInArray<std::u32string_view>({U"path", U"arg", U"x"}));
          Whitespace();
          out.push_back(':');
          Whitespace();
          Skipped(depth + 1);
        }
        Whitespace();
        out.push_back('}');
        return;
      }
    }
  }

  std::vector<std::uint32_t> Text(std::size_t max_length) {
    std::vector<std::uint32_t> text;
    const std::size_t length = in.ConsumeIntegralInRange<std::size_t>(0, max_length);
    for (std::size_t k = 0; k < length && in.remaining_bytes() > 0; ++k) {
      std::uint32_t c;
      switch (in.ConsumeIntegralInRange(0, 3)) {
        case 0: c = in.ConsumeIntegralInRange<std::uint32_t>(0, 0x7F); break;
        case 1: c = in.ConsumeIntegralInRange<std::uint32_t>(0x80, 0xFFFF); break;
        case 2: c = in.ConsumeIntegralInRange<std::uint32_t>(0x10000, 0x10FFFF); break;
        default: c = in.PickValueInArray<std::uint32_t>({0, '"', '\\', '/', '\n', 0xD7FF, 0xE000, 0xFFFF});
      }
      if (c >= 0xD800 && c <= 0xDFFF) c = 0xFFFD;
      text.push_back(c);
    }
    return text;
  }
};

std::string Utf8(const std::vector<std::uint32_t>& text) {
  std::string out;
  for (const std::uint32_t c : text) AppendUtf8(out, c);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  Writer w{in, {}};
  const std::vector<std::uint32_t> path = w.Text(40);
  const std::vector<std::uint32_t> arg = w.Text(40);

  w.Whitespace();
  if (in.ConsumeBool()) {
    w.out.push_back('[');
    w.Whitespace();
    w.String(path);
    w.Whitespace();
    w.out.push_back(',');
    w.Whitespace();
    w.String(arg);
    w.Whitespace();
    w.out.push_back(']');
  } else {
    // Both fields once, in either order, among other members.
    const bool path_first = in.ConsumeBool();
    const int others = in.ConsumeIntegralInRange(0, 4);
    const int first_at = in.ConsumeIntegralInRange(0, others);
    const int second_at = in.ConsumeIntegralInRange(first_at, others);
    w.out.push_back('{');
    w.Whitespace();
    for (int k = 0; k <= others + 1; ++k) {
      if (k) { w.Whitespace(); w.out.push_back(','); w.Whitespace(); }
      const bool field = k == first_at || k == second_at + 1;
      const bool is_path = field && ((k == first_at) == path_first);
      if (field) {
        w.Key(is_path ? U"path" : U"arg");
      } else {
        w.Key(in.PickValueInArray<std::u32string_view>({U"x", U"Path", U"ARG", U"", U"path ", U"\u00e9"}));
      }
      w.Whitespace();
      w.out.push_back(':');
      w.Whitespace();
      if (field) {
        w.String(is_path ? path : arg);
      } else {
        w.Skipped(0);
      }
    }
    w.Whitespace();
    w.out.push_back('}');
  }
  w.Whitespace();

  const auto result = helper::DecodeStartParams(w.out);
  if (!result) {
    std::fprintf(stderr, "%s\n%s\n", w.out.c_str(), helper::ErrorText(result.error()).c_str());
    std::abort();
  }
  if (result->path != Utf8(path) || result->arg != Utf8(arg)) {
    std::fprintf(stderr, "%s\nrecord differs\n", w.out.c_str());
    std::abort();
  }
  return 0;
}

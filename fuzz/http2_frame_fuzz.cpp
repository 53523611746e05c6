// Arbitrary bytes into the resumable frame reader, cut into pieces the input itself chooses:
// the reader must never read outside what it was given, whatever the lengths claim.

#include "http/http2_frame.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

namespace {

using namespace helper::http::h2;

// Touches every byte a decoded frame points at, so that a view past its input is caught.
std::size_t Touch(const Frame& frame) {
  std::size_t sum = 0;
  auto add = [&](std::string_view bytes) {
    for (char c : bytes) sum += static_cast<unsigned char>(c);
  };
  if (auto* data = std::get_if<DataFrame>(&frame.payload)) add(data->data);
  if (auto* headers = std::get_if<HeadersFrame>(&frame.payload)) add(headers->fragment);
  if (auto* more = std::get_if<ContinuationFrame>(&frame.payload)) add(more->fragment);
  if (auto* goaway = std::get_if<GoawayFrame>(&frame.payload)) add(goaway->debug);
  if (auto* settings = std::get_if<SettingsFrame>(&frame.payload))
    for (std::size_t i = 0; i < SettingCount(*settings); ++i) sum += SettingAt(*settings, i).value;
  return sum;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  FrameReader reader;
  if (!(data[0] & 0x80)) reader.state = FrameReader::State::Header;
  const std::size_t piece = (data[0] & 0x7f) + 1;  // the size of each piece fed
  // Each piece is copied out, so that a view kept past its piece would read freed memory.
  std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  volatile std::size_t sink = 0;
  while (!rest.empty()) {
    std::string copy(rest.substr(0, piece));
    rest.remove_prefix(copy.size());
    std::string_view input = copy;
    while (!input.empty()) {
      const ReadStep step = ReadFrame(reader, input);
      if (step.consumed > input.size()) __builtin_trap();
      input.remove_prefix(step.consumed);
      if (step.kind == ReadStep::Kind::Frame) sink = sink + Touch(step.frame);
      if (reader.state == FrameReader::State::Failed) return 0;
      if (step.kind == ReadStep::Kind::NeedMore && !input.empty()) __builtin_trap();
    }
  }
  return 0;
}

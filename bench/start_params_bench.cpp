// Throughput of decoding start request bodies: typical small bodies, and 1 MiB bodies that are
// mostly a deeply nested skipped value or one long string.

#include "service/hub/json/start_params.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

void Decode(benchmark::State& state, const std::string& body) {
  for (auto _ : state) {
    auto result = helper::DecodeStartParams(body);
    if (!result) std::abort();  // every body here is a valid record
    benchmark::DoNotOptimize(result);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(body.size()));
}

void Typical(benchmark::State& state) {
  Decode(state, R"({"path":"C:\\Program Files\\Tool\\tool.exe","arg":"--input=C:\\data\\in.txt"})");
}

void ArrayForm(benchmark::State& state) {
  Decode(state, R"(["C:\\Program Files\\Tool\\tool.exe","--input=C:\\data\\in.txt"])");
}

void Escapes(benchmark::State& state) {
  Decode(state,
         R"({"arg":"\u00e9t\u00e9 \ud83d\ude00 \"quoted\"\n","path":"C:\\Users\\\u00c5sa\\t.exe"})");
}

void OtherMembers(benchmark::State& state) {
  Decode(state, R"({"v":1,"meta":{"who":"ci","tags":["a","b"],"n":-1.5e3,"ok":true},)"
                R"("path":"C:\\t.exe","arg":"-v","extra":null})");
}

// 1 MiB: half opening, half closing brackets of a skipped value.
void DeepSkippedNesting(benchmark::State& state) {
  const std::size_t depth = (std::size_t{1} << 20) / 2;
  std::string body = R"({"x":)";
  body.append(depth, '[');
  body.append(depth, ']');
  body += R"(,"path":"a","arg":"b"})";
  Decode(state, body);
}

// 1 MiB of path, mostly plain ASCII with some multi-byte characters.
void LongPath(benchmark::State& state) {
  std::string path;
  while (path.size() < (std::size_t{1} << 20)) path += "C:\\\\dir\\\\sub\xC3\xA9\\\\";
  Decode(state, R"({"path":")" + path + R"(","arg":""})");
}

}  // namespace

BENCHMARK(Typical);
BENCHMARK(ArrayForm);
BENCHMARK(Escapes);
BENCHMARK(OtherMembers);
BENCHMARK(DeepSkippedNesting);
BENCHMARK(LongPath);

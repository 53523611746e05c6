// Throughput of both SHA-256 back-ends at the 4096-byte updates that a file digest makes.
//
// With SHA256_BENCH_FILE set, one more benchmark digests that file with the portable rounds in
// 4096-byte updates, as the start handler digests a program file, reading it 4096 bytes at a
// time (as the handler does) or 32 KiB at a time (as coreutils' sha256sum does, so that both
// sides of bench/sha256-ratio pay the same for the reads).

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "service/hub/sha256/digest_hex.h"
#include "service/hub/sha256/sha256.h"

namespace {

enum class BackEnd : std::uint8_t { Portable = 0, Extensions = 1 };

// Forces the back-end for the rest of the run; false when the processor lacks the extensions.
bool UseBackEnd(BackEnd back_end) {
  if (back_end == BackEnd::Extensions && !helper::ShaExtensionsTest()) return false;
  helper::ShaExtensionsFlag.store(static_cast<std::uint8_t>(back_end));
  return true;
}

void BM_Sha256Update4KiB(benchmark::State& state) {
  if (!UseBackEnd(static_cast<BackEnd>(state.range(0)))) {
    state.SkipWithError("no SHA extensions on this processor");
    return;
  }
  std::vector<std::uint8_t> piece(4096);
  for (std::size_t i = 0; i < piece.size(); ++i) piece[i] = static_cast<std::uint8_t>(i * 31 + 7);

  helper::Sha256Hasher hasher = helper::Sha256Start();
  for (auto _ : state) {
    helper::Sha256Update(hasher, piece.data(), piece.size());
    benchmark::DoNotOptimize(hasher.state);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 4096);
}
BENCHMARK(BM_Sha256Update4KiB)->ArgName("extensions")->Arg(0)->Arg(1);

void BM_Sha256PortableFile(benchmark::State& state, std::string path) {
  UseBackEnd(BackEnd::Portable);
  const auto read_size = static_cast<std::size_t>(state.range(0));
  std::vector<std::uint8_t> chunk(read_size);
  std::int64_t bytes = 0;
  std::string hex;
  for (auto _ : state) {
    const int fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0) {
      state.SkipWithError("cannot open SHA256_BENCH_FILE");
      return;
    }
    helper::Sha256Hasher hasher = helper::Sha256Start();
    ssize_t got;
    while ((got = ::read(fd, chunk.data(), chunk.size())) > 0) {
      for (ssize_t at = 0; at < got; at += 4096) {
        helper::Sha256Update(hasher, chunk.data() + at,
                             static_cast<std::size_t>(std::min<ssize_t>(4096, got - at)));
      }
      bytes += got;
    }
    ::close(fd);
    hex = helper::DigestHex(helper::Sha256Finish(hasher));
  }
  state.SetBytesProcessed(bytes);
  state.SetLabel(hex);  // lets the script check the digest against the tool's
}

const bool file_benchmark_registered = [] {
  const char* path = std::getenv("SHA256_BENCH_FILE");
  if (path == nullptr) return false;
  benchmark::RegisterBenchmark("BM_Sha256PortableFile", BM_Sha256PortableFile, std::string(path))
      ->ArgName("read")
      ->Arg(4096)
      ->Arg(32768)
      ->Iterations(1)
      ->UseRealTime()
      ->Unit(benchmark::kMillisecond);
  return true;
}();

}  // namespace

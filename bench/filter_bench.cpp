// Flate decoding throughput over page-content-like data, at two input sizes
// ten times apart: the time per byte must not grow with the size.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>

#include "core/stream.h"
#include "cos/filters.h"
#include "orvopdf/pp.h"

namespace {

// Text that compresses about as well as real content streams (roughly 4:1).
std::string ContentLike(size_t size) {
  std::mt19937 rng(1);
  auto r = [&](unsigned m) { return static_cast<unsigned>(rng() % m); };
  std::string s;
  char line[96];
  while (s.size() < size) {
    const int n = std::snprintf(line, sizeof line, "%u.%02u %u.%02u m %u %u l S BT /F%u %u Tf (w%u) Tj ET\n",
                                r(600), r(100), r(800), r(100), r(600), r(800), r(4), 8 + r(10), r(5000));
    s.append(line, static_cast<size_t>(n));
  }
  s.resize(size);
  return s;
}

// range(0): decoded size. range(1): 1 to decode into one output stream kept
// across iterations (the decoder alone), 0 for a fresh stream each time (as
// callers see it, including the cost of first touching new memory pages).
void FlateDecode(benchmark::State& state) {
  TPDFLib* lib = InitPDFLibrary();
  const std::string plain = ContentLike(static_cast<size_t>(state.range(0)));
  orvo::core::StreamPtr in(
      orvo::core::StreamMemReadOnlyNew(lib, plain.data(), static_cast<uint32_t>(plain.size())));
  orvo::core::StreamPtr encoded(orvo::cos::FlateEncode(in.get()));
  // The kept stream is sized and touched up front, so no iteration pays for
  // growing it.
  orvo::core::StreamPtr kept(orvo::core::StreamMemNew(lib, static_cast<uint32_t>(plain.size())));
  std::memset(kept->buffer, 0, kept->capacity);
  const bool reuse = state.range(1) != 0;
  for (auto _ : state) {
    if (reuse) {
      orvo::core::StreamClear(kept.get(), kept->capacity);
      orvo::cos::FlateDecode(encoded.get(), kept.get(), orvo::cos::FilterParams{});
      benchmark::DoNotOptimize(kept->buffer);
    } else {
      orvo::core::StreamPtr out(orvo::core::StreamMemNew(lib, 0));
      orvo::cos::FlateDecode(encoded.get(), out.get(), orvo::cos::FilterParams{});
      benchmark::DoNotOptimize(out->buffer);
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(plain.size()));
  state.counters["compressed_MB/s"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * encoded->size / 1e6, benchmark::Counter::kIsRate);
  kept.reset();
  encoded.reset();
  in.reset();
  DonePDFLibrary(&lib);
}
// Decoded sizes 4 MiB and 40 MiB (about 1.2 and 12 MB compressed).
BENCHMARK(FlateDecode)
    ->ArgNames({"bytes", "reuse"})
    ->Args({4 << 20, 1})
    ->Args({40 << 20, 1})
    ->Args({4 << 20, 0})
    ->Args({40 << 20, 0})
    ->MinTime(2.0)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

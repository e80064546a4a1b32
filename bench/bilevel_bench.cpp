// Throughput of the bilevel coders over an A4 page at 300 dpi: text-like
// glyph lines (many components, few shapes) and noise of two densities
// (many small components; one component spanning the page). Bytes are the
// page's packed rows. JBIG2Noise codes square pages of 30% noise, 1000 to
// 4000 pixels a side, whose many distinct shapes keep the symbol matcher
// busy: its time should grow with the pixels. The whole-process comparison with libtiff's Group 4
// coder is bench/compare_bilevel.sh.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "core/stream.h"
#include "orvopdf/pp.h"
#include "resources/ccitt_encoder.h"
#include "resources/jbig2_encoder.h"

namespace {

constexpr uint32_t kWidth = 2480;
constexpr uint32_t kHeight = 3508;
constexpr uint32_t kRowBytes = (kWidth + 7) / 8;

struct Rows {
  std::vector<uint8_t> bytes = std::vector<uint8_t>(size_t{kRowBytes} * kHeight, 0xFF);  // 0 bit black
  void Black(uint32_t x, uint32_t y) {
    bytes[size_t{y} * kRowBytes + x / 8] &= static_cast<uint8_t>(~(0x80u >> (x % 8)));
  }
  void Fill(uint32_t x, uint32_t y, uint32_t w, uint32_t h) {
    for (uint32_t j = y; j < y + h; ++j)
      for (uint32_t i = x; i < x + w; ++i) Black(i, j);
  }
};

// range: 0 text-like, else noise of range/100 density.
Rows MakePage(int64_t kind) {
  Rows r;
  std::mt19937 rng(1);
  if (kind == 0) {
    for (uint32_t y = 100; y + 40 < kHeight; y += 50)
      for (uint32_t x = 100; x + 30 < kWidth; x += 25 + rng() % 5) {
        const uint32_t k = rng() % 60;
        const uint32_t w = 12 + k % 7;
        const uint32_t h = 20 + k % 5 * 3;
        const uint32_t top = y + 40 - h;
        r.Fill(x, top, w, 3);
        r.Fill(x, top, 3, h);
        r.Fill(x + w - 3, top, 3, h);
        r.Fill(x, y + 37, w, 3);
        r.Fill(x + 3 + k / 7 % (w - 6), top, 3, h);
      }
    return r;
  }
  std::bernoulli_distribution coin(static_cast<double>(kind) / 100.0);
  for (uint32_t y = 0; y < kHeight; ++y)
    for (uint32_t x = 0; x < kWidth; ++x)
      if (coin(rng)) r.Black(x, y);
  return r;
}

template <bool kJbig2>
void Encode(benchmark::State& state) {
  TPDFLib* lib = InitPDFLibrary();
  const Rows page = MakePage(state.range(0));
  uint32_t size = 0;
  for (auto _ : state) {
    orvo::core::StreamPtr out(orvo::core::StreamMemNew(lib, 0));
    if constexpr (kJbig2)
      orvo::res::JBIG2EncodeRows(lib, page.bytes.data(), kWidth, kHeight, kRowBytes, out.get());
    else
      orvo::res::CCITTEncodeRows(lib, page.bytes.data(), kWidth, kHeight, kRowBytes, out.get());
    size = orvo::core::StreamGetSize(out.get());
    benchmark::DoNotOptimize(size);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(page.bytes.size()));
  state.counters["coded_bytes"] = size;
  DonePDFLibrary(&lib);
}

void G4(benchmark::State& state) { Encode<false>(state); }
void JBIG2(benchmark::State& state) { Encode<true>(state); }

void JBIG2Noise(benchmark::State& state) {
  TPDFLib* lib = InitPDFLibrary();
  const auto side = static_cast<uint32_t>(state.range(0));
  const uint32_t rowBytes = (side + 7) / 8;
  std::vector<uint8_t> rows(size_t{rowBytes} * side, 0xFF);
  std::mt19937 rng(5);
  std::bernoulli_distribution coin(0.3);
  for (uint32_t y = 0; y < side; ++y)
    for (uint32_t x = 0; x < side; ++x)
      if (coin(rng)) rows[size_t{y} * rowBytes + x / 8] &= static_cast<uint8_t>(~(0x80u >> (x % 8)));
  orvo::res::JBIG2Summary summary{};
  uint32_t size = 0;
  for (auto _ : state) {
    orvo::core::StreamPtr out(orvo::core::StreamMemNew(lib, 0));
    orvo::res::JBIG2EncodeRows(lib, rows.data(), side, side, rowBytes, out.get(), &summary);
    size = orvo::core::StreamGetSize(out.get());
    benchmark::DoNotOptimize(size);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(rows.size()));
  state.counters["coded_bytes"] = size;
  state.counters["symbols"] = summary.symbols;
  state.counters["comparisons"] = static_cast<double>(summary.comparisons);
  DonePDFLibrary(&lib);
}

}  // namespace

BENCHMARK(G4)->ArgName("page")->Arg(0)->Arg(5)->Arg(50)->Unit(benchmark::kMillisecond);
BENCHMARK(JBIG2)->ArgName("page")->Arg(0)->Arg(5)->Arg(50)->Unit(benchmark::kMillisecond);
BENCHMARK(JBIG2Noise)->ArgName("side")->Arg(1000)->Arg(2000)->Arg(4000)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();

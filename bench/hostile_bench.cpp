// Hostile files beside normal files of the same size: the walk (load, read
// every object, decode every filtered stream, each in its own call) of
// each. The tests bound their memory and work; this shows their time.
//   usage: hostile_bench [--benchmark_filter=...]
#include <benchmark/benchmark.h>

#include <string>

#include "core/context.h"
#include "core/error.h"
#include "core/stream.h"
#include "cos/stream_decode.h"
#include "document/object_table.h"
#include "document/reader.h"
#include "orvopdf/pp.h"
#include "support/hostile_pdf.h"

namespace {

namespace h = orvo::test::hostile;

template <class F>
void Try(F&& f) {
  try {
    f();
  } catch (const orvo::EngineError&) {
  }
}

void Walk(TPDFLib* lib, const std::string& file) {
  TPDFDoc* doc = nullptr;
  Try([&] { doc = orvo::doc::LoadFromBuffer(lib, file.data(), static_cast<uint32_t>(file.size())); });
  if (doc == nullptr) return;
  for (uint32_t n = orvo::doc::NextEntry(doc, 0); n < doc->entryCount; n = orvo::doc::NextEntry(doc, n)) {
    TCosObj* o = nullptr;
    Try([&] { o = orvo::doc::GetFromDoc(doc, n); });
    if (o != nullptr && o->type == CosTypeStream && o->stm.filtered)
      Try([&] { orvo::core::StreamCloseQuietly(orvo::cos::StreamDecode(lib, o)); });
  }
  orvo::doc::Close(doc);
}

void Run(benchmark::State& state, const std::string& file, uint32_t decodeLimit = 0) {
  TPDFLib* lib = InitPDFLibrary();
  if (decodeLimit != 0) lib->decodeLimit = decodeLimit;
  for (auto _ : state) Walk(lib, file);
  state.counters["bytes"] = static_cast<double>(file.size());
  DonePDFLibrary(&lib);
}

// Each hostile file with a normal one of its size.
void Pair(const char* name, const std::string& file, uint32_t decodeLimit = 0) {
  benchmark::RegisterBenchmark((std::string(name) + "/hostile").c_str(), [file,
                                                                          decodeLimit](benchmark::State& s) {
    Run(s, file, decodeLimit);
  })->Unit(benchmark::kMillisecond);
  const std::string normal = h::NormalFile(file.size());
  benchmark::RegisterBenchmark((std::string(name) + "/normal").c_str(), [normal](benchmark::State& s) {
    Run(s, normal);
  })->Unit(benchmark::kMillisecond);
}

}  // namespace

int main(int argc, char** argv) {
  Pair("lengthless_streams_10000", h::LengthlessStreams(10000));
  Pair("lengthless_streams_20000", h::LengthlessStreams(20000));
  Pair("xref_bomb_1GiB", h::XRefBomb(1ull << 30));
  Pair("objstm_catalog_N1e8", h::HugeObjStmCatalog(100000000));
  Pair("index_16000_pairs_1GiB", h::RepeatedIndex(16000, 1ull << 30));
  Pair("chained_flate_png", h::ChainedFlateFile(12000, 1000), 16u << 20);
  Pair("objstm_bomb_10_entries", h::ObjStmBomb(10, 1ull << 30), 256u << 20);
  Pair("chained_lengths_12000", h::ChainedLengths(12000));
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

// The plain writer alone, without process start-up or file system: a
// document of N pages (each a page dictionary, a content stream and a
// shared font) built once, then saved into memory again and again, at
// three sizes to show the cost per page stays flat.
#include <benchmark/benchmark.h>

#include <string>

#include "bench_document.h"
#include "core/atoms.h"
#include "core/stream.h"
#include "cos/cos_object.h"
#include "document/document.h"
#include "document/save.h"
#include "orvopdf/pp.h"

namespace {

using namespace orvo;

void BM_SavePlainToMemory(benchmark::State& state) {
  TPDFLib* lib = InitPDFLibrary();
  TPDFDoc* doc = bench::MakeDocument(lib, static_cast<int>(state.range(0)));
  doc->removeUnused = 0;  // the same document every round: nothing to drop or renumber
  uint64_t bytes = 0;
  for (auto _ : state) {
    uint32_t size = 0;
    void* buffer = doc::SaveToBuffer(doc, &size);
    bytes += size;
    MemFree(lib, buffer);
  }
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
  state.counters["ns_per_page"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * static_cast<double>(state.range(0)),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  doc::Close(doc);
  DonePDFLibrary(&lib);
}
BENCHMARK(BM_SavePlainToMemory)->Arg(1000)->Arg(4000)->Arg(16000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

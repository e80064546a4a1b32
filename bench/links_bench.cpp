// Costs of the interactive objects as they grow: beads appended to one
// thread, a thread of many beads deleted, the thread of the last bead found
// through the ring, annotations on one page, and named destinations in one
// tree. Each is timed at two sizes to show how the cost scales.
#include <benchmark/benchmark.h>

#include <string>

#include "core/atoms.h"
#include "document/document.h"
#include "document/pages.h"
#include "interactive/annotations.h"
#include "interactive/destinations.h"
#include "interactive/threads.h"
#include "orvopdf/pp.h"

namespace {

using namespace orvo;

struct Document {
  TPDFLib* lib = InitPDFLibrary();
  TPDFDoc* doc = nullptr;
  explicit Document(int pages) {
    doc = doc::Create(lib);
    for (int i = 0; i < pages; ++i) doc::AppendPage(doc, 612, 792);
  }
  ~Document() {
    doc::Close(doc);
    DonePDFLibrary(&lib);
  }
};

constexpr TPDFRect kRect{10, 20, 300, 400};

void BM_AppendBeads(benchmark::State& state) {
  const int beads = static_cast<int>(state.range(0));
  for (auto _ : state) {
    Document d(16);
    TCosObj* thread = interactive::NewThread(d.doc);
    for (int i = 0; i < beads; ++i) interactive::AppendBead(thread, static_cast<uint32_t>(i % 16), &kRect);
    benchmark::DoNotOptimize(thread);
  }
  state.SetItemsProcessed(state.iterations() * beads);
}
BENCHMARK(BM_AppendBeads)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_DeleteThread(benchmark::State& state) {
  const int beads = static_cast<int>(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    Document d(16);
    TCosObj* thread = interactive::NewThread(d.doc);
    for (int i = 0; i < beads; ++i) interactive::AppendBead(thread, static_cast<uint32_t>(i % 16), &kRect);
    state.ResumeTiming();
    interactive::DeleteThread(thread);
  }
  state.SetItemsProcessed(state.iterations() * beads);
}
BENCHMARK(BM_DeleteThread)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// Only the first bead names its thread, as in files of some producers:
// the walk goes back through every bead before it.
void BM_ThreadOfLastBead(benchmark::State& state) {
  const int beads = static_cast<int>(state.range(0));
  Document d(1);
  TCosObj* thread = interactive::NewThread(d.doc);
  TCosObj* last = nullptr;
  const TULAtom t = core::StringToAtom(d.lib, "T");
  for (int i = 0; i < beads; ++i) {
    last = interactive::AppendBead(thread, 0, &kRect);
    if (i > 0) cos::DictRemoveKey(last, t);
  }
  for (auto _ : state) benchmark::DoNotOptimize(interactive::BeadThread(last));
  state.SetItemsProcessed(state.iterations() * beads);
}
BENCHMARK(BM_ThreadOfLastBead)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

void BM_AnnotationsOnOnePage(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  for (auto _ : state) {
    Document d(1);
    for (int i = 0; i < count; ++i) interactive::AppendStampAnnotation(d.doc, 0, &kRect, "s", 1, 4);
  }
  state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_AnnotationsOnOnePage)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_NamedDestinations(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  const TPDFExplicitDest dest{PDFDestinationFit, 0, 0, 0, 0, 0};
  for (auto _ : state) {
    Document d(1);
    for (int i = 0; i < count; ++i) {
      const std::string name = "dest-" + std::to_string(i * 7919 % count);
      interactive::NamedDestination(d.doc, name.data(), static_cast<int>(name.size()), &dest);
    }
  }
  state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_NamedDestinations)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

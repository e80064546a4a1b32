// The plain writer alone, without process start-up or file system: a
// document of N pages (each a page dictionary, a content stream and a
// shared font) built once, then saved into memory again and again, at
// three sizes to show the cost per page stays flat.
#include <benchmark/benchmark.h>

#include <string>

#include "core/atoms.h"
#include "core/stream.h"
#include "cos/cos_object.h"
#include "document/document.h"
#include "document/save.h"
#include "orvopdf/pp.h"

namespace {

using namespace orvo;

void PutIn(TCosObj* dict, const char* key, TCosObj* value) {
  cos::DictAppend(dict, core::StringToAtom(cos::LibOf(dict), key), value);
}

TPDFDoc* MakeDocument(TPDFLib* lib, int pages) {
  TPDFDoc* doc = doc::Create(lib);
  doc->removeUnused = 0;  // the same document every round: nothing to drop or renumber
  TCosObj* tree = cos::DictValueByName(doc->root, core::StringToAtom(lib, "Pages"));
  TCosObj* kids = cos::DictValueByName(tree, core::StringToAtom(lib, "Kids"));
  TCosObj* font = cos::DictNew(doc, true, 3);
  PutIn(font, "Type", cos::NameNew(doc, false, core::StringToAtom(lib, "Font")));
  PutIn(font, "Subtype", cos::NameNew(doc, false, core::StringToAtom(lib, "Type1")));
  PutIn(font, "BaseFont", cos::NameNew(doc, false, core::StringToAtom(lib, "Helvetica")));
  for (int i = 0; i < pages; ++i) {
    TCosObj* page = cos::DictNew(doc, true, 5);
    PutIn(page, "Type", cos::NameNew(doc, false, core::StringToAtom(lib, "Page")));
    PutIn(page, "Parent", tree);
    TCosObj* box = cos::ArrayNew(doc, false, 4);
    for (double v : {0.0, 0.0, 612.0, 792.0}) cos::ArrayAppend(box, cos::RealNew(doc, false, v));
    PutIn(page, "MediaBox", box);
    TCosObj* fonts = cos::DictNew(doc, false, 1);
    PutIn(fonts, "F1", font);
    TCosObj* resources = cos::DictNew(doc, false, 1);
    PutIn(resources, "Font", fonts);
    PutIn(page, "Resources", resources);
    TCosObj* content = cos::StreamNew(doc, true, 1);
    std::string ops = "BT /F1 11 Tf 72 740 Td (Page " + std::to_string(i + 1) + ") Tj ET\n";
    for (int l = 0; l < 40; ++l) ops += "72 " + std::to_string(700 - 16 * l) + " m 540 0 l S\n";
    core::StreamWrite(content->stm.data, ops.data(), static_cast<uint32_t>(ops.size()));
    PutIn(page, "Contents", content);
    cos::ArrayAppend(kids, page);
  }
  cos::DictValueByName(tree, core::StringToAtom(lib, "Count"))->intValue = pages;
  return doc;
}

void BM_SavePlainToMemory(benchmark::State& state) {
  TPDFLib* lib = InitPDFLibrary();
  TPDFDoc* doc = MakeDocument(lib, static_cast<int>(state.range(0)));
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

// Timings of the inputs the tests bound by counted work: names interned in
// sorted order, a dictionary with a great many keys parsed, set again,
// looked up and removed, name trees of many keys and many files of one
// description, and files whose structure is hostile (loops over sections,
// counts far past the data). Each runs at sizes a factor apart, so the reported
// complexity shows whether the cost stays linear.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/stream.h"
#include "cos/cos_object.h"
#include "cos/parser.h"
#include "document/document.h"
#include "document/reader.h"
#include "orvopdf/doc.h"
#include "orvopdf/pp.h"
#include "orvopdf/ul.h"
#include "support/hostile_pdf.h"
#include "support/pdf_builder.h"

namespace {

using namespace orvo;
using test::PdfBuilder;
using Xref = PdfBuilder::Xref;

void AtomsSorted(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  char name[32];
  for (auto _ : state) {
    TPDFLib* lib = InitPDFLibrary();
    for (int i = 0; i < n; ++i) {
      std::snprintf(name, sizeof name, "N%09d", i);
      benchmark::DoNotOptimize(ULStringToAtom(lib, name));
    }
    DonePDFLibrary(&lib);
  }
  state.SetComplexityN(n);
}
BENCHMARK(AtomsSorted)
    ->Arg(12500)
    ->Arg(50000)
    ->Arg(200000)
    ->Arg(800000)
    ->Complexity()
    ->Unit(benchmark::kMillisecond);

void HugeDictionaryParse(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const std::string input = test::hostile::HugeDictionary(n);
  TPDFLib* lib = InitPDFLibrary();
  TPDFDoc* doc = doc::Create(lib);
  for (auto _ : state) {
    core::StreamPtr s(core::StreamMemReadOnlyNew(lib, input.data(), static_cast<uint32_t>(input.size())));
    cos::CosParser p{doc, s.get(), 1};
    cos::CosPtr d(cos::ParseObject(&p));
    benchmark::DoNotOptimize(d.get());
  }
  doc::Close(doc);
  DonePDFLibrary(&lib);
  state.SetComplexityN(n);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * input.size()));
}
BENCHMARK(HugeDictionaryParse)
    ->Arg(3750)
    ->Arg(15000)
    ->Arg(60000)
    ->Arg(240000)
    ->Complexity()
    ->Unit(benchmark::kMillisecond);

std::string Padded(uint64_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "%010llu", static_cast<unsigned long long>(value));
  return text;
}

// `pages` page objects, then a second revision whose older section's /Prev
// points back at the newer one, plus `garbage` spaces after the end.
std::string HostileFile(int kind, int pages) {
  PdfBuilder b;
  b.Set(1, "<</Type /Catalog /Pages 2 0 R>>");
  std::string kids;
  for (int i = 0; i < pages; ++i) {
    b.Set(3 + i, "<</Type /Page /Parent 2 0 R>>");
    kids += std::to_string(3 + i) + " 0 R ";
  }
  b.Set(2, "<</Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) + ">>");
  const Xref form = kind == 1 ? Xref::kStream : Xref::kClassic;
  b.EndRevision(form, std::string("/Root 1 0 R ") + (kind == 2 ? "" : "/Prev PPPPPPPPPP"));
  b.Set(1, "<</Type /Catalog /Pages 2 0 R>>");
  const uint64_t second = b.EndRevision(form, kind == 2 ? "/Root 1 0 R /Size 2147483647" : "/Root 1 0 R");
  std::string bytes = b.bytes();
  const size_t at = bytes.find("PPPPPPPPPP");
  if (at != std::string::npos) bytes.replace(at, 10, Padded(second));
  return bytes;
}

// Kinds: 0 a /Prev loop over two tables, 1 the same over two streams,
// 2 a /Size far past the data.
void HostileStructureLoad(benchmark::State& state) {
  const std::string bytes = HostileFile(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  TPDFLib* lib = InitPDFLibrary();
  for (auto _ : state) {
    try {
      doc::Close(doc::LoadFromBuffer(lib, bytes.data(), static_cast<uint32_t>(bytes.size())));
    } catch (const EngineError&) {
      // The expected outcome for a loop; the time to fail is what counts.
    }
  }
  DonePDFLibrary(&lib);
  state.SetComplexityN(static_cast<int64_t>(bytes.size()));
}
BENCHMARK(HostileStructureLoad)->ArgsProduct({{0, 1, 2}, {10, 1000}})->Unit(benchmark::kMicrosecond);

// A dictionary of n keys set, set again, looked up and emptied.
void DictionaryOfManyKeys(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  TPDFLib* lib = InitPDFLibrary();
  TPDFDoc* doc = doc::Create(lib);
  std::vector<TULAtom> keys;
  char name[16];
  for (int i = 0; i < n; ++i) {
    std::snprintf(name, sizeof name, "K%d", i);
    keys.push_back(ULStringToAtom(lib, name));
  }
  for (auto _ : state) {
    cos::CosPtr d(cos::DictNew(doc, false, 0));
    for (int round = 0; round < 2; ++round)
      for (int i = 0; i < n; ++i) cos::DictAppend(d.get(), keys[i], cos::IntNew(doc, false, i));
    for (int i = 0; i < n; ++i) benchmark::DoNotOptimize(cos::DictValueByName(d.get(), keys[i]));
    for (int i = n; i > 0; --i) cos::DictRemoveKey(d.get(), keys[i - 1]);
  }
  doc::Close(doc);
  DonePDFLibrary(&lib);
  state.SetComplexityN(n);
}
BENCHMARK(DictionaryOfManyKeys)
    ->Arg(1000)
    ->Arg(4000)
    ->Arg(16000)
    ->Complexity()
    ->Unit(benchmark::kMillisecond);

// n keys into a name tree in a scattered order; n files of one description.
void NameTreeOfManyKeys(benchmark::State& state, bool files) {
  const int n = static_cast<int>(state.range(0));
  TPDFLib* lib = InitPDFLibrary();
  for (auto _ : state) {
    TPDFDoc* doc = PDFDocCreate(lib);
    TCosObj* root = CosDictNew(doc, 1, 1);
    TCosObj* value = CosDictNew(doc, 1, 0);
    for (int i = 0; i < n; ++i) {
      if (files) {
        PDFDocAppendFileFromBuffer(doc, "x", 1, "f.txt", "same", 4, 0);
        continue;
      }
      const std::string key = Padded(static_cast<uint64_t>(i) * 7919 % static_cast<uint64_t>(n));
      PDFNameTreeInsert(doc, root, value, key.data(), static_cast<uint32_t>(key.size()));
    }
    PDFDocClose(doc);
  }
  DonePDFLibrary(&lib);
  state.SetComplexityN(n);
}
BENCHMARK_CAPTURE(NameTreeOfManyKeys, keys, false)
    ->Arg(1000)
    ->Arg(4000)
    ->Arg(16000)
    ->Complexity()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(NameTreeOfManyKeys, filesOfOneName, true)
    ->Arg(1000)
    ->Arg(4000)
    ->Arg(16000)
    ->Complexity()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

// Parse-and-serialise throughput of the COS layer over a generated corpus
// of typical file objects, at two sizes to show the cost stays linear.
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "core/stream.h"
#include "cos/cos_object.h"
#include "cos/parser.h"
#include "cos/serializer.h"
#include "document/document.h"
#include "orvopdf/pp.h"

namespace {

using namespace orvo;

// Objects as a file holds them: page and font dictionaries, number arrays,
// strings with escapes, references, short streams.
std::string Corpus(size_t bytes) {
  std::mt19937 rng(7);
  auto pick = [&](uint32_t n) { return std::uniform_int_distribution<uint32_t>(0, n - 1)(rng); };
  std::string out;
  uint32_t n = 1;
  while (out.size() < bytes) {
    switch (pick(5)) {
      case 0:
        out += "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 " +
               std::to_string(pick(500)) + " 0 R >> /ProcSet [/PDF /Text] >> /Contents " + std::to_string(n) +
               " 0 R /Rotate 0 >>\n";
        break;
      case 1: {
        out += "[";
        for (int i = 0; i < 40; ++i) {
          out += ' ';
          out += std::to_string(pick(1000));
          if (pick(3) == 0) out += ".25";
        }
        out += "]\n";
        break;
      }
      case 2:
        out += "<< /Title (Chapter " + std::to_string(n) + " \\(draft\\) with some text) /Dest [" +
               std::to_string(pick(900)) + " 0 R /XYZ 0 792 null] /Next " + std::to_string(n + 1) +
               " 0 R /Count -3 /A#20B <4a6f686e> >>\n";
        break;
      case 3: {
        std::string data(64 + pick(200), 'x');
        out += "<< /Length " + std::to_string(data.size()) + " /Filter /FlateDecode >>\nstream\n" + data +
               "\nendstream\n";
        break;
      }
      default:
        out +=
            "<< /Type /Font /Subtype /TrueType /BaseFont /Arial#2CBold /FirstChar 32 /LastChar 126 "
            "/Widths 12 0 R /FontDescriptor << /Ascent 905 /Descent -212 /Flags 32 /ItalicAngle -12.5 >> "
            ">>\n";
        break;
    }
    ++n;
  }
  return out;
}

// Parses every top-level object of `text` and hands it to `take`, which
// owns it from then on.
template <class F>
void ForEachParsed(TPDFDoc* doc, const std::string& text, F&& take) {
  core::StreamPtr in(
      core::StreamMemReadOnlyNew(doc::LibOf(doc), text.data(), static_cast<uint32_t>(text.size())));
  cos::CosParser parser{doc, in.get(), 0};
  for (;;) {
    TCosObj* o = cos::ParseObject(&parser);
    if (o->type == cos::kMarkerEnd) {
      cos::Free(o);
      return;
    }
    if (o->type == CosTypeStream) {
      // The caller's part after a stream: its "endstream".
      cos::CosToken t;
      cos::ParserNextToken(&parser, &t);
    }
    take(o);
  }
}

void ParseAndWrite(benchmark::State& state) {
  const std::string text = Corpus(static_cast<size_t>(state.range(0)) << 20);
  TPDFLib* lib = InitPDFLibrary();
  TPDFDoc* doc = doc::Create(lib);
  core::StreamPtr out(core::StreamMemNew(lib, static_cast<uint32_t>(text.size() + text.size() / 4)));
  for (auto _ : state) {
    out->size = out->position = 0;
    ForEachParsed(doc, text, [&](TCosObj* o) {
      cos::WriteToStream(o, out.get());
      cos::Free(o);
    });
    benchmark::DoNotOptimize(out->buffer);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
  state.counters["input_MB"] = static_cast<double>(text.size()) / (1 << 20);
  out.reset();
  doc::Close(doc);
  DonePDFLibrary(&lib);
}
BENCHMARK(ParseAndWrite)->Arg(4)->Arg(40)->Unit(benchmark::kMillisecond);

// Writing and measuring parsed objects alone, as the writers will do for
// whole files (a length ahead of each object, then the object).
void WriteAndMeasure(benchmark::State& state) {
  const std::string text = Corpus(static_cast<size_t>(state.range(0)) << 20);
  TPDFLib* lib = InitPDFLibrary();
  TPDFDoc* doc = doc::Create(lib);
  std::vector<TCosObj*> objects;
  ForEachParsed(doc, text, [&](TCosObj* o) { objects.push_back(o); });
  core::StreamPtr out(core::StreamMemNew(lib, static_cast<uint32_t>(text.size() + text.size() / 4)));
  uint64_t measured = 0;
  for (auto _ : state) {
    out->size = out->position = 0;
    for (TCosObj* o : objects) {
      measured += cos::SerializedLength(o);
      cos::WriteToStream(o, out.get());
    }
    benchmark::DoNotOptimize(out->buffer);
  }
  benchmark::DoNotOptimize(measured);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(out->size));
  for (TCosObj* o : objects) cos::Free(o);
  out.reset();
  doc::Close(doc);
  DonePDFLibrary(&lib);
}
BENCHMARK(WriteAndMeasure)->Arg(2)->Arg(16)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

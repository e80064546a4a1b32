// Playing large generated metafiles onto a page: shapes with changing
// pens and brushes, text runs with advances, and mixed drawings with
// clips and transforms. Reports records per second.
#include <benchmark/benchmark.h>

#include "content/metafile_player.h"
#include "content/page_paint_box.h"
#include "document/document.h"
#include "document/pages.h"
#include "orvopdf/orvopdf.h"
#include "platform/emf_file.h"
#include "platform/installed_fonts.h"
#include "support/emf_writer.h"

namespace {

using orvo::test::EmfWriter;

// Every shape uses brush slot i % 8: it creates the brush, selects it, draws, then deletes the
// slot. So each shape adds three object records around its drawing record, and a create never
// lands on a slot still in use. The colour comes from multiplying i by the constant and keeping
// the low 24 bits.
std::vector<uint8_t> Shapes(int count) {
  EmfWriter w(16, 600, 800);
  w.SelectStock(8);
  for (int i = 0; i < count; ++i) {
    // Positions step through the page by fixed strides. For example, i = 20 gives x = 740 % 560 =
    // 180 and y = 1060 % 760 = 300.
    const int32_t x = (i * 37) % 560, y = (i * 53) % 760;
    const uint32_t slot = uint32_t(i % 8);
    w.CreateBrush(slot, 0, uint32_t(i * 2654435761u) & 0xFFFFFF).Select(slot);
    // The four shape kinds rotate with i % 4, so every kind makes up a quarter of the records at
    // any count.
    switch (i % 4) {
      case 0:
        w.Rectangle(x, y, x + 30, y + 20);
        break;
      case 1:
        w.Poly(3, {{x, y}, {x + 20, y}, {x + 10, y + 25}});
        break;
      case 2:
        w.Poly(2, {{x, y}, {x + 10, y + 30}, {x + 20, y - 10}, {x + 30, y + 10}});
        break;
      default:
        w.Ellipse(x, y, x + 25, y + 25);
        break;
    }
    w.Delete(slot);
  }
  return w.Finish();
}

// The font and background mode are set once, so nearly every record is a TextOut. Each run has 17
// characters with 17 advances of 7 units.
std::vector<uint8_t> Texts(int count) {
  EmfWriter w(4, 600, 800);
  w.CreateFont(0, -12, u"DejaVu Sans").Select(0).SetBkMode(1);
  for (int i = 0; i < count; ++i)
    w.TextOut((i * 41) % 500, (i * 13) % 780, u"Metafile text run", 0, std::vector<int32_t>(17, 7));
  return w.Finish();
}

// Each iteration wraps its drawing in SaveDC and RestoreDC(-1), which undoes the transform and the
// narrowed clip. The next shape then starts from the same state, and the saved-state depth stays
// at zero or one.
std::vector<uint8_t> Mixed(int count) {
  EmfWriter w(8, 600, 800);
  w.CreatePen(0, 0, 2, 0x202020).Select(0).CreateBrush(1, 0, 0x80C0FF).Select(1);
  for (int i = 0; i < count; ++i) {
    const int32_t x = (i * 29) % 500, y = (i * 31) % 700;
    // Only the translation part changes, cycling through 7 and 5 values. For example, i = 12 moves
    // the drawing by (5, 2).
    const float m[6] = {1.f, 0.f, 0.f, 1.f, float(i % 7), float(i % 5)};
    w.SaveDC().SetWorldTransform(m).IntersectClip(x, y, x + 80, y + 60);
    w.PolyPoly(8,
               {{{x, y}, {x + 40, y}, {x + 40, y + 30}}, {{x + 5, y + 5}, {x + 20, y + 5}, {x + 5, y + 20}}});
    w.Poly(4, {{x, y}, {x + 50, y + 50}, {x + 70, y}});
    w.RestoreDC(-1);
  }
  return w.Finish();
}

// Text whose font changes before every run, among faces in turn.
std::vector<uint8_t> FontChanges(int count) {
  const std::u16string faces[] = {u"DejaVu Sans", u"DejaVu Serif", u"Liberation Sans", u"Liberation Mono"};
  EmfWriter w(4, 600, 800);
  w.SetBkMode(1);
  for (int i = 0; i < count; ++i) {
    // The font is rebuilt before every run. Size is 12 + i % 3, the face rotates over four
    // families, and odd i use weight 700. For example, i = 5 gives size 14, the serif face and
    // bold.
    w.CreateFont(0, 12 + i % 3, faces[i % 4], i % 2 ? 700 : 400).Select(0);
    w.TextOut((i * 41) % 500, (i * 13) % 780, u"Font run").Delete(0);
  }
  return w.Finish();
}

// Each iteration builds a fresh document with one 600 by 800 page and parses the metafile bytes
// again, so both costs are timed alongside playback. The count PlayMetafile returns is summed over
// all iterations, and kIsRate divides that total by elapsed time to give records per second.
void Play(benchmark::State& state, const std::vector<uint8_t>& bytes) {
  TPDFLib* lib = InitPDFLibrary();
  uint64_t records = 0;
  for (auto _ : state) {
    TPDFDoc* doc = orvo::doc::Create(lib);
    orvo::doc::AppendPage(doc, 600, 800);
    TPBX* pbx = orvo::content::PagePaintBox(orvo::doc::PageEntry(doc, 0), 72);
    records += orvo::content::PlayMetafile(
        pbx, orvo::platform::EnhMetaFileFromBytes(lib, bytes.data(), bytes.size()), 0, 0, 1, 1);
    orvo::content::Close(pbx, false);
    orvo::doc::Close(doc);
  }
  state.counters["records/s"] = benchmark::Counter(double(records), benchmark::Counter::kIsRate);
  state.counters["bytes"] = double(bytes.size());
  DonePDFLibrary(&lib);
}

void BM_Shapes(benchmark::State& state) { Play(state, Shapes(int(state.range(0)))); }
void BM_Texts(benchmark::State& state) { Play(state, Texts(int(state.range(0)))); }
void BM_Mixed(benchmark::State& state) { Play(state, Mixed(int(state.range(0)))); }
void BM_FontChanges(benchmark::State& state) { Play(state, FontChanges(int(state.range(0)))); }

// Lookups of installed faces on one context.
void BM_FaceLookups(benchmark::State& state) {
  TPDFLib* lib = InitPDFLibrary();
  const char* families[] = {"DejaVu Sans", "Liberation Serif", "No Such Family"};
  for (auto _ : state) {
    for (int64_t i = 0; i < state.range(0); ++i) {
      // Each lookup gets a fresh output location on the same context. The third family name
      // exercises the miss path, and i % 2 alternates the second argument.
      orvo::platform::FaceLocation where{orvo::ctx::MakeString(lib), 0};
      benchmark::DoNotOptimize(
          orvo::platform::FindTrueTypeFamily(lib, families[i % 3], i % 2, false, &where));
    }
  }
  state.counters["lookups/s"] =
      benchmark::Counter(double(state.iterations() * state.range(0)), benchmark::Counter::kIsRate);
  DonePDFLibrary(&lib);
}

// Shapes runs at two sizes a factor of ten apart; the others run at one size each.
BENCHMARK(BM_Shapes)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Texts)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Mixed)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FontChanges)->Arg(200)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FaceLookups)->Arg(100)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

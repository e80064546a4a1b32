// Form controls written at save: N controls of every kind over N / 50
// pages, realised into fields, widgets and appearance streams, then the
// document saved into memory. Each round builds a fresh document (not
// timed); the time per control should stay flat as N grows.
#include <benchmark/benchmark.h>

#include <string>

#include "core/error.h"
#include "document/document.h"
#include "document/pages.h"
#include "document/save.h"
#include "interactive/control_realise.h"
#include "interactive/form_controls.h"
#include "orvopdf/pp.h"

namespace {

using namespace orvo;
using namespace orvo::interactive;

// Builds names such as "f12" or "g3" from a prefix and a decimal number.
std::string Join(const char* text, long long n) {
  std::string s(text);
  s += std::to_string(n);
  return s;
}

TPDFDoc* MakeForm(TPDFLib* lib, uint32_t count) {
  TPDFDoc* doc = doc::Create(lib);
  // count / 50 + 1 pages, so 600 controls get 13 pages. Page n / 50 always exists, and the last
  // page stays empty when count is a multiple of 50.
  const uint32_t pages = count / 50 + 1;
  for (uint32_t p = 0; p < pages; ++p) doc::AppendPage(doc, 612, 792);
  for (uint32_t n = 0; n < count; ++n) {
    // A grid of five columns by ten rows, 110 and 70 points apart, holds the 50 controls of a page
    // without overlap; the same positions repeat on every page.
    const double x = 20 + (n % 5) * 110, y = 20 + (n / 5 % 10) * 70;
    const TPDFRect r{x, y, x + 100, y + 50};
    const std::string name = Join("f", n);
    const uint32_t page = n / 50;
    // n % 6 cycles through six kinds, so each kind gets about count / 6 controls.
    switch (n % 6) {
      case 0:
        SetCaption(ControlAt(doc, AppendControl(doc, PDFAcroEditBox, page, &r, name.c_str(), false)), "text");
        break;
      case 1:
        AppendControl(doc, PDFAcroCheckBox, page, &r, name.c_str(), true);
        break;
      case 2:
        // Every 60 consecutive controls share one group name, which gives each group ten radio
        // buttons; a group can span two pages.
        AppendRadioButton(doc, page, &r, name.c_str(), Join("g", n / 60).c_str(), true);
        break;
      case 3:
        SetCaption(ControlAt(doc, AppendControl(doc, PDFAcroPushButton, page, &r, name.c_str(), false)),
                   "Go");
        break;
      case 4: {
        TPDFAcroObject* c = ControlAt(doc, AppendControl(doc, PDFAcroListBox, page, &r, name.c_str(), false));
        for (const char* item : {"one", "two", "three", "four"}) AppendItem(c, item);
        SetCaption(c, "three");
        break;
      }
      default: {
        TPDFAcroObject* c =
            ControlAt(doc, AppendControl(doc, PDFAcroComboBox, page, &r, name.c_str(), false));
        AppendItem(c, "one");
        SetCaption(c, "one");
        break;
      }
    }
  }
  return doc;
}

void RealiseAndSave(benchmark::State& state, bool linearized) {
  TPDFLib* lib = InitPDFLibrary();
  const auto count = static_cast<uint32_t>(state.range(0));
  uint64_t bytes = 0;
  for (auto _ : state) {
    // Building the form is left out of the timing, so only SaveToBuffer is measured, and it
    // realises the controls and writes the file.
    state.PauseTiming();
    TPDFDoc* doc = MakeForm(lib, count);
    doc->linearized = linearized;
    state.ResumeTiming();
    uint32_t size = 0;
    void* buffer = doc::SaveToBuffer(doc, &size);
    bytes += size;
    state.PauseTiming();
    MemFree(lib, buffer);
    doc::Close(doc);
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
  // The value is iterations × count / 1e6 divided by the time and then inverted, which gives
  // microseconds per control. For example, 10 rounds of 600 controls in 0.3 s give 0.006 / 0.3 =
  // 0.02, inverted to 50.
  state.counters["us_per_control"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * count / 1e6,
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  DonePDFLibrary(&lib);
}

// Realisation alone: the widgets and appearances, without the writer.
void BM_Realise(benchmark::State& state) {
  TPDFLib* lib = InitPDFLibrary();
  const auto count = static_cast<uint32_t>(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    TPDFDoc* doc = MakeForm(lib, count);
    state.ResumeTiming();
    // RealiseAll is the only call timed here, so the writer's cost drops out of this figure.
    RealiseAll(doc);
    state.PauseTiming();
    doc::Close(doc);
    state.ResumeTiming();
  }
  state.counters["us_per_control"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * count / 1e6,
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  DonePDFLibrary(&lib);
}

void BM_RealiseAndSavePlain(benchmark::State& state) { RealiseAndSave(state, false); }
void BM_RealiseAndSaveLinearized(benchmark::State& state) { RealiseAndSave(state, true); }

// Control counts rise fourfold at each step, so a flat us_per_control shows the cost growing
// linearly.
BENCHMARK(BM_Realise)->Arg(600)->Arg(2400)->Arg(9600)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RealiseAndSavePlain)->Arg(600)->Arg(2400)->Arg(9600)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RealiseAndSaveLinearized)->Arg(600)->Arg(2400)->Arg(9600)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

// Linearized saves of documents whose pages are linked to each other
// through document-level chains: an article thread with a bead on every
// page, a radio group with a button on every page, a text field with a
// widget on every page. The work of sorting the objects by who uses them
// must follow what each page holds, and the file must still describe its
// objects as qpdf's linearization checker attributes them, including
// chains that no catalog entry claims.
#include <filesystem>
#include <functional>
#include <string>

#include "cos/cos_build.h"
#include "document/pages.h"
#include "save_fixture.h"
#include "support/counting_alloc.h"
#include "support/doc_file.h"

namespace orvo::test {
namespace {

TCosObj* Name(TPDFDoc* doc, const char* text) {
  return cos::NameNew(doc, false, core::StringToAtom(doc::LibOf(doc), text));
}

void Link(TCosObj* from, const char* key, TCosObj* to) {
  cos::DictAppend(from, core::StringToAtom(doc::LibOf(from->doc), key), to);
}

TCosObj* Form(TPDFDoc* doc, const std::string& ops) {
  TCosObj* form = cos::StreamNew(doc, true, 3);
  PutIn(form, "Subtype", Name(doc, "Form"));
  PutIn(form, "BBox", RectArray(doc, 0, 0, 20, 20));
  core::StreamWrite(form->stm.data, ops.data(), static_cast<uint32_t>(ops.size()));
  return form;
}

TCosObj* Pages(TPDFDoc* doc, int count) {
  for (int i = 0; i < count; ++i) AddPage(doc, 300, 300, 0, "Page " + std::to_string(i + 1));
  doc::LoadPages(doc);
  return doc->root;
}

TCosObj* PageOf(TPDFDoc* doc, int i) { return doc::PageEntry(doc, static_cast<uint32_t>(i))->page; }

// One thread with a bead on each page, linked into a ring by N and V; the
// catalog lists the thread unless `listed` is false.
void Thread(TPDFDoc* doc, int pages, bool listed) {
  Pages(doc, pages);
  TCosObj* thread = cos::DictNew(doc, true, 2);
  std::vector<TCosObj*> beads;
  for (int i = 0; i < pages; ++i) {
    TCosObj* bead = cos::DictNew(doc, true, 5);
    Link(bead, "T", thread);
    Link(bead, "P", PageOf(doc, i));
    PutIn(bead, "R", RectArray(doc, 20, 20, 200, 200));
    TCosObj* list = cos::ArrayNew(doc, false, 1);
    PutIn(PageOf(doc, i), "B", list);
    cos::ArrayAppend(list, bead);
    beads.push_back(bead);
  }
  for (int i = 0; i < pages; ++i) {
    Link(beads[i], "N", beads[(i + 1) % pages]);
    Link(beads[i], "V", beads[(i + pages - 1) % pages]);
  }
  Link(thread, "F", beads[0]);
  PutIn(thread, "I", cos::DictNew(doc, false, 0));
  if (!listed) return;
  TCosObj* threads = cos::ArrayNew(doc, false, 1);
  PutIn(doc->root, "Threads", threads);
  cos::ArrayAppend(threads, thread);
}

// One field of the form with a widget on each page. `widget(i, w)` fills
// widget i.
void FieldOnEveryPage(TPDFDoc* doc, int pages, TCosObj* field,
                      const std::function<void(int, TCosObj*)>& widget) {
  Pages(doc, pages);
  TCosObj* form = cos::DictNew(doc, false, 2);
  PutIn(doc->root, "AcroForm", form);
  TCosObj* fields = cos::ArrayNew(doc, false, 1);
  PutIn(form, "Fields", fields);
  cos::ArrayAppend(fields, field);
  TCosObj* kids = cos::ArrayNew(doc, false, static_cast<uint32_t>(pages));
  PutIn(field, "Kids", kids);
  for (int i = 0; i < pages; ++i) {
    TCosObj* w = cos::DictNew(doc, true, 8);
    PutIn(w, "Type", Name(doc, "Annot"));
    PutIn(w, "Subtype", Name(doc, "Widget"));
    PutIn(w, "Rect", RectArray(doc, 50, 50, 70, 70));
    Link(w, "P", PageOf(doc, i));
    Link(w, "Parent", field);
    widget(i, w);
    cos::ArrayAppend(kids, w);
    TCosObj* annots = cos::ArrayNew(doc, false, 1);
    PutIn(PageOf(doc, i), "Annots", annots);
    cos::ArrayAppend(annots, w);
  }
}

void RadioGroup(TPDFDoc* doc, int pages) {
  TCosObj* field = cos::DictNew(doc, true, 5);
  PutIn(field, "FT", Name(doc, "Btn"));
  PutIn(field, "Ff", cos::IntNew(doc, false, 49152));
  PutIn(field, "T", cos::StringNew(doc, false, "group", 5));
  PutIn(field, "V", Name(doc, "b0"));
  TCosObj* on = Form(doc, "0 0 1 rg 0 0 20 20 re f");
  TCosObj* off = Form(doc, "0 g 0 0 20 20 re S");
  FieldOnEveryPage(doc, pages, field, [&](int i, TCosObj* w) {
    const std::string state = "b" + std::to_string(i);
    PutIn(w, "AS", Name(doc, i == 0 ? state.c_str() : "Off"));
    TCosObj* ap = cos::DictNew(doc, false, 1);
    PutIn(w, "AP", ap);
    TCosObj* states = cos::DictNew(doc, false, 2);
    PutIn(ap, "N", states);
    Link(states, state.c_str(), on);
    Link(states, "Off", off);
  });
}

// A date field shown on every page, each widget with its own appearance.
void DateField(TPDFDoc* doc, int pages) {
  TCosObj* field = cos::DictNew(doc, true, 5);
  PutIn(field, "FT", Name(doc, "Tx"));
  PutIn(field, "T", cos::StringNew(doc, false, "date", 4));
  PutIn(field, "V", cos::StringNew(doc, false, "2024-05-01", 10));
  PutIn(field, "DA", cos::StringNew(doc, false, "/Helv 8 Tf 0 g", 14));
  TCosObj* font = cos::DictNew(doc, true, 3);
  PutIn(font, "Type", Name(doc, "Font"));
  PutIn(font, "Subtype", Name(doc, "Type1"));
  PutIn(font, "BaseFont", Name(doc, "Helvetica"));
  FieldOnEveryPage(doc, pages, field, [&](int, TCosObj* w) {
    TCosObj* face = Form(doc, "BT /Helv 8 Tf 1 6 Td (2024-05-01) Tj ET");
    TCosObj* resources = cos::DictNew(doc, false, 1);
    PutIn(face, "Resources", resources);
    TCosObj* fonts = cos::DictNew(doc, false, 1);
    PutIn(resources, "Font", fonts);
    Link(fonts, "Helv", font);
    TCosObj* ap = cos::DictNew(doc, false, 1);
    PutIn(w, "AP", ap);
    Link(ap, "N", face);
  });
}

// Outlines shown on opening whose first item's action a widget on the
// last page uses too: the action belongs to the outlines, which open with
// the first page, so the last page names it among the objects it needs
// from there, though only the form's widget leads to it.
void OutlineActionOnAWidget(TPDFDoc* doc, int pages) {
  TCosObj* action = cos::DictNew(doc, true, 2);
  PutIn(action, "S", Name(doc, "URI"));
  PutIn(action, "URI", cos::StringNew(doc, false, "https://example.org/", 20));
  TCosObj* field = cos::DictNew(doc, true, 3);
  PutIn(field, "FT", Name(doc, "Btn"));
  PutIn(field, "Ff", cos::IntNew(doc, false, 65536));
  PutIn(field, "T", cos::StringNew(doc, false, "go", 2));
  FieldOnEveryPage(doc, pages, field, [&](int i, TCosObj* w) {
    if (i == pages - 1) Link(w, "A", action);
  });
  TCosObj* outlines = cos::DictNew(doc, true, 3);
  TCosObj* item = cos::DictNew(doc, true, 4);
  PutIn(item, "Title", cos::StringNew(doc, false, "Go", 2));
  Link(item, "Parent", outlines);
  Link(item, "A", action);
  Link(outlines, "First", item);
  Link(outlines, "Last", item);
  PutIn(outlines, "Count", cos::IntNew(doc, false, 1));
  Link(doc->root, "Outlines", outlines);
  PutIn(doc->root, "PageMode", Name(doc, "UseOutlines"));
}

struct ChainCase {
  const char* name;
  std::function<void(TPDFDoc*, int)> fill;
  // The work per page stays the same at any page count. A chain no
  // catalog entry claims is shared by every page it links, and each page's
  // hints name all of it, so its cost grows with the chain by nature.
  bool flat;
};

void PrintTo(const ChainCase& c, std::ostream* os) { *os << c.name; }

struct SaveWork {
  uint64_t steps;  // values the partition's walks took up
  int64_t peak;    // most memory held during the save, above what was held before
  std::string bytes;
};

SaveWork SaveCounted(const ChainCase& c, int pages) {
  CountingLib lib;
  TPDFDoc* doc = doc::Create(lib);
  SaveWork w{};
  EXPECT_EQ(CodeOf([&] { c.fill(doc, pages); }), 0u);
  const int64_t live = Stats().liveBytes;
  Stats().peakBytes = live;
  EXPECT_EQ(CodeOf([&] { w.bytes = SaveBytes(doc); }), 0u);
  w.peak = Stats().peakBytes - live;
  w.steps = doc->linearizedWalkSteps;
  doc::Close(doc);
  EXPECT_EQ(lib.Done(), 0);
  return w;
}

class LinearizedChains : public ::testing::TestWithParam<ChainCase> {};

TEST_P(LinearizedChains, CostWhatEachPageHoldsAndPassTheChecker) {
  ASSERT_NO_FATAL_FAILURE(RequireCheckTools());
  const ChainCase& c = GetParam();
  constexpr int kPages = 50;
  SaveWork largest{};
  double firstSteps = 0, firstPeak = 0;
  for (int pages : {kPages, 2 * kPages, 4 * kPages}) {
    SCOPED_TRACE(pages);
    SaveWork w = SaveCounted(c, pages);
    const double steps = static_cast<double>(w.steps) / pages;
    const double peak = static_cast<double>(w.peak) / pages;
    if (pages == kPages) {
      firstSteps = steps;
      firstPeak = peak;
    } else if (c.flat) {
      EXPECT_LE(steps, 1.5 * firstSteps) << "walk steps per page";
      EXPECT_LE(peak, 1.5 * firstPeak) << "peak bytes per page";
    }
    largest = std::move(w);
  }
  const std::string dir = MakeScratchDir("linearized-chains");
  const std::string path = dir + "/" + c.name + ".pdf";
  WriteFileBytes(path, largest.bytes);
  ExpectLinearized(path);
  ExpectValidPdf(path);
  EXPECT_EQ(ReaderComplaints(path), "");
  if (!::testing::Test::HasFailure()) std::filesystem::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(
    Documents, LinearizedChains,
    ::testing::Values(ChainCase{"thread", [](TPDFDoc* d, int n) { Thread(d, n, true); }, true},
                      ChainCase{"radio_group", RadioGroup, true}, ChainCase{"date_field", DateField, true},
                      ChainCase{"outline_action_on_a_widget", OutlineActionOnAWidget, true},
                      ChainCase{"unlisted_thread", [](TPDFDoc* d, int n) { Thread(d, n, false); }, false}),
    [](const auto& info) { return std::string(info.param.name); });

// The lists of what the opening leads to among the outlines are built
// only for a document like this one.
TEST(LinearizedChainsMemory, SavesFailCleanlyAtEveryAllocation) {
  SweepAllocationFailures([](TPDFLib* lib) {
    TPDFDoc* doc = doc::Create(lib);
    ScopedClose closer{doc};
    OutlineActionOnAWidget(doc, 3);
    uint32_t size = 0;
    MemFree(lib, doc::SaveToBuffer(doc, &size));
  });
}

}  // namespace
}  // namespace orvo::test

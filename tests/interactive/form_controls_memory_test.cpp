// Every allocation failing in turn while controls are added and written:
// each run fails with 0x00002 or succeeds, leaks nothing, and a save that
// failed leaves no half-written control behind, so the next save writes
// every control exactly once.
#include <gtest/gtest.h>

#include "core/atoms.h"
#include "core/error.h"
#include "document/pages.h"
#include "document/save.h"
#include "interactive/control_realise.h"
#include "interactive/form_controls.h"
#include "resources/font_fixture.h"
#include "resources/standard_fonts.h"
#include "resources/truetype_fonts.h"
#include "support/counting_alloc.h"
#include "support/doc_file.h"

namespace orvo::test {
namespace {

using namespace interactive;

// Controls and their widgets found through the catalog and the pages.
struct Written {
  uint32_t fields = 0, kids = 0, annots = 0;
};

Written Count(TPDFDoc* doc) {
  TPDFLib* lib = doc::LibOf(doc);
  auto key = [&](const char* k) { return core::StringToAtom(lib, k); };
  Written w;
  TCosObj* form = cos::DictValueByName(doc->root, key("AcroForm"));
  TCosObj* fields = cos::DictValueByName(form, key("Fields"));
  w.fields = cos::ArrayCount(fields);
  for (uint32_t i = 0; i < w.fields; ++i) {
    TCosObj* kids = cos::DictValueByName(cos::ArrayItem(fields, i), key("Kids"));
    if (kids->type == CosTypeArray) w.kids += cos::ArrayCount(kids);
  }
  for (uint32_t p = 0; p < doc::PageCount(doc); ++p) {
    TCosObj* annots = cos::DictValueByName(doc::PageEntry(doc, p)->page, key("Annots"));
    if (annots->type == CosTypeArray) w.annots += cos::ArrayCount(annots);
  }
  return w;
}

// With `retry`, a save that fails is made again, which must then write
// every control exactly once.
void BuildAndSave(TPDFLib* lib, bool linearized, bool retry) {
  TPDFDoc* doc = doc::Create(lib);
  ScopedClose closer{doc};
  doc::AppendPage(doc, 612, 792);
  doc::AppendPage(doc, 612, 792);
  doc->linearized = linearized;
  const TPDFRect r{20, 20, 120, 60};
  const uint32_t edit = AppendControl(doc, PDFAcroEditBox, 0, &r, "edit", false);
  SetCaption(ControlAt(doc, edit), "typed");
  SetFont(ControlAt(doc, edit), res::AppendTrueTypeFromFile(doc, kDejaVuSans), 10,
          &ControlAt(doc, edit)->textColor);
  const uint32_t button = AppendControl(doc, PDFAcroPushButton, 1, &r, "push", false);
  SetCaption(ControlAt(doc, button), "Go");
  AppendControl(doc, PDFAcroCheckBox, 0, &r, "check", true);
  AppendRadioButton(doc, 0, &r, "A", "group", true);
  AppendRadioButton(doc, 1, &r, "B", "group", false);
  for (TPDFAcroObjectKind kind : {PDFAcroListBox, PDFAcroComboBox}) {
    TPDFAcroObject* c = ControlAt(doc, AppendControl(doc, kind, 1, &r, "choice", false));
    AppendItem(c, "one");
    AppendItem(c, "two");
    SetCaption(c, "two");
  }
  AppendControl(doc, PDFAcroSignatureBox, 0, &r, "sig", false);
  AddAction(doc, AppendControl(doc, PDFAcroEditBox, 1, &r, "acted", false), cos::DictNew(doc, true, 0), 0);
  // Fields: edit, check, the group, two choices, the signature, acted;
  // the push button is on its page only.
  const Written expected{7, 2, 9};
  uint32_t size = 0;
  void* bytes = nullptr;
  try {
    bytes = doc::SaveToBuffer(doc, &size);
  } catch (const EngineError& e) {
    if (e.code != err::kNotEnoughMemory || !retry) throw;
    bytes = doc::SaveToBuffer(doc, &size);
  }
  MemFree(lib, bytes);
  const Written w = Count(doc);
  EXPECT_EQ(w.fields, expected.fields);
  EXPECT_EQ(w.kids, expected.kids);
  EXPECT_EQ(w.annots, expected.annots);
  for (uint32_t i = 0; i < ControlCount(doc); ++i) EXPECT_TRUE(ControlAt(doc, i)->realised) << i;
}

// The linearized writer is the default; a document whose linearized save
// failed is not saved again here. Each share of each sweep is a case.
struct SweptSave {
  const char* name;
  bool linearized, retry;
};

void PrintTo(const SweptSave& s, std::ostream* os) { *os << s.name; }

class FormControlsMemory : public ::testing::TestWithParam<std::tuple<SweptSave, int>> {};

TEST_P(FormControlsMemory, EveryAllocationFailureWhileAddingAndWritingIsClean) {
  const auto& [s, share] = GetParam();
  EXPECT_GT(SweepAllocationFailures([&](TPDFLib* lib) { BuildAndSave(lib, s.linearized, s.retry); }, share,
                                    kSweepParts),
            1000);
}

std::string SweptSaveName(const ::testing::TestParamInfo<std::tuple<SweptSave, int>>& info) {
  return std::string(std::get<0>(info.param).name) + "_" + std::to_string(std::get<1>(info.param));
}

INSTANTIATE_TEST_SUITE_P(Saves, FormControlsMemory,
                         ::testing::Combine(::testing::Values(SweptSave{"linearized", true, false},
                                                              SweptSave{"plain_saved_again", false, true}),
                                            ::testing::Range(0, kSweepParts)),
                         SweptSaveName);

}  // namespace
}  // namespace orvo::test

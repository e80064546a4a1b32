// Values of fields whose widgets are kids with states of their own, as
// other producers write them: check boxes of one name made as widgets of
// one field, each with its own on state, and a combo box that keeps its
// choice in I beside V. Readers show a check box widget on when its state
// is the field's V, and some draw a combo box anew from I.
#include <string>
#include <vector>

#include "core/atoms.h"
#include "cos/cos_object.h"
#include "field_fixture.h"
#include "interactive/field_list.h"
#include "support/doc_file.h"

namespace orvo::test {
namespace {

const ScriptFixtures& Groups() {
  static const ScriptFixtures made = MakePythonForms("group_forms_v1", "make_groups.py");
  return made;
}

// Entries of groups.pdf. The check boxes' widgets are 20 points square,
// 40 points apart from x = 20; their rows are 40, 80 and 120 points from
// the top of the 400-point page.
enum GroupIndex : uint32_t {
  kGroup,         // on states Option1 Option2 Option3 Option3, all off, no V
  kGroupChecked,  // the same with V Option3 and both Option3 widgets on
  kShared,        // two widgets that share the on state Yes, V Off
  kCombo,         // options one to five, V five, I [4]
};

class GroupValueTest : public FieldTest {
 protected:
  void SetUp() override { Open(); }
  void Open() {
    ASSERT_TRUE(Groups().error.empty()) << Groups().error;
    PDFDocClose(doc);
    doc = PDFDocLoadFromFile(lib, Groups().Path("groups.pdf").c_str());
    ASSERT_NE(doc, nullptr);
  }
  std::string NameOf(TCosObj* dict, const char* key) {
    TCosObj* o = cos::DictValueByName(dict, core::StringToAtom(lib, key));
    return o->type == CosTypeName ? core::AtomToString(lib, o->atom) : "-";
  }
  // V, then the AS of each widget kid: "Option2 Off Option2 Off Off".
  std::string States(uint32_t index) {
    TCosObj* field = PDFAcroGetObjByIndex(doc, index);
    std::string s = NameOf(field, "V");
    TCosObj* kids = cos::DictValueByName(field, core::StringToAtom(lib, "Kids"));
    for (uint32_t i = 0; i < kids->arr.count; ++i) s += " " + NameOf(cos::ArrayItem(kids, i), "AS");
    return s;
  }
};

TEST_F(GroupValueTest, CheckBoxOverWidgetsWithStatesOfTheirOwnReadsAndSetsAsReadersShowIt) {
  EXPECT_EQ(Value(kGroup), "Off");
  EXPECT_EQ(Value(kGroupChecked), "Option3");  // V, the field having no AS of its own
  EXPECT_EQ(Value(kShared), "Off");
  const struct {
    GroupIndex index;
    const char* value;
    const char* states;  // after the set; as they were when it raises
    const char* read;
    bool raises;
  } cases[] = {
      {kGroup, "Option2", "Option2 Off Option2 Off Off", "Option2", false},
      {kGroup, "Option3", "Option3 Off Off Option3 Option3", "Option3", false},
      {kGroupChecked, "Option1", "Option1 Option1 Off Off Off", "Option1", false},
      {kGroupChecked, "Off", "Off Off Off Off Off", "Off", false},
      // The widgets differ in their on states: any other value names none.
      {kGroup, "Yes", "- Off Off Off Off", "Off", true},
      {kGroupChecked, "On", "Option3 Off Off Option3 Option3", "Option3", true},
      // Widgets that share one on state take it for any value but Off.
      {kShared, "Yes", "Yes Yes Yes", "Yes", false},
      {kShared, "On", "Yes Yes Yes", "Yes", false},
      {kShared, "Off", "Off Off Off", "Off", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    Open();
    // Off is set on a field turned on first, so that it turns off what is on.
    if (c.index == kShared && std::string(c.value) == "Off") PDFAcroSetValueByIndex(doc, kShared, "Yes");
    PDFAcroSetValueByIndex(doc, c.index, c.value);
    EXPECT_EQ(errors.Take(), c.raises ? std::vector<TPDFErrorCode>{0x40014} : std::vector<TPDFErrorCode>{});
    EXPECT_EQ(States(c.index), c.states);
    EXPECT_EQ(Value(c.index), c.read);
  }
}

TEST_F(GroupValueTest, ComboBoxSelectsTheOptionOfItsValueInI) {
  const struct {
    const char* value;
    const char* selection;  // I after the set; "-" when removed
  } cases[] = {
      {"two", "[1]"}, {"one", "[0]"}, {"six", "-"},  // no option: no index would be right
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    Open();
    PDFAcroSetValueByIndex(doc, kCombo, c.value);
    TCosObj* i = cos::DictValueByName(PDFAcroGetObjByIndex(doc, kCombo), core::StringToAtom(lib, "I"));
    const std::string seen = i->type != CosTypeArray ? "-"
                             : i->arr.count == 1 ? "[" + std::to_string(cos::ArrayItem(i, 0)->intValue) + "]"
                                                 : "?";
    EXPECT_EQ(seen, c.selection);
    EXPECT_EQ(Value(kCombo), c.value);
    EXPECT_TRUE(errors.Take().empty());
  }
}

// Per field: V, I (or -) and each widget kid's AS, as pikepdf reads them.
constexpr char kStates[] = R"(
import sys, pikepdf
with pikepdf.open(sys.argv[1]) as pdf:
    for f in pdf.Root.AcroForm.Fields:
        i = f.get("/I")
        kids = [str(k.get("/AS")) for k in f.get("/Kids", [])]
        print(str(f.T), str(f.get("/V")), "-" if i is None else [int(x) for x in i], *kids)
)";

TEST_F(GroupValueTest, SavedFormShowsExactlyTheBoxesAskedForInPopplerAndMupdf) {
  for (const char* tool : {"qpdf", "pdftoppm", "mutool"}) ORVO_REQUIRE_TOOL(tool);
  PDFAcroSetValueByIndex(doc, kGroup, "Option2");
  PDFAcroSetValueByIndex(doc, kGroupChecked, "Option1");
  PDFAcroSetValueByIndex(doc, kShared, "Yes");
  PDFAcroSetValueByIndex(doc, kCombo, "two");
  TempDir dir;
  const std::string path = dir.File("filled.pdf");
  ASSERT_NO_FATAL_FAILURE(SaveChecked(path));
  EXPECT_EQ(PythonOverFiles(kStates, {path}),
            "CheckboxGroup /Option2 - /Off /Option2 /Off /Off\n"
            "CheckboxGroupChecked /Option1 - /Option1 /Off /Off /Off\n"
            "Shared /Yes - /Yes /Yes\n"
            "Combo two [1]\n");
  // Each box is drawn filled (400 dark pixels at 72 dpi) or empty.
  const struct {
    int top;
    std::vector<bool> on;
  } rows[] = {
      {40, {false, true, false, false}},
      {80, {true, false, false, false}},
      {120, {true, true}},
  };
  for (bool poppler : {true, false}) {
    const GrayPage page = RenderGray(path, poppler);
    for (const auto& row : rows) {
      for (size_t i = 0; i < row.on.size(); ++i) {
        SCOPED_TRACE(std::string(poppler ? "poppler" : "mupdf") + " row " + std::to_string(row.top) +
                     " box " + std::to_string(i));
        EXPECT_EQ(page.Dark(20 + 40 * static_cast<int>(i), row.top, 20, 20), row.on[i] ? 400 : 0);
      }
    }
  }
}

TEST(GroupSweep, SettingStatesAndSelectionsFailsCleanlyAtEveryAllocation) {
  ASSERT_TRUE(Groups().error.empty()) << Groups().error;
  const Bytes file = ReadFileBytes(Groups().Path("groups.pdf"));
  EXPECT_GT(SweepLoadChangeSave(file,
                                [](TPDFDoc* doc) {
                                  using namespace interactive;
                                  FieldSetValue(doc, kGroup, "Option2");
                                  FieldSetValue(doc, kShared, "On");
                                  FieldSetValue(doc, kCombo, "two");
                                  EXPECT_EQ(FieldIndexByName(doc, "Combo", false),
                                            static_cast<int32_t>(kCombo));
                                }),
            0);
}

}  // namespace
}  // namespace orvo::test

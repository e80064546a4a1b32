// Values given to choice fields whose options other producers wrote in
// UTF-16BE or as [export display] pairs: a value that names an option is
// stored as that option's own bytes, so that readers matching V against
// Opt byte for byte (poppler among them) find the choice and draw it.
#include <string>

#include "core/atoms.h"
#include "cos/cos_object.h"
#include "field_fixture.h"

namespace orvo::test {
namespace {

const ScriptFixtures& Choices() {
  static const ScriptFixtures made = MakePythonForms("choice_forms_v1", "make_choices.py");
  return made;
}

// Entries of choices.pdf.
enum ChoiceIndex : uint32_t { kList, kCombo };

class ChoiceValueTest : public FieldTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(Choices().error.empty()) << Choices().error;
    doc = PDFDocLoadFromFile(lib, Choices().Path("choices.pdf").c_str());
    ASSERT_NE(doc, nullptr);
  }
  TCosObj* Key(uint32_t index, const char* key) {
    return cos::DictValueByName(PDFAcroGetObjByIndex(doc, index), core::StringToAtom(lib, key));
  }
  std::string Bytes(uint32_t index, const char* key) {
    TCosObj* o = Key(index, key);
    if (o->type != CosTypeString) return "<not a string>";
    return std::string(reinterpret_cast<const char*>(o->str.bytes), o->str.length);
  }
  int Selected(uint32_t index) {
    TCosObj* i = Key(index, "I");
    return i->type == CosTypeArray && i->arr.count == 1 ? cos::ArrayItem(i, 0)->intValue : -1;
  }
};

TEST_F(ChoiceValueTest, AValueNamingAnOptionIsStoredAsThatOptionsBytes) {
  const struct {
    ChoiceIndex index;
    const char* value;
    std::string stored;
    int selected;  // the list box's I; -1 for the combo box
    int options;   // after the value is set
  } cases[] = {
      {kList, "Woman", Utf16("Woman"), 1, 4},    // a UTF-16 option
      {kList, "Child", "Child", 2, 4},           // a PDFDocEncoding one
      {kList, "Caf\xE9", Utf16("e4"), 3, 4},     // a pair's display text: its export value
      {kList, "e4", Utf16("e4"), 3, 4},          // the pair's export value
      {kList, "Nobody", "Nobody", 4, 5},         // none: added as given
      {kCombo, "Man", Utf16("m"), -1, 6},        // display text of a UTF-16 pair
      {kCombo, "Woman", "w", -1, 6},             // of a PDFDocEncoding pair
      {kCombo, "Child", Utf16("Child"), -1, 6},  // a plain UTF-16 option
      {kCombo, "Caf\xE9", "Caf\xE9", -1, 6},     // a plain PDFDocEncoding one
      {kCombo, "y", "y", -1, 6},                 // an export value before a display text
      {kCombo, "Other", "Other", -1, 6},         // none: stored as given
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    PDFAcroSetValueByIndex(doc, c.index, c.value);
    EXPECT_EQ(Bytes(c.index, "V"), c.stored);
    EXPECT_EQ(Value(c.index), c.stored);
    if (c.index == kList) {
      EXPECT_EQ(Selected(c.index), c.selected);
    }
    EXPECT_EQ(PDFAcroGetOptionCountByIndex(doc, c.index), c.options);
  }
  EXPECT_TRUE(errors.Take().empty());
}

// Each choice field: whether V equals the bytes of the option the check
// names (an option's first element when it is a pair).
constexpr char kMatches[] = R"(
import sys, pikepdf
with pikepdf.open(sys.argv[1]) as pdf:
    for f in pdf.Root.AcroForm.Fields:
        opt = f.Opt[int(sys.argv[2] if str(f.T) == "list" else sys.argv[3])]
        export = opt[0] if isinstance(opt, pikepdf.Array) else opt
        print(str(f.T), f.V.unparse() == export.unparse())
)";

TEST_F(ChoiceValueTest, FilledChoicesMatchTheirOptionsInPikepdfAndAreDrawn) {
  for (const char* tool : {"qpdf", "pdftoppm", "mutool"}) ORVO_REQUIRE_TOOL(tool);
  PDFAcroSetValueByIndex(doc, kList, "Woman");
  PDFAcroSetValueByIndex(doc, kCombo, "Woman");
  TempDir dir;
  const std::string path = dir.File("filled.pdf");
  CommandResult check;
  ASSERT_NO_FATAL_FAILURE(SaveChecked(path, &check));
  EXPECT_EQ(check.output.find("WARNING"), std::string::npos) << check.output;
  const std::string seen = PythonOverFiles(kMatches, {path, "1", "1"});
  EXPECT_EQ(seen, "list True\ncombo True\n");
  // The combo box (page box 20 220 360 30) was empty; poppler draws the
  // chosen option's display text "Woman" there (and nothing at all for a V
  // that no option has byte for byte), mutool draws V itself ("w").
  EXPECT_EQ(DarkPixels(Choices().Path("choices.pdf"), true, 20, 220, 360, 30), 0);
  EXPECT_GT(DarkPixels(path, true, 20, 220, 360, 30), 100);
  EXPECT_GT(DarkPixels(path, false, 20, 220, 360, 30), 10);
}

}  // namespace
}  // namespace orvo::test

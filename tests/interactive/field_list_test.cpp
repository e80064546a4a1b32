// The field list of forms pikepdf wrote: full names, inherited types and
// flags, values, options, lookups by name, renames and the errors of each.
#include <cstring>

#include "core/atoms.h"
#include "cos/cos_object.h"
#include "document/document.h"
#include "field_fixture.h"

namespace orvo::test {
namespace {

struct Listed {
  FormIndex index;
  const char* name;
  TPDFAcroFieldType type;
  int flags;
  const char* value;
};

TEST_F(FieldTest, ListsTheTerminalFieldsWithInheritedTypeAndFlags) {
  Load("form.pdf");
  ASSERT_EQ(PDFAcroGetCount(doc), static_cast<int>(kFormCount));
  const Listed expected[] = {
      {kPersonName, "person.name", PDFAcroFieldText, 2, "Alice"},
      {kPersonAgree, "person.agree", PDFAcroFieldCheckBox, 2, "Off"},
      // A UTF-16 partial name under a single-byte parent, in WinAnsi.
      {kPersonAccent, "person.caf\xE9\x96x", PDFAcroFieldText, 2, "<null>"},
      {kColor, "color", PDFAcroFieldRadioButton, 49152, "Green"},
      {kSingle, "single", PDFAcroFieldRadioButton, 32768, "Off"},
      {kWide,
       "u:\xC3\x9C"
       "ber",
       PDFAcroFieldText, 0, "wide"},
      {kPick, "pick", PDFAcroFieldListBox, 0, "two"},
      {kCombo, "combo", PDFAcroFieldComboBox, 0x20000, "b"},  // the default value
      {kPush, "push", PDFAcroFieldPushButton, 0x10000, "<null>"},
      {kSig, "sig", PDFAcroFieldSignature, 0, "<null>"},
      // The type comes from the parent, the parent's value does not.
      {kInheritedKid, "inh.k", PDFAcroFieldText, 0, "<null>"},
      {kMapped, "mapped", PDFAcroFieldText, 0, "<null>"},
      {kBlank, "blank", PDFAcroFieldText, 0, "<null>"},
      {kBare, "bare", PDFAcroFieldCheckBox, 0, "Off"},
      {kBadOption, "badopt", PDFAcroFieldListBox, 0, "<null>"},
  };
  for (const Listed& e : expected) {
    SCOPED_TRACE(e.name);
    EXPECT_EQ(Name(e.index), e.name);
    EXPECT_EQ(PDFAcroGetTypeByIndex(doc, e.index), e.type);
    EXPECT_EQ(PDFAcroGetFlagsByIndex(doc, e.index), e.flags);
    EXPECT_EQ(Value(e.index), e.value);
  }
  // The entry's object is the terminal field dictionary itself.
  TCosObj* name = PDFAcroGetObjByIndex(doc, kPersonName);
  ASSERT_NE(name, nullptr);
  TCosObj* t = cos::DictValueByName(name, core::StringToAtom(lib, "T"));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(t->str.bytes), t->str.length), "name");
  EXPECT_TRUE(errors.Take().empty());
}

TEST_F(FieldTest, FindsFieldsByFullNameThenMappingName) {
  Load("form.pdf");
  const struct {
    const char* name;
    bool unicode;
    int index;
  } cases[] = {
      {"person.name", false, kPersonName},
      {"person.caf\xE9\x96x", false, kPersonAccent},
      {"\xDC"
       "ber",
       false, -1},  // a wide name matches only when asked for
      {"\xDC"
       "ber",
       true, kWide},
      {"Mapping", false, kMapped},
      {"person", false, -1},  // not terminal
      {"person.nam", false, -1},
      {"", false, -1},
  };
  for (const auto& c : cases) EXPECT_EQ(Index(c.name, c.unicode), c.index) << c.name;
}

TEST_F(FieldTest, OptionsOfRadioGroupsAndChoiceFields) {
  Load("form.pdf");
  EXPECT_EQ(PDFAcroGetOptionCountByIndex(doc, kColor), 3);
  EXPECT_EQ(Option(kColor, 0), "Red");
  EXPECT_EQ(Option(kColor, 1), "Green");
  EXPECT_EQ(Option(kColor, 2), "Blue");
  EXPECT_EQ(Option(kColor, 3), "<null>");
  EXPECT_EQ(PDFAcroGetOptionCountByIndex(doc, kSingle), 1);
  EXPECT_EQ(Option(kSingle, 0), "Only");
  EXPECT_EQ(Option(kSingle, 1), "<null>");
  EXPECT_EQ(PDFAcroGetOptionCountByIndex(doc, kPick), 3);
  EXPECT_EQ(Option(kPick, 0), "one");
  EXPECT_EQ(Option(kPick, 2), "x3");  // the export value of a pair
  EXPECT_EQ(PDFAcroGetOptionCountByIndex(doc, kCombo), 2);
  EXPECT_EQ(PDFAcroGetOptionCountByIndex(doc, kPersonName), 0);
  EXPECT_EQ(Option(kPersonName, 0), "<null>");
  EXPECT_TRUE(errors.Take().empty());
  EXPECT_EQ(Option(kPick, 3), "<null>");
  EXPECT_EQ(errors.Take(), std::vector<TPDFErrorCode>{0x00007});
  EXPECT_EQ(Option(kBadOption, 0), "<null>");
  EXPECT_EQ(errors.Take(), std::vector<TPDFErrorCode>{0x10002});
  EXPECT_EQ(Option(kBadOption, 1), "z");
}

TEST_F(FieldTest, IndexPastTheEndRaisesOutOfBoundFromEveryGetter) {
  Load("form.pdf");
  bool unicode = true;
  int length = 7;
  EXPECT_EQ(PDFAcroGetNameByIndex(doc, kFormCount, &unicode, &length), nullptr);
  EXPECT_TRUE(unicode);
  EXPECT_EQ(length, 7);
  EXPECT_EQ(PDFAcroGetValueByIndex(doc, kFormCount, &length), nullptr);
  EXPECT_EQ(PDFAcroGetTypeByIndex(doc, kFormCount), PDFAcroFieldUnknown);
  EXPECT_EQ(PDFAcroGetObjByIndex(doc, kFormCount), nullptr);
  EXPECT_EQ(PDFAcroGetFlagsByIndex(doc, kFormCount), 0);
  EXPECT_EQ(PDFAcroGetOptionCountByIndex(doc, UINT32_MAX), 0);
  EXPECT_EQ(PDFAcroGetOptionValueByIndex(doc, kFormCount, 0, &length), nullptr);
  PDFAcroSetValueByIndex(doc, kFormCount, "x");
  EXPECT_EQ(errors.Take(), std::vector<TPDFErrorCode>(8, 0x00007));
}

std::string StringOf(TCosObj* o) {
  if (o->type == CosTypeString) return std::string(reinterpret_cast<char*>(o->str.bytes), o->str.length);
  if (o->type == CosTypeName) return std::string(1, '/').append(core::AtomToString(cos::LibOf(o), o->atom));
  if (o->type == CosTypeInteger) return std::to_string(o->intValue);
  if (o->type == CosTypeArray) {
    std::string s = "[";
    for (uint32_t i = 0; i < o->arr.count; ++i) {
      if (i != 0) s += ' ';
      s += StringOf(cos::ArrayItem(o, i));
    }
    return s + "]";
  }
  return o->type == CosTypeNull ? "null" : "?";
}

class FieldSetTest : public FieldTest {
 protected:
  void SetUp() override { Load("form.pdf"); }
  std::string Key(uint32_t index, const char* key) { return KeyOf(PDFAcroGetObjByIndex(doc, index), key); }
  std::string KeyOf(TCosObj* dict, const char* key) {
    return StringOf(cos::DictValueByName(dict, core::StringToAtom(lib, key)));
  }
  TCosObj* Kid(uint32_t index, uint32_t kid) {
    return cos::ArrayItem(
        cos::DictValueByName(PDFAcroGetObjByIndex(doc, index), core::StringToAtom(lib, "Kids")), kid);
  }
};

TEST_F(FieldSetTest, CheckBoxTurnsOnToItsAppearanceStateAndOff) {
  PDFAcroSetValueByIndex(doc, kPersonAgree, "Yes");  // any text but Off means on
  EXPECT_EQ(Key(kPersonAgree, "V"), "/On");
  EXPECT_EQ(Key(kPersonAgree, "AS"), "/On");
  EXPECT_EQ(Value(kPersonAgree), "On");
  EXPECT_EQ(doc->dropXfa, 1);
  EXPECT_EQ(doc->appendRedrawScript, 0);
  // Already on: nothing changes, whatever the text.
  cos::DictRemoveKey(PDFAcroGetObjByIndex(doc, kPersonAgree), core::StringToAtom(lib, "V"));
  PDFAcroSetValueByIndex(doc, kPersonAgree, "Yes");
  EXPECT_EQ(Key(kPersonAgree, "V"), "null");
  PDFAcroSetValueByIndex(doc, kPersonAgree, "Off");
  EXPECT_EQ(Key(kPersonAgree, "V"), "/Off");
  EXPECT_EQ(Key(kPersonAgree, "AS"), "/Off");
  EXPECT_EQ(Value(kPersonAgree), "Off");
  EXPECT_TRUE(errors.Take().empty());
  // Without appearances there is no on state.
  PDFAcroSetValueByIndex(doc, kBare, "Yes");
  EXPECT_EQ(errors.Take(), std::vector<TPDFErrorCode>{0x40014});
  EXPECT_EQ(Key(kBare, "AS"), "/Off");
  EXPECT_EQ(Key(kBare, "V"), "null");
}

TEST_F(FieldSetTest, RadioGroupSwitchesItsWidgets) {
  PDFAcroSetValueByIndex(doc, kColor, "Blue");
  EXPECT_EQ(Key(kColor, "V"), "/Blue");
  EXPECT_EQ(KeyOf(Kid(kColor, 0), "AS"), "/Off");
  EXPECT_EQ(KeyOf(Kid(kColor, 1), "AS"), "/Off");
  EXPECT_EQ(KeyOf(Kid(kColor, 2), "AS"), "/Blue");
  EXPECT_EQ(Value(kColor), "Blue");
  // A state no widget has changes nothing.
  PDFAcroSetValueByIndex(doc, kColor, "Purple");
  EXPECT_EQ(errors.Take(), std::vector<TPDFErrorCode>{0x40014});
  EXPECT_EQ(Key(kColor, "V"), "/Blue");
  EXPECT_EQ(KeyOf(Kid(kColor, 2), "AS"), "/Blue");
  PDFAcroSetValueByIndex(doc, kColor, "Off");
  EXPECT_EQ(Key(kColor, "V"), "/Off");
  for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(KeyOf(Kid(kColor, i), "AS"), "/Off");
  EXPECT_EQ(Value(kColor), "Off");
  // A radio button that is its own widget.
  PDFAcroSetValueByIndex(doc, kSingle, "Only");
  EXPECT_EQ(Key(kSingle, "V"), "/Only");
  EXPECT_EQ(Key(kSingle, "AS"), "/Only");
  EXPECT_EQ(Value(kSingle), "Only");
  EXPECT_TRUE(errors.Take().empty());
  EXPECT_EQ(doc->appendRedrawScript, 0);
}

TEST_F(FieldSetTest, TextAndChoiceValuesDropTheAppearance) {
  PDFAcroSetValueByIndex(doc, kPersonName, "Bob");
  EXPECT_EQ(Key(kPersonName, "V"), "Bob");
  EXPECT_EQ(Key(kPersonName, "AP"), "null");
  EXPECT_EQ(Value(kPersonName), "Bob");
  EXPECT_EQ(doc->dropXfa, 1);
  EXPECT_EQ(doc->appendRedrawScript, 1);
  // A list box selects the option of that text...
  PDFAcroSetValueByIndex(doc, kPick, "x3");
  EXPECT_EQ(Key(kPick, "I"), "[2]");
  EXPECT_EQ(Key(kPick, "TI"), "null");
  // ...and adds the value as an option when none has it.
  PDFAcroSetValueByIndex(doc, kPick, "four");
  EXPECT_EQ(Key(kPick, "Opt"), "[one two [x3 three] four]");
  EXPECT_EQ(Key(kPick, "I"), "[3]");
  EXPECT_EQ(Key(kPick, "TI"), "3");
  EXPECT_EQ(Value(kPick), "four");
  // A combo box keeps its options.
  PDFAcroSetValueByIndex(doc, kCombo, "zzz");
  EXPECT_EQ(Key(kCombo, "V"), "zzz");
  EXPECT_EQ(Key(kCombo, "Opt"), "[a b]");
  EXPECT_EQ(Value(kCombo), "zzz");
  EXPECT_TRUE(errors.Take().empty());
  for (uint32_t index : {kPush, kSig}) {
    PDFAcroSetValueByIndex(doc, index, "x");
    EXPECT_EQ(errors.Take(), std::vector<TPDFErrorCode>{0x40011}) << index;
  }
}

TEST_F(FieldSetTest, RenameChangesTheLastComponentAndRebuilds) {
  EXPECT_EQ(PDFAcroChangeNameByName(doc, "person.name", "first"), 1);
  EXPECT_EQ(Name(kPersonName), "person.first");
  EXPECT_EQ(Index("person.name"), -1);
  EXPECT_EQ(Index("person.first"), kPersonName);
  // By mapping name.
  EXPECT_EQ(PDFAcroChangeNameByName(doc, "Mapping", "m2"), 1);
  EXPECT_EQ(Name(kMapped), "m2");
  // A wide full name never matches.
  EXPECT_EQ(PDFAcroChangeNameByName(doc,
                                    "\xDC"
                                    "ber",
                                    "x"),
            0);
  EXPECT_EQ(PDFAcroChangeNameByName(doc, "nothing", "x"), 0);
  EXPECT_EQ(PDFAcroGetCount(doc), static_cast<int>(kFormCount));
  EXPECT_TRUE(errors.Take().empty());
}

TEST(FieldListEmpty, FormsWithoutFieldsHaveNone) {
  Errors errors;
  CountingLib lib(Errors::Record, &errors);
  TPDFDoc* fresh = PDFDocCreate(lib);
  EXPECT_EQ(PDFAcroGetCount(fresh), 0);
  EXPECT_EQ(PDFAcroGetIndexByName(fresh, "a", 0), -1);
  // An AcroForm with Fields that is not an array.
  TCosObj* form = CosDictNew(fresh, 0, 1);
  CosDictAppend(form, core::StringToAtom(lib, "Fields"), CosIntNew(fresh, 0, 3));
  CosDictAppend(PDFDocGetRoot(fresh), core::StringToAtom(lib, "AcroForm"), form);
  PDFAcroChangeNameByName(fresh, "a", "b");  // rebuilds only when a field matched
  EXPECT_EQ(PDFAcroGetCount(fresh), 0);
  PDFAcroGetTypeByIndex(fresh, 0);
  EXPECT_EQ(errors.Take(), std::vector<TPDFErrorCode>{0x00007});
  PDFDocClose(fresh);
  EXPECT_EQ(lib.Done(), 0);
}

}  // namespace
}  // namespace orvo::test

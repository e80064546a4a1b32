// The field list of forms pikepdf wrote: full names, inherited types and
// flags, values, options, lookups by name, renames and the errors of each.
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core/atoms.h"
#include "core/stream.h"
#include "cos/cos_object.h"
#include "document/document.h"
#include "field_fixture.h"

namespace orvo::test {
namespace {

// One expected row of the listing: the entry's position in the list, its full name, its type, its
// field flags and its value as the fixture's Value helper renders it ("<null>" where that helper
// shows no text).
struct Listed {
  FormIndex index;
  const char* name;
  TPDFAcroFieldType type;
  int flags;
  const char* value;
};

// Loads the form and checks every entry against a table, so the order of the FormIndex constants
// must match the order in which the list walks the form.
TEST_F(FieldTest, ListsTheTerminalFieldsWithInheritedTypeAndFlags) {
  Load("form.pdf");
  // The count must equal kFormCount exactly, so each FormIndex constant below addresses one entry
  // and none is left over.
  ASSERT_EQ(PDFAcroGetCount(doc), static_cast<int>(kFormCount));
  // Flags are compared whole: 49152 is 0xC000 (radio and no-toggle-to-off bits), 32768 is the
  // radio bit alone, 0x10000 the pushbutton bit and 0x20000 the combo bit. The three person.*
  // entries all carry 2 although their types differ.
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
      // The type and the value come from the parent.
      {kInheritedKid, "inh.k", PDFAcroFieldText, 0, "parent value"},
      {kMapped, "mapped", PDFAcroFieldText, 0, "<null>"},
      {kBlank, "blank", PDFAcroFieldText, 0, "<null>"},
      {kBare, "bare", PDFAcroFieldCheckBox, 0, "Off"},
      {kBadOption, "badopt", PDFAcroFieldListBox, 0, "<null>"},
  };
  // SCOPED_TRACE tags every failure with the field's name, so one bad row does not hide which
  // entry broke.
  for (const Listed& e : expected) {
    SCOPED_TRACE(e.name);
    EXPECT_EQ(Name(e.index), e.name);
    EXPECT_EQ(PDFAcroGetTypeByIndex(doc, e.index), e.type);
    EXPECT_EQ(PDFAcroGetFlagsByIndex(doc, e.index), e.flags);
    EXPECT_EQ(Value(e.index), e.value);
  }
  // The entry's object is the terminal field dictionary itself.
  TCosObj* name = PDFAcroGetObjByIndex(doc, kPersonName);
  // The object must exist before its T is read below, or the dereference would crash the test.
  ASSERT_NE(name, nullptr);
  // T here is the partial name "name", not "person.name", so the entry is the terminal dictionary
  // of the file and not a dictionary made with the full name.
  TCosObj* t = cos::DictValueByName(name, core::StringToAtom(lib, "T"));
  // The string is built from its bytes and length, as StringOf does, and not read up to a
  // terminator.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(t->str.bytes), t->str.length), "name");
  // Listing and reading all fifteen entries must raise no error at all.
  EXPECT_TRUE(errors.Take().empty());
}

// Each lookup goes by the whole name: a parent ("person") and a prefix ("person.nam") find
// nothing, and the empty name finds nothing in this form.
TEST_F(FieldTest, FindsFieldsByFullNameThenMappingName) {
  Load("form.pdf");
  // "\xDC" and "ber" are separate literals because b and e are hex digits and would otherwise be
  // read into the escape. kWide, listed as "u:" plus UTF-8, is found by its WinAnsi byte only when
  // the lookup allows wide names.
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
  // Index takes the name and whether wide names may match; -1 means no entry.
  for (const auto& c : cases) EXPECT_EQ(Index(c.name, c.unicode), c.index) << c.name;
}

// Radio groups list one option per widget state, and choice fields list their Opt items.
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
  // Only past the end of a choice field's Opt is the out-of-range code 0x00007 raised, the same
  // code an out-of-range field index gives.
  EXPECT_EQ(Option(kPick, 3), "<null>");
  EXPECT_EQ(errors.Take(), std::vector<TPDFErrorCode>{0x00007});
  // A malformed first Opt item raises 0x10002 and gives "<null>", yet the next item is still read,
  // so one bad item does not stop the rest.
  EXPECT_EQ(Option(kBadOption, 0), "<null>");
  EXPECT_EQ(errors.Take(), std::vector<TPDFErrorCode>{0x10002});
  EXPECT_EQ(Option(kBadOption, 1), "z");
}

// Every getter and the setter are called once with an index one past the last entry.
TEST_F(FieldTest, IndexPastTheEndRaisesOutOfBoundFromEveryGetter) {
  Load("form.pdf");
  // The out-parameters start at true and 7 so the checks after the call prove that a failed call
  // leaves them untouched.
  bool unicode = true;
  int length = 7;
  EXPECT_EQ(PDFAcroGetNameByIndex(doc, kFormCount, &unicode, &length), nullptr);
  EXPECT_TRUE(unicode);
  EXPECT_EQ(length, 7);
  EXPECT_EQ(PDFAcroGetValueByIndex(doc, kFormCount, &length), nullptr);
  EXPECT_EQ(PDFAcroGetTypeByIndex(doc, kFormCount), PDFAcroFieldUnknown);
  EXPECT_EQ(PDFAcroGetObjByIndex(doc, kFormCount), nullptr);
  EXPECT_EQ(PDFAcroGetFlagsByIndex(doc, kFormCount), 0);
  // UINT32_MAX checks the bound at the top of the index range as well as just past the end.
  EXPECT_EQ(PDFAcroGetOptionCountByIndex(doc, UINT32_MAX), 0);
  EXPECT_EQ(PDFAcroGetOptionValueByIndex(doc, kFormCount, 0, &length), nullptr);
  PDFAcroSetValueByIndex(doc, kFormCount, "x");
  // Eight calls raise 0x00007 once each: five getters of name, value, type, object and flags, the
  // option count, the option value and the setter.
  EXPECT_EQ(errors.Take(), std::vector<TPDFErrorCode>(8, 0x00007));
}

// Renders a COS object for comparison: strings as their raw bytes, names with a leading slash,
// integers in decimal, arrays bracketed and space-separated through recursion, null as "null" and
// any other type as "?". For example, Opt [(one) (two) [(x3) (three)] (four)] becomes "[one two
// [x3 three] four]".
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

// Reloads form.pdf before each test, so the values each test sets start from the file's state. A
// key the dictionary lacks renders as "null", because DictValueByName returns an object of the
// null type rather than no object.
class FieldSetTest : public FieldTest {
 protected:
  void SetUp() override { Load("form.pdf"); }
  std::string Key(uint32_t index, const char* key) { return KeyOf(PDFAcroGetObjByIndex(doc, index), key); }
  std::string KeyOf(TCosObj* dict, const char* key) {
    return StringOf(cos::DictValueByName(dict, core::StringToAtom(lib, key)));
  }
  // The item at position kid of the entry's Kids array, used to reach a field's widgets.
  TCosObj* Kid(uint32_t index, uint32_t kid) {
    return cos::ArrayItem(
        cos::DictValueByName(PDFAcroGetObjByIndex(doc, index), core::StringToAtom(lib, "Kids")), kid);
  }
  // The content of the widget's normal appearance, "none" without one.
  std::string Face(TCosObj* widget) {
    // AP may be a dictionary holding N, or some other object, which is then taken as the
    // appearance itself. A missing AP comes back as null, is not a stream and gives "none".
    TCosObj* ap = cos::DictValueByName(widget, core::StringToAtom(lib, "AP"));
    TCosObj* n = ap->type == CosTypeDictionary ? cos::DictValueByName(ap, core::StringToAtom(lib, "N")) : ap;
    if (n->type != CosTypeStream) return "none";
    // The face is the stream's data buffer taken as text, so tests search it for the drawn value.
    TULStream* data = n->stm.data;
    return std::string(reinterpret_cast<const char*>(data->buffer), data->size);
  }
  std::string Face(uint32_t index) { return Face(PDFAcroGetObjByIndex(doc, index)); }
  // True when NeedAppearances has any value, even false, because only the null type is treated as
  // absent.
  bool AsksForAppearances() {
    TCosObj* form = cos::DictValueByName(doc->root, core::StringToAtom(lib, "AcroForm"));
    return cos::DictValueByName(form, core::StringToAtom(lib, "NeedAppearances"))->type != CosTypeNull;
  }
};

TEST_F(FieldSetTest, CheckBoxTurnsOnToItsAppearanceStateAndOff) {
  // The text given is not stored: V and AS take /On, the widget's own on state.
  PDFAcroSetValueByIndex(doc, kPersonAgree, "Yes");  // any text but Off means on
  EXPECT_EQ(Key(kPersonAgree, "V"), "/On");
  EXPECT_EQ(Key(kPersonAgree, "AS"), "/On");
  EXPECT_EQ(Value(kPersonAgree), "On");
  // Setting a value sets dropXfa and leaves appendRedrawScript at 0.
  EXPECT_EQ(doc->dropXfa, 1);
  EXPECT_EQ(doc->appendRedrawScript, 0);
  // Already on: nothing changes, whatever the text.
  cos::DictRemoveKey(PDFAcroGetObjByIndex(doc, kPersonAgree), core::StringToAtom(lib, "V"));
  PDFAcroSetValueByIndex(doc, kPersonAgree, "Yes");
  // V stays absent although it was removed, so the skip is not decided by V alone.
  EXPECT_EQ(Key(kPersonAgree, "V"), "null");
  PDFAcroSetValueByIndex(doc, kPersonAgree, "Off");
  EXPECT_EQ(Key(kPersonAgree, "V"), "/Off");
  EXPECT_EQ(Key(kPersonAgree, "AS"), "/Off");
  EXPECT_EQ(Value(kPersonAgree), "Off");
  EXPECT_TRUE(errors.Take().empty());
  // Without appearances there is no on state.
  PDFAcroSetValueByIndex(doc, kBare, "Yes");
  // With no appearance states, the value is refused with 0x40014 and AS and V keep what they held.
  EXPECT_EQ(errors.Take(), std::vector<TPDFErrorCode>{0x40014});
  EXPECT_EQ(Key(kBare, "AS"), "/Off");
  EXPECT_EQ(Key(kBare, "V"), "null");
}

TEST_F(FieldSetTest, RadioGroupSwitchesItsWidgets) {
  PDFAcroSetValueByIndex(doc, kColor, "Blue");
  EXPECT_EQ(Key(kColor, "V"), "/Blue");
  // Only the widget whose appearance has the state Blue turns on, and its siblings go to /Off.
  EXPECT_EQ(KeyOf(Kid(kColor, 0), "AS"), "/Off");
  EXPECT_EQ(KeyOf(Kid(kColor, 1), "AS"), "/Off");
  EXPECT_EQ(KeyOf(Kid(kColor, 2), "AS"), "/Blue");
  EXPECT_EQ(Value(kColor), "Blue");
  // A state no widget has changes nothing.
  PDFAcroSetValueByIndex(doc, kColor, "Purple");
  // An unknown state raises the same 0x40014 that the checkbox without appearances raised.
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

TEST_F(FieldSetTest, TextAndChoiceValuesGetAFaceOfTheirValue) {
  PDFAcroSetValueByIndex(doc, kPersonName, "Bob");
  EXPECT_EQ(Key(kPersonName, "V"), "Bob");
  // The field gets a new appearance stream that draws the value as the literal string "(Bob)".
  EXPECT_NE(Face(kPersonName).find("(Bob) Tj"), std::string::npos) << Face(kPersonName);
  EXPECT_EQ(Value(kPersonName), "Bob");
  EXPECT_EQ(doc->dropXfa, 1);
  // No reader is asked to draw the form anew.
  EXPECT_EQ(doc->appendRedrawScript, 0);
  EXPECT_FALSE(AsksForAppearances());
  // A list box selects the option of that text...
  PDFAcroSetValueByIndex(doc, kPick, "x3");
  // The selection is the index of the option whose export value is x3. TI is not written for an
  // option that already exists.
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
  // A combo box can hold a value its options lack, so Opt stays [a b].
  EXPECT_EQ(Key(kCombo, "Opt"), "[a b]");
  EXPECT_EQ(Value(kCombo), "zzz");
  for (uint32_t index : {kPick, kCombo}) EXPECT_NE(Face(index), "none") << index;
  EXPECT_NE(Face(kCombo).find("(zzz) Tj"), std::string::npos) << Face(kCombo);
  EXPECT_FALSE(AsksForAppearances());
  EXPECT_TRUE(errors.Take().empty());
  for (uint32_t index : {kPush, kSig}) {
    PDFAcroSetValueByIndex(doc, index, "x");
    // Push buttons and signatures refuse a value with 0x40011.
    EXPECT_EQ(errors.Take(), std::vector<TPDFErrorCode>{0x40011}) << index;
  }
}

TEST_F(FieldSetTest, RenameChangesTheLastComponentAndRebuilds) {
  // The call returns the count of fields renamed, 1 here and 0 below when nothing matched. The
  // list is rebuilt, so the old full name no longer resolves.
  EXPECT_EQ(PDFAcroChangeNameByName(doc, "person.name", "first"), 1);
  EXPECT_EQ(Name(kPersonName), "person.first");
  EXPECT_EQ(Index("person.name"), -1);
  EXPECT_EQ(Index("person.first"), kPersonName);
  // By mapping name.
  EXPECT_EQ(PDFAcroChangeNameByName(doc, "Mapping", "m2"), 1);
  // The field was found by its mapping name "Mapping", but its T is what changes, so its full name
  // becomes "m2".
  EXPECT_EQ(Name(kMapped), "m2");
  // A wide full name never matches.
  EXPECT_EQ(PDFAcroChangeNameByName(doc,
                                    "\xDC"
                                    "ber",
                                    "x"),
            0);
  EXPECT_EQ(PDFAcroChangeNameByName(doc, "nothing", "x"), 0);
  // Renames replace names and never add or drop entries.
  EXPECT_EQ(PDFAcroGetCount(doc), static_cast<int>(kFormCount));
  EXPECT_TRUE(errors.Take().empty());
}

TEST_F(FieldTest, ShapesOfOtherProducersListAsTheirReadersSeeThem) {
  Load("shapes.pdf");
  ASSERT_EQ(PDFAcroGetCount(doc), static_cast<int>(kShapeCount));
  // The kListUtf16 value is built with an explicit length because its embedded NUL bytes would end
  // a C string early. Values come back as the stored UTF-16 bytes with their FE FF mark, not
  // converted.
  const struct {
    ShapeIndex index;
    const char* name;
    TPDFAcroFieldType type;
    std::string value;
  } expected[] = {
      {kTextBox1, "Text Box 1", PDFAcroFieldText, "old"},
      {kTwice, "twice", PDFAcroFieldText, "both"},
      {kCheckBox1, "Check Box 1", PDFAcroFieldCheckBox, "Off"},
      {kInhA, "inh.a", PDFAcroFieldText, "pv"},
      {kInhB, "inh.b", PDFAcroFieldText, "own"},
      {kDvOnly, "dvonly.k", PDFAcroFieldText, "d"},
      {kEmpty, "empty", PDFAcroFieldText, ""},
      {kAnon, "", PDFAcroFieldText, "anon"},
      {kListUtf16, "lb", PDFAcroFieldListBox, std::string("\xFE\xFF\0f\0i\0v\0e", 10)},
      {kPairs, "pairs", PDFAcroFieldListBox, "<null>"},
      {kPassword, "pw", PDFAcroFieldText, "plain"},  // as another writer stored it
  };
  for (const auto& e : expected) {
    SCOPED_TRACE(e.name);
    EXPECT_EQ(Name(e.index), e.name);
    EXPECT_EQ(PDFAcroGetTypeByIndex(doc, e.index), e.type);
    EXPECT_EQ(Value(e.index), e.value);
  }
  // A field over widgets is the entry itself, not its widget.
  TCosObj* field = PDFAcroGetObjByIndex(doc, kTextBox1);
  EXPECT_EQ(StringOf(cos::DictValueByName(field, core::StringToAtom(lib, "T"))), "Text Box 1");
  // Empty texts come with a pointer and their length 0; the empty name is
  // found by name.
  int length = -1;
  // A null pointer is kept for failure: an empty value is a non-null pointer with length 0.
  EXPECT_NE(PDFAcroGetValueByIndex(doc, kEmpty, &length), nullptr);
  EXPECT_EQ(length, 0);
  bool unicode = true;
  length = -1;
  EXPECT_NE(PDFAcroGetNameByIndex(doc, kAnon, &unicode, &length), nullptr);
  EXPECT_EQ(length, 0);
  EXPECT_FALSE(unicode);
  // Unlike form.pdf, this form has an entry with the empty name, so the empty lookup finds it.
  EXPECT_EQ(Index(""), kAnon);
  length = -1;
  // Option 3 of kListUtf16 is the empty option, again a non-null pointer with length 0.
  EXPECT_NE(PDFAcroGetOptionValueByIndex(doc, kListUtf16, 3, &length), nullptr);
  EXPECT_EQ(length, 0);
  EXPECT_TRUE(errors.Take().empty());
}

// Reuses FieldSetTest's helpers, but each test starts from a fresh load of shapes.pdf.
class FieldShapeTest : public FieldSetTest {
 protected:
  void SetUp() override { Load("shapes.pdf"); }
};

TEST_F(FieldShapeTest, AFieldOverWidgetKidsTakesTheValueStatesAndName) {
  PDFAcroSetValueByIndex(doc, kTextBox1, "new");
  EXPECT_EQ(Key(kTextBox1, "V"), "new");
  // The value is written on the field, and its widget kid gets no V of its own.
  EXPECT_EQ(KeyOf(Kid(kTextBox1, 0), "V"), "null");
  EXPECT_NE(Face(Kid(kTextBox1, 0)).find("(new) Tj"), std::string::npos);  // each widget shows it
  EXPECT_EQ(Value(kTextBox1), "new");
  PDFAcroSetValueByIndex(doc, kTwice, "x");
  for (uint32_t i = 0; i < 2; ++i) EXPECT_NE(Face(Kid(kTwice, i)).find("(x) Tj"), std::string::npos) << i;
  PDFAcroSetValueByIndex(doc, kCheckBox1, "On");
  // "On" is stored as /Yes, the on-state name this widget's appearance uses.
  EXPECT_EQ(Key(kCheckBox1, "V"), "/Yes");
  EXPECT_EQ(KeyOf(Kid(kCheckBox1, 0), "AS"), "/Yes");
  EXPECT_EQ(KeyOf(Kid(kCheckBox1, 0), "V"), "null");
  EXPECT_EQ(Value(kCheckBox1), "Yes");
  PDFAcroSetValueByIndex(doc, kCheckBox1, "Off");
  EXPECT_EQ(Key(kCheckBox1, "V"), "/Off");
  EXPECT_EQ(KeyOf(Kid(kCheckBox1, 0), "AS"), "/Off");
  EXPECT_EQ(Value(kCheckBox1), "Off");
  // A kid without V of its own takes one when set; its parent keeps its own.
  PDFAcroSetValueByIndex(doc, kInhA, "mine");
  EXPECT_EQ(Key(kInhA, "V"), "mine");
  EXPECT_EQ(Value(kInhB), "own");
  // Names with spaces are matched and renamed like any other name.
  EXPECT_EQ(PDFAcroChangeNameByName(doc, "Text Box 1", "NewTB"), 1);
  EXPECT_EQ(Name(kTextBox1), "NewTB");
  EXPECT_EQ(PDFAcroGetCount(doc), static_cast<int>(kShapeCount));
  EXPECT_TRUE(errors.Take().empty());
}

TEST_F(FieldShapeTest, ListBoxesMatchOptionsAsText) {
  const struct {
    ShapeIndex index;
    const char* value;
    const char* selection;
    int options;         // after the value is set
    std::string stored;  // V: the matched option's own bytes
  } cases[] = {
      {kListUtf16, "six", "[1]", 4, Utf16("six")},          // UTF-16 option, single-byte value
      {kListUtf16, "caf\xE9", "[2]", 4, Utf16("caf\xE9")},  // PDFDocEncoding against UTF-16
      {kListUtf16, "", "[3]", 4, ""},                       // the empty option
      {kPairs, "e2", "[1]", 2, Utf16("e2")},                // the export value of a pair
      {kListUtf16, "sixty", "[4]", 5, "sixty"},             // a prefix is no match
  };
  // The cases share one document and run in order, so options added by earlier cases stay. Only
  // "sixty" adds one (4 to 5), because "six" being a prefix is not a match.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    PDFAcroSetValueByIndex(doc, c.index, c.value);
    EXPECT_EQ(Key(c.index, "I"), c.selection);
    EXPECT_EQ(PDFAcroGetOptionCountByIndex(doc, c.index), c.options);
    EXPECT_EQ(Key(c.index, "V"), c.stored);
    EXPECT_EQ(Value(c.index), c.stored);
  }
  // TI points at "sixty", the option that the last case appended at index 4.
  EXPECT_EQ(Key(kListUtf16, "TI"), "4");
  EXPECT_TRUE(errors.Take().empty());
}

TEST_F(FieldShapeTest, APasswordIsNeverStoredButMayBeCleared) {
  // A value given to a password field is refused, not dropped in silence:
  // the field keeps what it held. The empty text clears it (and wipes
  // what another writer left in the clear).
  PDFAcroSetValueByIndex(doc, kPassword, "hunter2");
  // The refusal uses 0x40011, the same code push buttons and signatures give.
  EXPECT_EQ(errors.Take(), std::vector<TPDFErrorCode>{0x40011});
  EXPECT_EQ(Key(kPassword, "V"), "plain");
  EXPECT_EQ(Value(kPassword), "plain");
  // The empty text is accepted without error and V becomes the empty string.
  PDFAcroSetValueByIndex(doc, kPassword, "");
  EXPECT_TRUE(errors.Take().empty());
  EXPECT_EQ(Key(kPassword, "V"), "");
  EXPECT_EQ(Value(kPassword), "");
}

// A form that holds its fields directly (in Fields, and in a field's
// Kids) rather than as objects of the table, as pikepdf writes it when
// told to. Whatever drops such a field, the list lets it go and lists
// what the form holds then; setting values, the save and the file read
// back agree.
TEST_F(FieldTest, FieldsHeldDirectlyListWhatIsLeftAfterTheirContainerDropsThem) {
  for (const char* tool : {"qpdf"}) ORVO_REQUIRE_TOOL(tool);
  TempDir dir;
  const std::string source = dir.File("direct.pdf");
  // The script writes three fields held directly, with p holding two direct kids, so the list has
  // four entries: a, b, p.k1 and p.k2.
  PythonOverFiles(R"PY(
import sys
from pikepdf import Pdf, Dictionary, Array, Name, String
pdf = Pdf.new()
pdf.add_blank_page(page_size=(200, 200))
kids = Array([Dictionary(T=String('k1'), V=String('1')), Dictionary(T=String('k2'), V=String('2'))])
pdf.Root.AcroForm = Dictionary(Fields=Array([
    Dictionary(T=String('a'), FT=Name.Tx, V=String('x')),
    Dictionary(T=String('b'), FT=Name.Tx, V=String('y')),
    Dictionary(T=String('p'), FT=Name.Tx, Kids=kids)]))
pdf.save(sys.argv[1])
)PY",
                  {source});
  auto key = [&](const char* name) { return core::StringToAtom(lib, name); };
  // One case: a label, a change made to the loaded form through the COS calls alone, and the full
  // names expected afterwards.
  struct Drop {
    const char* name;
    std::function<void(TPDFDoc* d, TCosObj* form, TCosObj* fields)> drop;
    std::vector<std::string> left;
  };
  const Drop drops[] = {
      {"Fields removed",
       [&](TPDFDoc*, TCosObj* form, TCosObj*) { CosDictRemoveKey(form, key("Fields")); },
       {}},
      {"Fields replaced",
       [&](TPDFDoc* d, TCosObj* form, TCosObj*) {
         TCosObj* field = CosDictNew(d, 0, 2);
         CosDictAppend(field, key("T"), CosStringNew(d, 0, "c", 1));
         CosDictAppend(field, key("FT"), CosNameNew(d, 0, key("Tx")));
         TCosObj* fresh = CosArrayNew(d, 0, 1);
         CosArrayAppend(fresh, field);
         // Appending an existing key replaces its value, so the form then holds only c.
         CosDictAppend(form, key("Fields"), fresh);
       },
       {"c"}},
      {"AcroForm cleared", [&](TPDFDoc*, TCosObj* form, TCosObj*) { CosDictClear(form); }, {}},
      {"AcroForm removed",
       [&](TPDFDoc* d, TCosObj*, TCosObj*) { CosDictRemoveKey(PDFDocGetRoot(d), key("AcroForm")); },
       {}},
      {"a field removed from Fields",
       [&](TPDFDoc*, TCosObj*, TCosObj* fields) { CosArrayRemove(fields, 0); },
       {"b", "p.k1", "p.k2"}},
      {"Fields cleared", [&](TPDFDoc*, TCosObj*, TCosObj* fields) { CosArrayClear(fields); }, {}},
      {"a kid removed",
       [&](TPDFDoc*, TCosObj*, TCosObj* fields) {
         // Removing p's first kid leaves p.k2 as p's only entry.
         CosArrayRemove(CosDictValueByName(CosArrayItem(fields, 2), key("Kids")), 0);
       },
       {"a", "b", "p.k2"}},
      {"Kids replaced",
       [&](TPDFDoc* d, TCosObj*, TCosObj* fields) {
         // With an empty Kids array, p has no terminal field and is not listed itself.
         CosDictAppend(CosArrayItem(fields, 2), key("Kids"), CosArrayNew(d, 0, 0));
       },
       {"a", "b"}},
  };
  // Each case reloads the source file, so the changes of one case never carry into the next.
  for (const Drop& drop : drops) {
    SCOPED_TRACE(drop.name);
    PDFDocClose(doc);
    doc = PDFDocLoadFromFile(lib, source.c_str());
    ASSERT_NE(doc, nullptr);
    ASSERT_EQ(PDFAcroGetCount(doc), 4);
    // If pikepdf had made the fields indirect objects, the cases would no longer test fields held
    // directly.
    ASSERT_EQ(CosIsIndirect(PDFAcroGetObjByIndex(doc, 0)), 0) << "the fixture holds its fields directly";
    TCosObj* form = CosDictValueByName(PDFDocGetRoot(doc), key("AcroForm"));
    // The list is not told of the change, so the next count has to find it on its own.
    drop.drop(doc, form, CosDictValueByName(form, key("Fields")));
    ASSERT_TRUE(errors.Take().empty());
    // The count reflects the changed form, and the dropped fields are gone from the list.
    ASSERT_EQ(PDFAcroGetCount(doc), static_cast<int>(drop.left.size()));
    for (uint32_t i = 0; i < drop.left.size(); ++i) {
      EXPECT_EQ(Name(i), drop.left[i]);
      // Each entry that is left must still accept a value and read it back.
      PDFAcroSetValueByIndex(doc, i, "new");
      EXPECT_EQ(Value(i), "new");
    }
    EXPECT_TRUE(errors.Take().empty());
    const std::string saved = dir.File("saved.pdf");
    PDFDocSaveToFile(doc, saved.c_str());
    ASSERT_TRUE(errors.Take().empty());
    // The saved file must pass qpdf --check with no warning in its output.
    const CommandResult check = RunCommand("qpdf --check " + ShellQuote(saved));
    EXPECT_EQ(check.status, 0) << check.output;
    EXPECT_EQ(check.output.find("WARNING"), std::string::npos) << check.output;
    PDFDocClose(doc);
    // Reading the saved file back must give the same names and values.
    doc = PDFDocLoadFromFile(lib, saved.c_str());
    ASSERT_NE(doc, nullptr);
    ASSERT_EQ(PDFAcroGetCount(doc), static_cast<int>(drop.left.size()));
    for (uint32_t i = 0; i < drop.left.size(); ++i) {
      EXPECT_EQ(Name(i), drop.left[i]);
      EXPECT_EQ(Value(i), "new");
    }
  }
}

// Uses its own counting library that records errors, with no fixture, and checks Done after the
// document is closed.
TEST(FieldListEmpty, FormsWithoutFieldsHaveNone) {
  Errors errors;
  CountingLib lib(Errors::Record, &errors);
  TPDFDoc* fresh = PDFDocCreate(lib);
  // A new document without an AcroForm lists nothing, and a lookup finds nothing.
  EXPECT_EQ(PDFAcroGetCount(fresh), 0);
  EXPECT_EQ(PDFAcroGetIndexByName(fresh, "a", 0), -1);
  // An AcroForm with Fields that is not an array.
  TCosObj* form = CosDictNew(fresh, 0, 1);
  // Fields holds an integer instead of an array, so the list stays empty.
  CosDictAppend(form, core::StringToAtom(lib, "Fields"), CosIntNew(fresh, 0, 3));
  CosDictAppend(PDFDocGetRoot(fresh), core::StringToAtom(lib, "AcroForm"), form);
  PDFAcroChangeNameByName(fresh, "a", "b");  // rebuilds only when a field matched
  EXPECT_EQ(PDFAcroGetCount(fresh), 0);
  PDFAcroGetTypeByIndex(fresh, 0);
  // Only the out-of-range read of index 0 raises an error, so the calls before it raised none.
  EXPECT_EQ(errors.Take(), std::vector<TPDFErrorCode>{0x00007});
  PDFDocClose(fresh);
  // The same Done check the fuzz bodies make once the document is closed.
  EXPECT_EQ(lib.Done(), 0);
}

}  // namespace
}  // namespace orvo::test

// The records of form controls through the exported calls: start values,
// the flag conversion, which setters reach which kinds, the font rule, the
// one checked button of a radio group, and the errors.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "interactive/form_controls.h"
#include "interactive/form_controls_fixture.h"
#include "orvopdf/orvopdf.h"
#include "resources/font_fixture.h"

namespace orvo::test {
namespace {

using interactive::ControlAt;

// Every test gets a document with one 612 by 792 page, so page 0 exists and page 1 does not; the
// bad page check further down relies on that.
class ControlsTest : public ContentTest {
 protected:
  void SetUp() override {
    ContentTest::SetUp();
    PDFDocAppendPage(doc, 612, 792);
  }
  // Maps a kind to its exported append call, each on page 0 with the same 100 by 20 rectangle, and
  // returns the new control's index. Check and radio buttons start unchecked, and radio buttons
  // join group "g". Any kind not listed, signature box included, falls to the signature call.
  uint32_t Add(TPDFAcroObjectKind kind, const char* name = "c") {
    TPDFRect r = Rect(10, 10, 110, 30);
    switch (kind) {
      case PDFAcroPushButton:
        return PDFPageAppendPushButton(doc, 0, &r, name);
      case PDFAcroEditBox:
        return PDFPageAppendEditBox(doc, 0, &r, name);
      case PDFAcroCheckBox:
        return PDFPageAppendCheckBox(doc, 0, &r, name, 0);
      case PDFAcroRadioButton:
        return PDFPageAppendRadioButton(doc, 0, &r, name, "g", 0);
      case PDFAcroListBox:
        return PDFPageAppendListBox(doc, 0, &r, name);
      case PDFAcroComboBox:
        return PDFPageAppendComboBox(doc, 0, &r, name);
      default:
        return PDFPageAppendSignatureBox(doc, 0, &r, name);
    }
  }
  // Reads the internal record directly, so tests can check settings that have no exported getter.
  TPDFAcroObject* At(uint32_t i) { return ControlAt(doc, i); }
};

// Indexes count from 0 in append order: push button 0, check box 1, signature 2. No error code may
// be delivered for plain appends.
TEST_F(ControlsTest, NewControlsStartWithTheDefaultLook) {
  const uint32_t button = Add(PDFAcroPushButton);
  const uint32_t check = Add(PDFAcroCheckBox);
  const uint32_t sig = Add(PDFAcroSignatureBox);
  EXPECT_EQ(Delivered(), 0u);
  EXPECT_EQ(button, 0u);
  EXPECT_EQ(sig, 2u);
  for (uint32_t i : {button, check}) {
    const TPDFAcroObject* c = At(i);
    EXPECT_EQ(c->annotationFlags, 4);
    EXPECT_EQ(c->standardFont, 1);
    EXPECT_EQ(c->font, PDF_STD_HELVETICA);
    EXPECT_EQ(c->fontSize, 8);
    EXPECT_EQ(c->textColor.device, PDFColorDeviceGray);
    EXPECT_EQ(c->textColor.components[0], 0);
    EXPECT_EQ(c->borderColor.components[0], 0);
    EXPECT_EQ(c->backgroundColor.components[0], 1);
    EXPECT_EQ(c->borderWidth, 1);
    // Until realised, the record holds only settings: no widget object exists yet.
    EXPECT_FALSE(c->realised);
    EXPECT_TRUE(cos::IsNullObject(c->widget));
  }
  EXPECT_EQ(At(button)->bevelWidth, 1);
  EXPECT_EQ(At(check)->mark, 0x36);
  EXPECT_EQ(At(sig)->annotationFlags, 4);
  EXPECT_STREQ(At(sig)->name, "c");
}

// Each option bit becomes its own field flag, and combined options give the OR of their flags. For
// example, 0x1FF sets all nine options listed here and gives 3|0x3000|4|0x40000|0x200000|0xC00000
// = 0xE43007. Bits above 0x1FF map to nothing.
TEST(ControlFlags, EachOptionBecomesItsFieldFlag) {
  struct Case {
    uint32_t options, field;
  };
  const Case cases[] = {
      {PDFAcroFlagRequired | PDFAcroFlagReadOnly, 3},
      {PDFAcroFlagMultiline | PDFAcroFlagPassword, 0x3000},
      {PDFAcroFlagNoExport, 4},
      {PDFAcroFlagEdit, 0x40000},
      {PDFAcroFlagMultiSelect, 0x200000},
      {PDFAcroFlagDoNotSpellCheck | PDFAcroFlagDoNotScroll, 0xC00000},
      {0x1FF, 0xE43007},
      {0xFFFFFE00u, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(interactive::ConvertFlags(c.options), c.field) << c.options;
}

TEST_F(ControlsTest, SettersReachOnlyTheirKinds) {
  TPDFColor red{};
  ULRGBToColor(&red, 1, 0, 0);
  struct Setter {
    const char* name;
    std::function<void(TPDFDoc*, uint32_t)> set;
    std::function<bool(const TPDFAcroObject*)> changed;
    // Bit n stands for the kind whose value is n, matching the shift in the check below; the masks
    // come from the order of Add's cases.
    uint32_t kinds;  // bit per kind
  };
  const Setter setters[] = {
      {"border", [&](TPDFDoc* d, uint32_t i) { PDFAcroObjectSetBorder(d, i, &red, &red, 3); },
       [](const TPDFAcroObject* c) { return c->borderWidth == 3; }, 0x3F},
      {"font", [&](TPDFDoc* d, uint32_t i) { PDFAcroObjectSetFont(d, i, 99, 14, &red); },
       [](const TPDFAcroObject* c) { return c->fontSize == 14; }, 0x3F},
      {"flag", [](TPDFDoc* d, uint32_t i) { PDFAcroObjectSetFlag(d, i, PDFAcroFlagReadOnly); },
       [](const TPDFAcroObject* c) { return c->fieldFlags == 1; }, 0x3F},
      {"annotation flag", [](TPDFDoc* d, uint32_t i) { PDFAcroObjectSetAnnotationFlag(d, i, 6); },
       [](const TPDFAcroObject* c) { return c->annotationFlags == 6; }, 0x7F},
      {"caption", [](TPDFDoc* d, uint32_t i) { PDFAcroObjectSetCaption(d, i, "x"); },
       [](const TPDFAcroObject* c) { return c->caption != nullptr; }, 0x33},
      {"item", [](TPDFDoc* d, uint32_t i) { PDFAcroObjectAppendItem(d, i, "x"); },
       [](const TPDFAcroObject* c) { return c->itemCount == 1; }, 0x30},
      {"max length", [](TPDFDoc* d, uint32_t i) { PDFAcroEditBoxSetMaxLen(d, i, 5); },
       [](const TPDFAcroObject* c) { return c->maxLength == 5; }, 0x02},
      {"align", [](TPDFDoc* d, uint32_t i) { PDFAcroEditBoxSetAlign(d, i, 4); },
       [](const TPDFAcroObject* c) { return c->align == 4; }, 0x02},
      {"style", [](TPDFDoc* d, uint32_t i) { PDFAcroObjectSetStyle(d, i, 0x6C, PDFAcroCheckCircle); },
       [](const TPDFAcroObject* c) { return c->shape == PDFAcroCheckCircle; }, 0x0C},
      {"miter", [](TPDFDoc* d, uint32_t i) { PDFAcroPushButtonSetMiter(d, i, 4); },
       [](const TPDFAcroObject* c) { return c->bevelWidth == 4; }, 0x01},
  };
  // A fresh control of every kind takes each setter. A kind the setter does not reach must stay
  // unchanged, yet no error may be delivered for it either.
  for (const Setter& s : setters) {
    for (int32_t kind = 0; kind <= PDFAcroSignatureBox; ++kind) {
      const uint32_t i = Add(kind);
      s.set(doc, i);
      EXPECT_EQ(Delivered(), 0u);
      EXPECT_EQ(s.changed(At(i)), ((s.kinds >> kind) & 1) != 0) << s.name << " on kind " << kind;
    }
  }
  // Flags replace each other; captions replace each other; items grow by one.
  const uint32_t list = Add(PDFAcroListBox);
  // Setting a flag replaces the earlier one rather than adding to it: MultiSelect then ReadOnly
  // leaves 1, not 0x200001.
  PDFAcroObjectSetFlag(doc, list, PDFAcroFlagMultiSelect);
  PDFAcroObjectSetFlag(doc, list, PDFAcroFlagReadOnly);
  EXPECT_EQ(At(list)->fieldFlags, 1u);
  PDFAcroObjectSetCaption(doc, list, "one");
  PDFAcroObjectSetCaption(doc, list, "two");
  EXPECT_STREQ(At(list)->caption, "two");
  // Duplicate items are kept, so appending "a" twice gives three entries.
  for (const char* item : {"a", "b", "a"}) PDFAcroObjectAppendItem(doc, list, item);
  ASSERT_EQ(At(list)->itemCount, 3u);
  EXPECT_STREQ(At(list)->items[2], "a");
}

// The font argument is an index into the document's font list. A standard font is stored by its
// standard id with standardFont 1; a TrueType font is stored by its list index with standardFont
// 0.
TEST_F(ControlsTest, FontIsTakenOnlyFromTheFontList) {
  const uint32_t i = Add(PDFAcroEditBox);
  TPDFColor blue{};
  ULRGBToColor(&blue, 0, 0, 1);
  const uint32_t times = PDFFontStandardAppend(doc, PDF_STD_TIMES_ROMAN, PDF_ENC_WINANSI);
  const uint32_t dejavu = PDFFontTrueTypeAppendFromFile(doc, kDejaVuSans);
  ASSERT_EQ(Delivered(), 0u);
  PDFAcroObjectSetFont(doc, i, times, 11, &blue);
  EXPECT_EQ(At(i)->standardFont, 1);
  EXPECT_EQ(At(i)->font, PDF_STD_TIMES_ROMAN);
  PDFAcroObjectSetFont(doc, i, dejavu, 12, &blue);
  EXPECT_EQ(At(i)->standardFont, 0);
  EXPECT_EQ(At(i)->font, static_cast<int32_t>(dejavu));
  // An index equal to the count keeps the font but takes size and colour.
  TPDFColor gray = GrayColor(0.5);
  // The Courier append returns the newest index, so adding 1 gives an index one past the list.
  // That index is still accepted without error for size and colour.
  PDFAcroObjectSetFont(doc, i, PDFFontStandardAppend(doc, PDF_STD_COURIER, PDF_ENC_WINANSI) + 1, 13, &gray);
  EXPECT_EQ(Delivered(), 0u);
  EXPECT_EQ(At(i)->standardFont, 0);
  EXPECT_EQ(At(i)->font, static_cast<int32_t>(dejavu));
  EXPECT_EQ(At(i)->fontSize, 13);
  EXPECT_EQ(At(i)->textColor.components[0], 0.5);
}

// While the buttons are unrealised, a checked button unchecks the earlier ones of its own group
// only. Groups g and h do not affect each other, and buttons with no group affect none.
TEST_F(ControlsTest, OnlyTheNewestButtonOfAGroupIsCheckedUnlessOneWasWritten) {
  TPDFRect r = Rect(10, 10, 30, 30);
  auto radio = [&](const char* name, const char* group, bool on) {
    return PDFPageAppendRadioButton(doc, 0, &r, name, group, on ? 1 : 0);
  };
  const uint32_t a = radio("A", "g", true), b = radio("B", "g", true), c = radio("C", "g", true);
  const uint32_t other = radio("X", "h", true), free = radio("Y", nullptr, true);
  EXPECT_FALSE(At(a)->checked);
  EXPECT_FALSE(At(b)->checked);
  EXPECT_TRUE(At(c)->checked);
  EXPECT_TRUE(At(other)->checked);
  EXPECT_TRUE(At(free)->checked);
  // A button without a group touches no other.
  radio("Z", nullptr, true);
  EXPECT_TRUE(At(free)->checked);
  EXPECT_TRUE(At(c)->checked);

  // A written checked button keeps its group's state: later ones are unchecked.
  const uint32_t d = radio("D", "k", true);
  // Adding an action writes the control, as the next assertion checks. From then on its checked
  // state is kept, and later checked buttons of group k are stored unchecked.
  TCosObj* action = cos::DictNew(doc, true, 1);
  PDFAcroObjectAddAction(doc, d, action, PDFAcroTriggerActivate);
  ASSERT_TRUE(At(d)->realised);
  const uint32_t e = radio("E", "k", true), f = radio("F", "k", true);
  EXPECT_TRUE(At(d)->checked);
  EXPECT_FALSE(At(e)->checked);
  EXPECT_FALSE(At(f)->checked);
  // The written widget's AS is the button's own name, used as its on state.
  EXPECT_EQ(core::AtomToString(lib, Value(At(d)->widget, "AS")->atom), std::string("D"));
  EXPECT_EQ(Delivered(), 0u);
}

// An index with no control behind it gives 0x00007, both for 0 when nothing exists and for one
// past the last control.
TEST_F(ControlsTest, BadIndexesPagesAndArgumentsRaiseAndChangeNothing) {
  // No control yet: every setter refuses index 0.
  const std::function<void(uint32_t)> setters[] = {
      [&](uint32_t i) {
        TPDFColor c = GrayColor(0);
        PDFAcroObjectSetBorder(doc, i, &c, &c, 2);
      },
      [&](uint32_t i) {
        TPDFColor c = GrayColor(0);
        PDFAcroObjectSetFont(doc, i, 0, 9, &c);
      },
      [&](uint32_t i) { PDFAcroObjectSetFlag(doc, i, 1); },
      [&](uint32_t i) { PDFAcroObjectSetAnnotationFlag(doc, i, 1); },
      [&](uint32_t i) { PDFAcroObjectSetCaption(doc, i, "x"); },
      [&](uint32_t i) { PDFAcroObjectAppendItem(doc, i, "x"); },
      [&](uint32_t i) { PDFAcroEditBoxSetMaxLen(doc, i, 1); },
      [&](uint32_t i) { PDFAcroEditBoxSetAlign(doc, i, 1); },
      [&](uint32_t i) { PDFAcroObjectSetStyle(doc, i, 1, 1); },
      [&](uint32_t i) { PDFAcroPushButtonSetMiter(doc, i, 1); },
      [&](uint32_t i) { PDFAcroObjectAddAction(doc, i, cos::DictNew(doc, true, 0), 0); },
  };
  // With no control yet, index 0 is out of range for every setter, including the action call.
  for (const auto& set : setters) {
    set(0);
    EXPECT_EQ(Delivered(), 0x00007u);
  }
  // With one edit box, i + 1 is the first index past the end.
  const uint32_t i = Add(PDFAcroEditBox);
  for (const auto& set : setters) {
    set(i + 1);
    EXPECT_EQ(Delivered(), 0x00007u);
  }
  // None of the refused calls touched the existing box; AddAction would have realised it.
  EXPECT_EQ(At(i)->caption, nullptr);
  EXPECT_EQ(At(i)->fieldFlags, 0u);
  EXPECT_FALSE(At(i)->realised);

  TPDFRect r = Rect(0, 0, 10, 10);
  // A missing page gives the same 0x00007 as a bad control index, with the 0xFFFFFFFF index
  // returned.
  EXPECT_EQ(PDFPageAppendEditBox(doc, 1, &r, "x"), 0xFFFFFFFFu);
  EXPECT_EQ(Delivered(), 0x00007u);
  // A null rectangle or a null name gives 0x10002 instead.
  EXPECT_EQ(PDFPageAppendCheckBox(doc, 0, nullptr, "x", 0), 0xFFFFFFFFu);
  EXPECT_EQ(Delivered(), 0x10002u);
  EXPECT_EQ(PDFPageAppendRadioButton(doc, 0, &r, nullptr, "g", 0), 0xFFFFFFFFu);
  EXPECT_EQ(Delivered(), 0x10002u);
  // Failed appends add no record, so only the edit box remains.
  EXPECT_EQ(interactive::ControlCount(doc), 1u);
}

// The file has a user password and is loaded without one, so no control can be appended. The call
// returns 0xFFFFFFFF with code 0x20003.
TEST(ControlsOnEncrypted, ADocumentNotYetOpenedTakesNoControl) {
  ORVO_REQUIRE_TOOL("qpdf");
  TempDir dir;
  const std::string path = dir.File("locked.pdf");
  RunTool("qpdf --empty --encrypt user owner 128 --use-aes=y -- " + ShellQuote(path));
  TPDFErrorCode code = 0;
  CountingLib lib(&RecordCode, &code);
  TPDFDoc* doc = PDFDocLoadFromFile(lib, path.c_str());
  ASSERT_NE(doc, nullptr);
  TPDFRect r = Rect(0, 0, 10, 10);
  EXPECT_EQ(PDFPageAppendPushButton(doc, 0, &r, "x"), 0xFFFFFFFFu);
  EXPECT_EQ(code, 0x20003u);
  PDFDocClose(doc);
  EXPECT_EQ(lib.Done(), 0);
}

}  // namespace
}  // namespace orvo::test

// Form controls written by a save and read back by independent tools: the
// field and widget objects pikepdf finds, qpdf's structure check, and the
// appearances poppler draws, in every layout and encrypted.
#include <gtest/gtest.h>

#include <string>

#include "interactive/control_realise.h"
#include "interactive/form_controls_fixture.h"
#include "orvopdf/orvopdf.h"
#include "resources/font_fixture.h"

namespace orvo::test {
namespace {

constexpr double kPageHeight = 792;
constexpr int kDpi = 144;

class RealiseTest : public ContentTest {
 protected:
  void SetUp() override {
    ContentTest::SetUp();
    PDFDocAppendPage(doc, 612, kPageHeight);
    PDFDocAppendPage(doc, 612, kPageHeight);
  }
  uint32_t Font(int32_t id) { return PDFFontStandardAppend(doc, id, PDF_ENC_WINANSI); }

  // Every kind of control on the first page, one on the second.
  void BuildEveryKind() {
    TPDFRect r = Rect(50, 700, 250, 720);
    const uint32_t name = PDFPageAppendEditBox(doc, 0, &r, "name");
    TPDFColor black = GrayColor(0);
    PDFAcroObjectSetFont(doc, name, Font(PDF_STD_HELVETICA), 12, &black);
    PDFAcroObjectSetCaption(doc, name, "Hello");
    r = Rect(300, 700, 500, 720);
    PDFPageAppendEditBox(doc, 0, &r, "empty");
    r = Rect(50, 660, 250, 680);
    const uint32_t secret = PDFPageAppendEditBox(doc, 0, &r, "secret");
    PDFAcroObjectSetFlag(doc, secret, PDFAcroFlagPassword);
    PDFAcroObjectSetCaption(doc, secret, "abc");
    r = Rect(50, 610, 80, 640);
    PDFPageAppendCheckBox(doc, 0, &r, "agree", 1);
    r = Rect(100, 610, 130, 640);
    PDFPageAppendCheckBox(doc, 0, &r, "spam", 0);
    const char* colours[] = {"Red", "Green", "Blue"};
    for (int i = 0; i < 3; ++i) {
      r = Rect(50 + 50 * i, 560, 80 + 50 * i, 590);
      const uint32_t b = PDFPageAppendRadioButton(doc, 0, &r, colours[i], "colour", i == 1);
      PDFAcroObjectSetStyle(doc, b, 0x6C, PDFAcroCheckCircle);
    }
    r = Rect(300, 560, 420, 640);
    const uint32_t go = PDFPageAppendPushButton(doc, 0, &r, "go");
    TPDFColor face = GrayColor(0.4);
    PDFAcroObjectSetBorder(doc, go, &black, &face, 1);
    PDFAcroPushButtonSetMiter(doc, go, 9);
    PDFAcroObjectSetCaption(doc, go, "Go");
    r = Rect(50, 440, 200, 540);
    const uint32_t fruit = PDFPageAppendListBox(doc, 0, &r, "fruit");
    for (const char* item : {"Apple", "Banana", "Cherry"}) PDFAcroObjectAppendItem(doc, fruit, item);
    PDFAcroObjectSetCaption(doc, fruit, "Banana");
    r = Rect(300, 500, 400, 520);
    const uint32_t size = PDFPageAppendComboBox(doc, 0, &r, "size");
    for (const char* item : {"S", "M", "L"}) PDFAcroObjectAppendItem(doc, size, item);
    PDFAcroObjectSetCaption(doc, size, "M");
    r = Rect(300, 400, 500, 450);
    PDFPageAppendSignatureBox(doc, 0, &r, "sig");
    r = Rect(50, 700, 250, 720);
    PDFPageAppendEditBox(doc, 1, &r, "second");
    ASSERT_EQ(Delivered(), 0u);
  }

  TempDir dir;
};

// What every layout must carry of BuildEveryKind's form.
struct Expected {
  const char* widget;
  const char* key;
  const char* value;
};
constexpr Expected kEveryKind[] = {
    {"doc", "Fields", "[name empty secret agree spam colour*3 fruit size sig second]"},
    {"page0", "Annots", "12"},
    {"page1", "Annots", "1"},
    {"name", "FT", "/Tx"},
    {"name", "V", "(Hello)"},
    {"name", "DV", "(Hello)"},
    {"name", "DA", "(/Helv 12.00 Tf 0.00 g)"},
    {"name", "DAfontInDR", "true"},
    {"name", "Rect", "[50 700 250 720]"},
    {"name", "P", "page0"},
    {"empty", "V", "()"},
    {"empty", "DV", "-"},
    {"empty", "Q", "0"},
    {"empty", "F", "4"},
    {"empty", "Ff", "0"},
    {"empty", "MK", "<</BC [0] /BG [1]>>"},
    {"empty", "DA", "(/Helv 8.00 Tf 0.00 g)"},
    {"empty", "AP", "<</N stream>>"},
    {"empty", "BBox", "[0 0 200 20]"},
    {"empty", "Type", "/Annot"},
    {"empty", "Subtype", "/Widget"},
    {"secret", "Ff", "8192"},
    {"agree", "FT", "/Btn"},
    {"agree", "Ff", "0"},
    {"agree", "V", "/Yes"},
    {"agree", "DV", "/Yes"},
    {"agree", "AS", "/Yes"},
    {"agree", "AP", "<</N <</Off stream /Yes stream>>>>"},
    {"agree", "DA", "-"},
    {"spam", "V", "/Off"},
    {"spam", "AS", "/Off"},
    {"colour:Red", "AS", "/Off"},
    {"colour:Green", "AS", "/Green"},
    {"colour:Blue", "AS", "/Off"},
    {"colour:Green", "Ff", "49152"},
    {"colour:Green", "Parent", "(colour)"},
    {"colour:Green", "T", "-"},
    {"colour:Green", "inFields", "true"},
    {"colour:Green", "AP", "<</N <</Green stream /Off stream>>>>"},
    {"go", "FT", "/Btn"},
    {"go", "Ff", "65536"},
    {"go", "H", "/P"},
    {"go", "Q", "0"},
    {"go", "AP", "<</D stream /N stream>>"},
    {"go", "DA", "-"},
    {"go", "inFields", "false"},
    {"go", "MK", "<</BC [0] /BG [0.4]>>"},
    {"fruit", "FT", "/Ch"},
    {"fruit", "Ff", "0"},
    {"fruit", "Opt", "[(Apple) (Banana) (Cherry)]"},
    {"fruit", "V", "(Banana)"},
    {"fruit", "DV", "(Banana)"},
    {"fruit", "I", "[1]"},
    {"fruit", "TI", "0"},
    {"fruit", "DAfontInDR", "true"},
    {"size", "FT", "/Ch"},
    {"size", "Ff", "131073"},
    {"size", "Opt", "[(S) (M) (L)]"},
    {"size", "V", "(M)"},
    {"size", "DA", "(/Helv 8.00 Tf 0.00 g)"},
    {"sig", "FT", "/Sig"},
    {"sig", "Ff", "0"},
    {"sig", "MK", "-"},
    {"sig", "AP", "-"},
    {"sig", "inFields", "true"},
    {"second", "P", "page1"},
};

void ExpectEveryKind(const FormDump& d, const std::string& label) {
  for (const Expected& e : kEveryKind)
    EXPECT_EQ(At(d, e.widget, e.key), e.value) << label << ": " << e.widget << " " << e.key;
  // The group's field gathers its buttons and takes the checked one's state.
}

// The appearances as poppler draws them: the check mark only in the
// checked box, the text of the text fields, the bevels of the button in
// their colours, the highlighted line of the list box.
void ExpectDrawn(const Raster& r, const std::string& label) {
  SCOPED_TRACE(label);
  ASSERT_GT(r.width, 0);
  EXPECT_GT(DarkPixels(r, kPageHeight, kDpi, 53, 613, 77, 637), 20) << "check mark";
  EXPECT_EQ(DarkPixels(r, kPageHeight, kDpi, 103, 613, 127, 637), 0) << "unchecked box";
  EXPECT_GT(DarkPixels(r, kPageHeight, kDpi, 53, 702, 120, 718), 20) << "edit-box text";
  EXPECT_EQ(DarkPixels(r, kPageHeight, kDpi, 303, 703, 497, 717), 0) << "empty edit box";
  EXPECT_GT(DarkPixels(r, kPageHeight, kDpi, 53, 662, 120, 678), 10) << "asterisks";
  EXPECT_GT(DarkPixels(r, kPageHeight, kDpi, 110, 570, 120, 580), 10) << "radio mark";
  EXPECT_EQ(DarkPixels(r, kPageHeight, kDpi, 60, 570, 70, 580), 0) << "radio off";
  // The button: light (0.7) top and left, dark (0.2) bottom and right, face 0.4.
  const double s = kDpi / 72.0;
  auto gray = [&](double x, double y) { return GrayAt(r, int(x * s), int((kPageHeight - y) * s)); };
  EXPECT_NEAR(gray(360, 635), 179, 3) << "top bevel";
  EXPECT_NEAR(gray(305, 600), 179, 3) << "left bevel";
  EXPECT_NEAR(gray(360, 565), 51, 3) << "bottom bevel";
  EXPECT_NEAR(gray(415, 600), 51, 3) << "right bevel";
  EXPECT_NEAR(gray(320, 600), 102, 3) << "face";
  // List lines of Helvetica 8: pitch 1.588 * 5.824 points; line 1 is
  // highlighted across the box.
  const double pitch = 1.588 * 5.824;
  EXPECT_LT(gray(190, 540 - pitch * 1.5), 60) << "highlighted line";
  EXPECT_GT(gray(190, 540 - pitch * 0.5), 200) << "plain line";
  EXPECT_GT(DarkPixels(r, kPageHeight, kDpi, 51, 540 - pitch, 100, 539), 5) << "first item";
}

TEST_F(RealiseTest, EveryKindInEveryLayoutReadsBackAndDraws) {
  ORVO_REQUIRE_TOOL("qpdf");
  ORVO_REQUIRE_TOOL("pdftoppm");
  BuildEveryKind();
  for (Layout layout : {Layout::kLinearized, Layout::kPlain, Layout::kPacked}) {
    const std::string path = dir.File(std::string(LayoutName(layout)) + ".pdf");
    SaveAs(doc, layout, path);
    ASSERT_EQ(Delivered(), 0u);
    const CommandResult check = RunCommand("qpdf --check " + ShellQuote(path));
    EXPECT_EQ(check.status, 0) << check.output;
    ExpectEveryKind(ReadForm(path), LayoutName(layout));
    ExpectDrawn(RenderFile(path, 1, kDpi), LayoutName(layout));
  }
  // Every control was written once, by the first save.
  for (uint32_t i = 0; i < interactive::ControlCount(doc); ++i)
    EXPECT_TRUE(interactive::ControlAt(doc, i)->realised);
}

TEST_F(RealiseTest, EncryptedSaveCarriesTheFormDecryptable) {
  ORVO_REQUIRE_TOOL("qpdf");
  BuildEveryKind();
  for (TPDFCryptoAlgorithm algorithm : {PDFCryptoRC4_128, PDFCryptoAES_256}) {
    const std::string path = dir.File("crypt" + std::to_string(algorithm) + ".pdf");
    PDFDocSetSecurity(doc, PDFPermissionPrint | PDFPermissionFillForms, algorithm, "user", "owner");
    SaveAs(doc, Layout::kPlain, path);
    ASSERT_EQ(Delivered(), 0u);
    const CommandResult check = RunCommand("qpdf --password=user --check " + ShellQuote(path));
    EXPECT_EQ(check.status, 0) << check.output;
    EXPECT_EQ(RunCommand("grep -c Hello " + ShellQuote(path), false).output, "0\n") << "text in the clear";
    ExpectEveryKind(ReadForm(path, "user"), "encrypted " + std::to_string(algorithm));
    ExpectDrawn(RenderFile(path, 1, kDpi, "user"), "encrypted");
  }
}

TEST_F(RealiseTest, EachKindWritesItsKeysFromItsSettings) {
  ORVO_REQUIRE_TOOL("qpdf");
  TPDFRect r = Rect(20, 20, 120, 40);
  auto edit = [&](const char* name) { return PDFPageAppendEditBox(doc, 0, &r, name); };
  PDFAcroEditBoxSetAlign(doc, edit("q5"), 5);
  PDFAcroEditBoxSetAlign(doc, edit("q8"), 8);
  PDFAcroEditBoxSetAlign(doc, edit("q3"), 3);
  PDFAcroEditBoxSetAlign(doc, edit("qneg"), -1);
  PDFAcroObjectSetFlag(
      doc, edit("flags"),
      PDFAcroFlagRequired | PDFAcroFlagReadOnly | PDFAcroFlagMultiline | PDFAcroFlagNoExport);
  PDFAcroEditBoxSetMaxLen(doc, edit("maxlen"), 7);
  PDFAcroObjectSetAnnotationFlag(doc, edit("hidden"), 6);
  TPDFColor red{}, cmyk{}, none = GrayColor(PDFColorNone);
  ULRGBToColor(&red, 1, 0, 0);
  ULCMYKToColor(&cmyk, 0, 0, 0, 0.1);
  const uint32_t rgb = edit("rgb");
  PDFAcroObjectSetFont(doc, rgb, 99, 10, &red);
  PDFAcroObjectSetBorder(doc, rgb, &red, &cmyk, 2);
  const uint32_t inCmyk = edit("cmyk");
  PDFAcroObjectSetFont(doc, inCmyk, 99, 9.5, &cmyk);
  const uint32_t times = edit("times");
  PDFAcroObjectSetFont(doc, times, Font(PDF_STD_TIMES_BOLD), 8, &red);
  auto choice = [&](bool list, const char* name, std::initializer_list<const char*> items, const char* text) {
    const uint32_t i =
        list ? PDFPageAppendListBox(doc, 0, &r, name) : PDFPageAppendComboBox(doc, 0, &r, name);
    for (const char* item : items) PDFAcroObjectAppendItem(doc, i, item);
    if (text != nullptr) PDFAcroObjectSetCaption(doc, i, text);
    return i;
  };
  choice(false, "c0", {"x"}, nullptr);
  PDFAcroObjectSetFlag(doc, choice(false, "cEdit", {}, "typed"), PDFAcroFlagEdit | PDFAcroFlagMultiSelect);
  choice(true, "abaA", {"a", "b", "a"}, "a");
  choice(true, "abaC", {"a", "b", "a"}, "c");
  const uint32_t courier = choice(true, "plain", {"a"}, nullptr);
  PDFAcroObjectSetFont(doc, courier, Font(PDF_STD_COURIER), 8, &red);
  PDFAcroObjectSetFlag(doc, choice(true, "multi", {"a"}, nullptr), PDFAcroFlagMultiSelect | PDFAcroFlagEdit);
  const uint32_t bare = PDFPageAppendPushButton(doc, 0, &r, "bare");
  TPDFColor white = GrayColor(1);
  PDFAcroObjectSetBorder(doc, bare, &none, &white, -1);
  const uint32_t ghost = PDFPageAppendCheckBox(doc, 0, &r, "ghost", 1);
  PDFAcroObjectSetBorder(doc, ghost, &none, &none, 1);
  ASSERT_EQ(Delivered(), 0u);
  const std::string path = dir.File("keys.pdf");
  SaveAs(doc, Layout::kPlain, path);
  ASSERT_EQ(Delivered(), 0u);
  EXPECT_EQ(RunCommand("qpdf --check " + ShellQuote(path)).status, 0);
  const FormDump d = ReadForm(path);
  const Expected expected[] = {
      {"q5", "Q", "2"},
      {"q8", "Q", "2"},
      {"q3", "Q", "0"},
      {"qneg", "Q", "0"},
      {"flags", "Ff", "4097"},
      {"maxlen", "MaxLen", "7"},
      {"q3", "MaxLen", "-"},
      {"hidden", "F", "6"},
      {"rgb", "DA", "(/Helv 10.00 Tf 1.00 0.00 0.00 rg)"},
      {"rgb", "MK", "<</BC [1 0 0] /BG [0 0 0 0.1]>>"},
      {"cmyk", "DA", "(/Helv 9.50 Tf 0.00 0.00 0.00 0.10 k)"},
      {"times", "DA", "(/TiBo 8.00 Tf 1.00 0.00 0.00 rg)"},
      {"times", "DAfontInDR", "true"},
      {"c0", "Ff", "131073"},
      {"c0", "V", "()"},
      {"c0", "Opt", "[(x)]"},
      {"cEdit", "Ff", "393217"},
      {"cEdit", "V", "(typed)"},
      {"cEdit", "Opt", "[]"},
      {"abaA", "Opt", "[(a) (b) (a)]"},
      {"abaA", "V", "(a)"},
      {"abaA", "DV", "(a)"},
      {"abaA", "I", "[2]"},
      {"abaA", "TI", "2"},  // two lines fit: the page of lines 2 and 3
      {"abaC", "Opt", "[(a) (b) (a) (c)]"},
      {"abaC", "I", "[3]"},
      {"abaC", "TI", "-"},
      {"plain", "V", "-"},
      {"plain", "DV", "-"},
      {"plain", "I", "-"},
      {"plain", "TI", "-"},
      {"plain", "DA", "(/Cour 8.00 Tf 1.00 0.00 0.00 rg)"},
      {"plain", "DAfontInDR", "true"},
      {"multi", "Ff", "2097152"},
      {"bare", "MK", "<</BG [1]>>"},
      {"ghost", "MK", "<<>>"},
      {"doc", "DRFonts", "[/Cour /Fnt0 /Fnt1 /Fnt2 /Fnt3 /Fnt4 /Helv /TiBo]"},
  };
  for (const Expected& e : expected) EXPECT_EQ(At(d, e.widget, e.key), e.value) << e.widget << " " << e.key;

  // A text no item equals is never drawn highlighted.
  TCosObj* unlisted = nullptr;
  for (uint32_t i = 0; i < interactive::ControlCount(doc); ++i)
    if (std::string(interactive::ControlAt(doc, i)->name) == "abaC")
      unlisted = interactive::ControlAt(doc, i)->widget;
  ASSERT_NE(unlisted, nullptr);
  const std::string face = DataOf(Value(Value(unlisted, "AP"), "N"));
  EXPECT_EQ(face.find(" n "), std::string::npos) << face;
}

TEST_F(RealiseTest, AnActionWritesTheControlAtOnceAndOnlyOnce) {
  ORVO_REQUIRE_TOOL("qpdf");
  auto named = [&](const char* which) {
    TCosObj* action = cos::DictNew(doc, true, 2);
    cos::DictAppend(action, A("S"), cos::NameNew(doc, false, A("Named")));
    cos::DictAppend(action, A("N"), cos::NameNew(doc, false, A(which)));
    return action;
  };
  TPDFRect r = Rect(20, 20, 40, 40);
  const uint32_t box = PDFPageAppendCheckBox(doc, 0, &r, "act", 0);
  PDFAcroObjectAddAction(doc, box, named("NextPage"), PDFAcroTriggerActivate);
  EXPECT_TRUE(interactive::ControlAt(doc, box)->realised);
  PDFAcroObjectAddAction(doc, box, named("PrevPage"), PDFAcroTriggerFocus);
  PDFAcroObjectAddAction(doc, box, named("FirstPage"), PDFAcroTriggerCalculate);
  PDFAcroObjectAddAction(doc, box, named("LastPage"), PDFAcroTriggerCalculate);  // replaces
  PDFAcroObjectAddAction(doc, box, named("LastPage"), 11);                       // no such trigger
  PDFAcroObjectAddAction(doc, box, cos::IntNew(doc, true, 5), PDFAcroTriggerBlur);
  // On a pending control with no usable action: written, an empty AA.
  const uint32_t other = PDFPageAppendEditBox(doc, 0, &r, "bare");
  PDFAcroObjectAddAction(doc, other, nullptr, PDFAcroTriggerActivate);
  EXPECT_TRUE(interactive::ControlAt(doc, other)->realised);
  ASSERT_EQ(Delivered(), 0u);
  const std::string path = dir.File("actions.pdf");
  SaveAs(doc, Layout::kPlain, path);
  SaveAs(doc, Layout::kPlain, path);  // a second save writes nothing again
  ASSERT_EQ(Delivered(), 0u);
  EXPECT_EQ(RunCommand("qpdf --check " + ShellQuote(path)).status, 0);
  const FormDump d = ReadForm(path);
  EXPECT_EQ(At(d, "doc", "Fields"), "[act bare]");
  EXPECT_EQ(At(d, "page0", "Annots"), "2");
  EXPECT_EQ(At(d, "act", "A"), "<</N /NextPage /S /Named>>");
  EXPECT_EQ(At(d, "act", "AA"), "<</C <</N /LastPage /S /Named>> /Fo <</N /PrevPage /S /Named>>>>");
  EXPECT_EQ(At(d, "bare", "AA"), "<<>>");
  EXPECT_EQ(At(d, "bare", "A"), "-");
}

TEST_F(RealiseTest, ALoadedFontInATextFieldNeedsVersionFive) {
  ORVO_REQUIRE_TOOL("qpdf");
  TPDFRect r = Rect(20, 20, 220, 40);
  TPDFColor black = GrayColor(0);
  struct Case {
    TPDFAcroObjectKind kind;
    const char* version;
  };
  for (const Case& c : {Case{PDFAcroEditBox, "1.5"}, Case{PDFAcroPushButton, "1.3"}}) {
    TPDFDoc* d = PDFDocCreate(lib);
    PDFDocSetVersion(d, 3);
    PDFDocAppendPage(d, 612, 792);
    const uint32_t font = PDFFontTrueTypeAppendFromFile(d, kDejaVuSans);
    const uint32_t i = c.kind == PDFAcroEditBox ? PDFPageAppendEditBox(d, 0, &r, "f")
                                                : PDFPageAppendPushButton(d, 0, &r, "f");
    PDFAcroObjectSetFont(d, i, font, 12, &black);
    PDFAcroObjectSetCaption(d, i, "Grüße");
    const std::string path = dir.File(std::string("ttf") + c.version + ".pdf");
    SaveAs(d, Layout::kPlain, path);
    PDFDocClose(d);
    ASSERT_EQ(Delivered(), 0u);
    EXPECT_EQ(RunCommand("qpdf --check " + ShellQuote(path)).status, 0);
    const FormDump dump = ReadForm(path);
    EXPECT_EQ(At(dump, "doc", "version"), c.version);
    if (c.kind != PDFAcroEditBox) continue;
    EXPECT_EQ(At(dump, "f", "DAfontInDR"), "true");
    // The subset holds what a user may type: WinAnsi 32 to 255.
    const std::string range = PythonOverFiles(
        "import sys, pikepdf\n"
        "pdf = pikepdf.open(sys.argv[1])\n"
        "for n, f in pdf.Root.AcroForm.DR.Font.items():\n"
        "    if f.Subtype == '/TrueType': print(int(f.FirstChar), int(f.LastChar), len(f.Widths))\n",
        {path});
    EXPECT_EQ(range, "32 255 224\n");
  }
}

}  // namespace
}  // namespace orvo::test

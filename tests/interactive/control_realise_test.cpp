// Form controls written by a save and read back by independent tools: the
// field and widget objects pikepdf finds, qpdf's structure check, and the
// appearances poppler draws, in every layout and encrypted.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <sstream>
#include <string>

#include "interactive/control_realise.h"
#include "interactive/form_controls_fixture.h"
#include "orvopdf/orvopdf.h"
#include "resources/font_fixture.h"

namespace orvo::test {
namespace {

// Page height in points. PDF y grows upward while raster rows grow downward, so every pixel lookup
// subtracts y from this value before scaling.
constexpr double kPageHeight = 792;
// The caption of a password box: no byte of the file may hold it.
constexpr char kSecret[] = "hunter2";
// Render resolution for pdftoppm. The scale is 144 / 72 = 2 pixels per point, so the point (360,
// 635) lands on pixel (720, (792 - 635) * 2 = 314).
constexpr int kDpi = 144;

// Fixture for the realise tests: a document with two letter-size pages, plus a temporary directory
// for the files each test saves.
class RealiseTest : public ContentTest {
 protected:
  // The second page must exist before BuildEveryKind, which puts the "second" edit box on page
  // index 1.
  void SetUp() override {
    ContentTest::SetUp();
    PDFDocAppendPage(doc, 612, kPageHeight);
    PDFDocAppendPage(doc, 612, kPageHeight);
  }
  // Appends one of the standard fonts with WinAnsi encoding and returns the handle that
  // PDFAcroObjectSetFont takes.
  uint32_t Font(int32_t id) { return PDFFontStandardAppend(doc, id, PDF_ENC_WINANSI); }

  // Every kind of control on the first page, one on the second.
  void BuildEveryKind() {
    // The "name" box spans 50..250 by 700..720. ExpectDrawn looks for its text at 53..120 by
    // 702..718, inside this rectangle.
    TPDFRect r = Rect(50, 700, 250, 720);
    const uint32_t name = PDFPageAppendEditBox(doc, 0, &r, "name");
    TPDFColor black = GrayColor(0);
    PDFAcroObjectSetFont(doc, name, Font(PDF_STD_HELVETICA), 12, &black);
    PDFAcroObjectSetCaption(doc, name, "Hello");
    r = Rect(300, 700, 500, 720);
    // Has no caption and no font. The table expects V "()", no DV, and a default DA of Helvetica 8
    // for it.
    PDFPageAppendEditBox(doc, 0, &r, "empty");
    r = Rect(50, 660, 250, 680);
    // A password box whose caption is set. The table expects V "()" and no DV, and the layout test
    // scans the uncompressed file to find that the caption string never appears.
    const uint32_t secret = PDFPageAppendEditBox(doc, 0, &r, "secret");
    PDFAcroObjectSetFlag(doc, secret, PDFAcroFlagPassword);
    PDFAcroObjectSetCaption(doc, secret, kSecret);
    // "agree" is created checked (last argument 1) and "spam" unchecked. ExpectDrawn samples each
    // box inset by 3 points so that the border is not counted.
    r = Rect(50, 610, 80, 640);
    PDFPageAppendCheckBox(doc, 0, &r, "agree", 1);
    r = Rect(100, 610, 130, 640);
    PDFPageAppendCheckBox(doc, 0, &r, "spam", 0);
    // Three radio buttons 50 points apart join one group field "colour". Only Green (i == 1) is
    // checked, so only Green's AS is its own state and the others are /Off.
    const char* colours[] = {"Red", "Green", "Blue"};
    for (int i = 0; i < 3; ++i) {
      r = Rect(50 + 50 * i, 560, 80 + 50 * i, 590);
      const uint32_t b = PDFPageAppendRadioButton(doc, 0, &r, colours[i], "colour", i == 1);
      PDFAcroObjectSetStyle(doc, b, 0x6C, PDFAcroCheckCircle);
    }
    r = Rect(300, 560, 420, 640);
    // The border is black, the face is gray 0.4 and the width is 1. ExpectDrawn reads the face
    // back as about 0.4 * 255 = 102.
    const uint32_t go = PDFPageAppendPushButton(doc, 0, &r, "go");
    TPDFColor face = GrayColor(0.4);
    PDFAcroObjectSetBorder(doc, go, &black, &face, 1);
    PDFAcroPushButtonSetMiter(doc, go, 9);
    PDFAcroObjectSetCaption(doc, go, "Go");
    // The list box spans 50..200 by 440..540. Banana is item 1, so the table expects I [1], and TI
    // 0 because the first line is still at the top.
    r = Rect(50, 440, 200, 540);
    const uint32_t fruit = PDFPageAppendListBox(doc, 0, &r, "fruit");
    for (const char* item : {"Apple", "Banana", "Cherry"}) PDFAcroObjectAppendItem(doc, fruit, item);
    PDFAcroObjectSetCaption(doc, fruit, "Banana");
    r = Rect(300, 500, 400, 520);
    // The combo box is expected with Ff 131072, the Combo bit 1 << 17, and without the read-only
    // bit.
    const uint32_t size = PDFPageAppendComboBox(doc, 0, &r, "size");
    for (const char* item : {"S", "M", "L"}) PDFAcroObjectAppendItem(doc, size, item);
    PDFAcroObjectSetCaption(doc, size, "M");
    r = Rect(300, 400, 500, 450);
    // A signature box with no caption still gets a normal appearance. Its BBox [0 0 200 50] is the
    // 200 by 50 size of this rectangle.
    PDFPageAppendSignatureBox(doc, 0, &r, "sig");
    r = Rect(50, 700, 250, 720);
    PDFPageAppendEditBox(doc, 1, &r, "second");
    // Building must leave the fixture's Delivered count at zero, so any count seen after a save
    // comes from the save itself.
    ASSERT_EQ(Delivered(), 0u);
  }

  // Output directory shared by the saves within one test.
  TempDir dir;
};

// What every layout must carry of BuildEveryKind's form.
struct Expected {
  // Label as FormDump names it: a field name, "group:state" for a radio button, or "doc", "page0"
  // and "page1" for document-level and page-level keys.
  const char* widget;
  const char* key;
  // Value as FormDump renders it. "-" is used wherever the key must not be written, for example DV
  // of a box that has no caption.
  const char* value;
};
// "colour*3" marks one field with three kids. Page 0 carries 12 widgets but Fields lists 11
// entries, because the push button "go" is a widget only (inFields false). Ff 8192 is the password
// bit and 49152 is Radio plus NoToggleToOff.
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
    {"secret", "V", "()"},
    {"secret", "DV", "-"},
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
    {"go", "DA", "(/Helv 8.00 Tf 0.00 g)"},
    {"go", "DAfontInDR", "true"},
    {"go", "inFields", "false"},
    {"go", "MK", "<</BC [0] /BG [0.4] /CA (Go)>>"},
    {"fruit", "FT", "/Ch"},
    {"fruit", "Ff", "0"},
    {"fruit", "Opt", "[(Apple) (Banana) (Cherry)]"},
    {"fruit", "V", "(Banana)"},
    {"fruit", "DV", "(Banana)"},
    {"fruit", "I", "[1]"},
    {"fruit", "TI", "0"},
    {"fruit", "DAfontInDR", "true"},
    {"size", "FT", "/Ch"},
    {"size", "Ff", "131072"},  // Combo, and not read-only
    {"size", "Opt", "[(S) (M) (L)]"},
    {"size", "V", "(M)"},
    {"size", "DA", "(/Helv 8.00 Tf 0.00 g)"},
    {"sig", "FT", "/Sig"},
    {"sig", "Ff", "0"},
    {"sig", "MK", "-"},
    {"sig", "AP", "<</N stream>>"},
    {"sig", "BBox", "[0 0 200 50]"},
    {"sig", "inFields", "true"},
    {"second", "P", "page1"},
};

// Checks every row of kEveryKind. Each failure message carries the layout or encryption label, so
// one broken row shows which save produced it.
void ExpectEveryKind(const FormDump& d, const std::string& label) {
  for (const Expected& e : kEveryKind)
    EXPECT_EQ(At(d, e.widget, e.key), e.value) << label << ": " << e.widget << " " << e.key;
  // The group's field gathers its buttons and takes the checked one's state.
}

// The appearances as poppler draws them: the check mark only in the
// checked box, the text of the text fields, the bevels of the button in
// their colours, the highlighted line of the list box.
void ExpectDrawn(const Raster& r, const std::string& label) {
  // Tags every failure below with the caller's label, because the same checks run for every layout
  // and every encryption.
  SCOPED_TRACE(label);
  // Nothing can be sampled unless the render produced an image, so this check stops the function
  // rather than letting the pixel checks run on an empty raster.
  ASSERT_GT(r.width, 0);
  // DarkPixels takes a region in points (x0, y0, x1, y1). The checked box spans 50..80, so 53..77
  // stays 3 points clear of its border.
  EXPECT_GT(DarkPixels(r, kPageHeight, kDpi, 53, 613, 77, 637), 20) << "check mark";
  EXPECT_EQ(DarkPixels(r, kPageHeight, kDpi, 103, 613, 127, 637), 0) << "unchecked box";
  EXPECT_GT(DarkPixels(r, kPageHeight, kDpi, 53, 702, 120, 718), 20) << "edit-box text";
  // The empty box's inner area must hold no dark pixel at all. Its border lies outside the 3-point
  // inset.
  EXPECT_EQ(DarkPixels(r, kPageHeight, kDpi, 303, 703, 497, 717), 0) << "empty edit box";
  // The password box has a caption, yet its face must draw nothing.
  EXPECT_EQ(DarkPixels(r, kPageHeight, kDpi, 53, 662, 247, 678), 0) << "password face";
  // Green sits at 100..130, so 110..120 is the middle of its circle. Red at 50..80 is sampled at
  // 60..70 and must stay clear.
  EXPECT_GT(DarkPixels(r, kPageHeight, kDpi, 110, 570, 120, 580), 10) << "radio mark";
  EXPECT_EQ(DarkPixels(r, kPageHeight, kDpi, 60, 570, 70, 580), 0) << "radio off";
  // The button: light (0.7) top and left, dark (0.2) bottom and right, face 0.4.
  const double s = kDpi / 72.0;
  // Converts a point to a pixel: x * s across and (792 - y) * s down. The top bevel sample (360,
  // 635) becomes pixel (720, 314).
  auto gray = [&](double x, double y) { return GrayAt(r, int(x * s), int((kPageHeight - y) * s)); };
  // 0.7 * 255 = 178.5 gives 179, 0.2 * 255 = 51 and 0.4 * 255 = 102. The tolerance of 3 absorbs
  // rounding and anti-aliasing.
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

// One document is built once and saved in each of the three layouts. Every file is checked by
// qpdf, read back by field, drawn by poppler, interpreted by Ghostscript and scanned for the
// password caption.
TEST_F(RealiseTest, EveryKindInEveryLayoutReadsBackAndDraws) {
  // The test needs qpdf, pdftoppm and gs on hand.
  ORVO_REQUIRE_TOOL("qpdf");
  ORVO_REQUIRE_TOOL("pdftoppm");
  ORVO_REQUIRE_TOOL("gs");
  BuildEveryKind();
  for (Layout layout : {Layout::kLinearized, Layout::kPlain, Layout::kPacked}) {
    const std::string path = dir.File(std::string(LayoutName(layout)) + ".pdf");
    // The same document handle is saved once per layout, so later saves also show that controls
    // already written are not written a second time.
    SaveAs(doc, layout, path);
    ASSERT_EQ(Delivered(), 0u);
    // qpdf --check must exit with status 0. Its output is printed only when it fails.
    const CommandResult check = RunCommand("qpdf --check " + ShellQuote(path));
    EXPECT_EQ(check.status, 0) << check.output;
    ExpectEveryKind(ReadForm(path), LayoutName(layout));
    // Page 1 of the render is the first page, the one that holds every control that ExpectDrawn
    // samples.
    ExpectDrawn(RenderFile(path, 1, kDpi), LayoutName(layout));
    // Ghostscript draws every widget from its face, the unsigned signature box's too.
    const CommandResult gs =
        RunCommand("gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=nullpage " + ShellQuote(path));
    EXPECT_EQ(gs.status, 0) << gs.output;
    EXPECT_EQ(gs.output.find("no AP"), std::string::npos) << gs.output;
    // The trailing "-" sends the rewritten file to stdout with every stream uncompressed. A search
    // of that text would find the password caption even inside a stream that was compressed in the
    // saved file.
    const CommandResult plain =
        RunCommand("qpdf --qdf --object-streams=disable --stream-data=uncompress " + ShellQuote(path) + " -");
    EXPECT_EQ(plain.status, 0);
    EXPECT_EQ(plain.output.find(kSecret), std::string::npos) << LayoutName(layout);
  }
  // Every control was written once, by the first save.
  for (uint32_t i = 0; i < interactive::ControlCount(doc); ++i)
    EXPECT_TRUE(interactive::ControlAt(doc, i)->realised);
}

// The same form is saved under RC4 128 and AES 256, then read back with the user password.
TEST_F(RealiseTest, EncryptedSaveCarriesTheFormDecryptable) {
  ORVO_REQUIRE_TOOL("qpdf");
  BuildEveryKind();
  for (TPDFCryptoAlgorithm algorithm : {PDFCryptoRC4_128, PDFCryptoAES_256}) {
    const std::string path = dir.File(Join("crypt", algorithm) + ".pdf");
    // Security is set again on the same document before each save, with print and form-fill
    // permissions.
    PDFDocSetSecurity(doc, PDFPermissionPrint | PDFPermissionFillForms, algorithm, "user", "owner");
    SaveAs(doc, Layout::kPlain, path);
    ASSERT_EQ(Delivered(), 0u);
    const CommandResult check = RunCommand("qpdf --password=user --check " + ShellQuote(path));
    EXPECT_EQ(check.status, 0) << check.output;
    // grep -c prints the number of matching lines, and "0\n" means "Hello" appears nowhere in the
    // raw bytes. Only the output is compared, not grep's exit status.
    EXPECT_EQ(RunCommand("grep -c Hello " + ShellQuote(path), false).output, "0\n") << "text in the clear";
    // The encrypted file must yield the same table as the plain layouts once it is opened with
    // "user".
    ExpectEveryKind(ReadForm(path, "user"), Join("encrypted ", algorithm));
    ExpectDrawn(RenderFile(path, 1, kDpi, "user"), "encrypted");
  }
}

// Each setting is checked on its own control, one row of the table per setting. All the controls
// share one rectangle, because only keys are read back and nothing is drawn.
TEST_F(RealiseTest, EachKindWritesItsKeysFromItsSettings) {
  ORVO_REQUIRE_TOOL("qpdf");
  TPDFRect r = Rect(20, 20, 120, 40);
  auto edit = [&](const char* name) { return PDFPageAppendEditBox(doc, 0, &r, name); };
  // Alignments 5 and 8 are both expected as Q 2, while 3 and -1 are expected as Q 0.
  PDFAcroEditBoxSetAlign(doc, edit("q5"), 5);
  PDFAcroEditBoxSetAlign(doc, edit("q8"), 8);
  PDFAcroEditBoxSetAlign(doc, edit("q3"), 3);
  PDFAcroEditBoxSetAlign(doc, edit("qneg"), -1);
  // Expected as Ff 4103 = 1 + 2 + 4 + 4096: ReadOnly, Required, NoExport and Multiline.
  PDFAcroObjectSetFlag(
      doc, edit("flags"),
      PDFAcroFlagRequired | PDFAcroFlagReadOnly | PDFAcroFlagMultiline | PDFAcroFlagNoExport);
  PDFAcroEditBoxSetMaxLen(doc, edit("maxlen"), 7);
  // The value passed here is written unchanged as the widget's F key.
  PDFAcroObjectSetAnnotationFlag(doc, edit("hidden"), 6);
  // "none" is a gray colour built from PDFColorNone. Borders given it leave out the matching MK
  // entry.
  TPDFColor red{}, cmyk{}, none = GrayColor(PDFColorNone);
  ULRGBToColor(&red, 1, 0, 0);
  ULCMYKToColor(&cmyk, 0, 0, 0, 0.1);
  const uint32_t rgb = edit("rgb");
  // 99 is not a font this document appended. The expected DA names /Helv, so this handle is
  // written as Helvetica.
  PDFAcroObjectSetFont(doc, rgb, 99, 10, &red);
  PDFAcroObjectSetBorder(doc, rgb, &red, &cmyk, 2);
  const uint32_t inCmyk = edit("cmyk");
  // A CMYK font colour is written with the k operator and its four components, after the size 9.5
  // as "9.50 Tf".
  PDFAcroObjectSetFont(doc, inCmyk, 99, 9.5, &cmyk);
  const uint32_t times = edit("times");
  // Times Bold is named /TiBo in DA and must also be present in DR.
  PDFAcroObjectSetFont(doc, times, Font(PDF_STD_TIMES_BOLD), 8, &red);
  // Makes a list box or combo box, appends its items, and sets the caption only when text is not
  // null.
  auto choice = [&](bool list, const char* name, std::initializer_list<const char*> items, const char* text) {
    const uint32_t i =
        list ? PDFPageAppendListBox(doc, 0, &r, name) : PDFPageAppendComboBox(doc, 0, &r, name);
    for (const char* item : items) PDFAcroObjectAppendItem(doc, i, item);
    if (text != nullptr) PDFAcroObjectSetCaption(doc, i, text);
    return i;
  };
  // A combo box with one item and no caption is expected with V "()" and only the Combo bit.
  choice(false, "c0", {"x"}, nullptr);
  // On a combo box, Edit is kept and MultiSelect is dropped: Ff 393216 = 131072 + 262144. With no
  // items, Opt is the empty array.
  PDFAcroObjectSetFlag(doc, choice(false, "cEdit", {}, "typed"), PDFAcroFlagEdit | PDFAcroFlagMultiSelect);
  choice(true, "abaA", {"a", "b", "a"}, "a");
  // "c" matches no item, so it is expected to be appended to Opt as item 3, selected by I [3],
  // with no TI.
  choice(true, "abaC", {"a", "b", "a"}, "c");
  const uint32_t courier = choice(true, "plain", {"a"}, nullptr);
  PDFAcroObjectSetFont(doc, courier, Font(PDF_STD_COURIER), 8, &red);
  // On a list box, MultiSelect is kept and Edit is dropped: Ff 2097152 only.
  PDFAcroObjectSetFlag(doc, choice(true, "multi", {"a"}, nullptr), PDFAcroFlagMultiSelect | PDFAcroFlagEdit);
  const uint32_t bare = PDFPageAppendPushButton(doc, 0, &r, "bare");
  TPDFColor white = GrayColor(1);
  // With border colour none and width -1, MK keeps only the white background.
  PDFAcroObjectSetBorder(doc, bare, &none, &white, -1);
  const uint32_t ghost = PDFPageAppendCheckBox(doc, 0, &r, "ghost", 1);
  // A check box whose border and background are both none gets an empty MK dictionary.
  PDFAcroObjectSetBorder(doc, ghost, &none, &none, 1);
  ASSERT_EQ(Delivered(), 0u);
  const std::string path = dir.File("keys.pdf");
  SaveAs(doc, Layout::kPlain, path);
  ASSERT_EQ(Delivered(), 0u);
  EXPECT_EQ(RunCommand("qpdf --check " + ShellQuote(path)).status, 0);
  const FormDump d = ReadForm(path);
  // DR's font names are compared as a sorted list.
  const Expected expected[] = {
      {"q5", "Q", "2"},
      {"q8", "Q", "2"},
      {"q3", "Q", "0"},
      {"qneg", "Q", "0"},
      {"flags", "Ff", "4103"},  // ReadOnly, Required, NoExport, Multiline
      {"maxlen", "MaxLen", "7"},
      {"q3", "MaxLen", "-"},
      {"hidden", "F", "6"},
      {"rgb", "DA", "(/Helv 10.00 Tf 1.00 0.00 0.00 rg)"},
      {"rgb", "MK", "<</BC [1 0 0] /BG [0 0 0 0.1]>>"},
      {"cmyk", "DA", "(/Helv 9.50 Tf 0.00 0.00 0.00 0.10 k)"},
      {"times", "DA", "(/TiBo 8.00 Tf 1.00 0.00 0.00 rg)"},
      {"times", "DAfontInDR", "true"},
      {"c0", "Ff", "131072"},
      {"c0", "V", "()"},
      {"c0", "Opt", "[(x)]"},
      {"cEdit", "Ff", "393216"},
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
      {"doc", "DRFonts", "[/Cour /Fnt0 /Fnt1 /Fnt2 /Fnt3 /Helv /TiBo]"},
  };
  // Every row is compared; the widget and key name the failing row.
  for (const Expected& e : expected) EXPECT_EQ(At(d, e.widget, e.key), e.value) << e.widget << " " << e.key;

  // A text no item equals is never drawn highlighted.
  TCosObj* unlisted = nullptr;
  for (uint32_t i = 0; i < interactive::ControlCount(doc); ++i)
    if (std::string(interactive::ControlAt(doc, i)->name) == "abaC")
      unlisted = interactive::ControlAt(doc, i)->widget;
  ASSERT_NE(unlisted, nullptr);
  // The decoded content of abaC's normal appearance must hold no " n " token. This is how the test
  // checks that the text matching no item is never drawn highlighted.
  const std::string face = DataOf(Value(Value(unlisted, "AP"), "N"));
  EXPECT_EQ(face.find(" n "), std::string::npos) << face;
}

// Each top-level field's T and Ff as pikepdf reads them from the field
// (its own, else inherited from its ancestors).
constexpr char kFieldFlags[] = R"PY(
import sys, pikepdf
pdf = pikepdf.open(sys.argv[1])
def ff(node):
    while node is not None:
        if '/Ff' in node: return int(node.Ff)
        node = node.get('/Parent')
    return 0
for f in pdf.Root.AcroForm.Fields: print(str(f.T), ff(f))
)PY";

// ReadOnly, Required and NoExport reach every kind that takes flags, as
// its field's Ff (a radio button's in its group's field too); the other
// flags only the kinds they belong to. Read from the fields by pikepdf and
// from each widget by mutool, as a reader looks for them.
TEST_F(RealiseTest, FieldFlagsTheCallerSetsReachEveryKind) {
  // The test needs qpdf and mutool.
  ORVO_REQUIRE_TOOL("qpdf");
  ORVO_REQUIRE_TOOL("mutool");
  // Kinds under test. "always" holds the Ff bits the kind gets with no flag set; "own" holds the
  // kind's share of what the "every" case sets. Check boxes have neither.
  const struct {
    const char* name;
    TPDFAcroObjectKind kind;
    uint32_t always;  // what the kind always has
    uint32_t own;     // what of the kind-specific flags it keeps
  } kinds[] = {
      {"push", PDFAcroPushButton, 0x10000, 0}, {"edit", PDFAcroEditBox, 0, 0xC03000},
      {"check", PDFAcroCheckBox, 0, 0},        {"radio", PDFAcroRadioButton, 0xC000, 0},
      {"list", PDFAcroListBox, 0, 0x200000},   {"combo", PDFAcroComboBox, 0x20000, 0x440000},
  };
  // Each case sets some flags and expects the common bits (ReadOnly 1, Required 2, NoExport 4) on
  // every kind, plus the kind's own bits only when "specific" is true.
  const struct {
    const char* name;
    uint32_t set;
    uint32_t common;  // ReadOnly 1, Required 2, NoExport 4
    bool specific;    // every other flag set as well
  } flags[] = {
      {"none", 0, 0, false},
      {"ro", PDFAcroFlagReadOnly, 1, false},
      {"req", PDFAcroFlagRequired, 2, false},
      {"noexp", PDFAcroFlagNoExport, 4, false},
      {"every", 0x1FF, 7, true},
  };
  // Expected Ff for each field name "<kind>_<case>", which is also the label mutool reports.
  std::map<std::string, uint32_t> expected;
  double y = 750;
  // Each kind is a row 40 points below the last, starting at y = 750. Each flag case is 70 points
  // right of the last, from x = 20. The six rows end at y = 550, clear of the group at y = 400.
  for (const auto& k : kinds) {
    double x = 20;
    for (const auto& f : flags) {
      TPDFRect r = Rect(x, y, x + 60, y + 20);
      x += 70;
      const std::string name = std::string(k.name) + "_" + f.name;
      // A radio button is made with state "on" in a group named after the case, so its Ff is read
      // from the group field. Every other kind is appended through AppendControl.
      const uint32_t i = k.kind == PDFAcroRadioButton
                             ? PDFPageAppendRadioButton(doc, 0, &r, "on", name.c_str(), 0)
                             : interactive::AppendControl(doc, k.kind, 0, &r, name.c_str(), false);
      PDFAcroObjectSetFlag(doc, i, f.set);
      // For example, combo_every expects 0x20000 | 7 | 0x440000 = 0x460007, while combo_ro expects
      // 0x20000 | 1.
      expected[name] = k.always | f.common | (f.specific ? k.own : 0);
    }
    y -= 40;
  }
  // A group's field has the flags of all its buttons.
  const uint32_t mixed[] = {PDFAcroFlagReadOnly, PDFAcroFlagRequired, 0};
  for (uint32_t b = 0; b < 3; ++b) {
    TPDFRect r = Rect(20 + 40 * b, 400, 40 + 40 * b, 420);
    PDFAcroObjectSetFlag(doc, PDFPageAppendRadioButton(doc, 0, &r, Join("b", b).c_str(), "mixed", 0),
                         mixed[b]);
  }
  ASSERT_EQ(Delivered(), 0u);
  const std::string path = dir.File("flags.pdf");
  SaveAs(doc, Layout::kPlain, path);
  ASSERT_EQ(Delivered(), 0u);
  EXPECT_EQ(RunCommand("qpdf --check " + ShellQuote(path)).status, 0);

  std::map<std::string, uint32_t> fields;
  // The pikepdf script prints one "name flags" pair per top-level field, which fills fields.
  std::istringstream lines(PythonOverFiles(kFieldFlags, {path}));
  for (std::string name, ff; lines >> name >> ff;) fields[name] = static_cast<uint32_t>(std::stoul(ff));
  // "mixed" is checked on its own and then erased, since expected has no entry for it.
  EXPECT_EQ(fields["mixed"], 0xC000u | 3u);
  fields.erase("mixed");
  // (A push button is no field of the form, only a widget on its page.)
  std::map<std::string, uint32_t> listed = expected;
  // Push buttons are not in Fields, so they are left out of the comparison with pikepdf. They stay
  // in expected for mutool, which reads widgets.
  std::erase_if(listed, [](const auto& e) { return e.first.rfind("push_", 0) == 0; });
  EXPECT_EQ(fields, listed);
  // mutool: label|type|flags|value per widget, the label being the field's
  // name; the mixed group's widgets each keep their own button's flags.
  std::istringstream widgets(RunTool("mutool run " +
                                     ShellQuote(ORVO_TEST_SOURCE_DIR "/tests/interactive/read_widgets.js") +
                                     " " + ShellQuote(path)));
  std::map<std::string, uint32_t> seen;
  for (std::string line; std::getline(widgets, line);) {
    // a, b and c are the positions of the first three '|' separators. A line with fewer than three
    // is skipped, and so is the mixed group, whose widgets each keep their own button's flags.
    const size_t a = line.find('|'), b = line.find('|', a + 1), c = line.find('|', b + 1);
    if (c == std::string::npos || line.substr(0, a) == "mixed") continue;
    // The flags are the text between the second and third '|'.
    seen[line.substr(0, a)] = static_cast<uint32_t>(std::stoul(line.substr(b + 1, c - b - 1)));
  }
  // Every entry of expected must be seen per widget, including the push buttons.
  EXPECT_EQ(seen, expected);
}

// Adding an action writes the control at once. Later changes and a second save must neither write
// it again nor lose what was written.
TEST_F(RealiseTest, AnActionWritesTheControlAtOnceAndOnlyOnce) {
  ORVO_REQUIRE_TOOL("qpdf");
  // Builds a Named action dictionary, for example << /S /Named /N /NextPage >>.
  auto named = [&](const char* which) {
    TCosObj* action = cos::DictNew(doc, true, 2);
    cos::DictAppend(action, A("S"), cos::NameNew(doc, false, A("Named")));
    cos::DictAppend(action, A("N"), cos::NameNew(doc, false, A(which)));
    return action;
  };
  TPDFRect r = Rect(20, 20, 40, 40);
  const uint32_t box = PDFPageAppendCheckBox(doc, 0, &r, "act", 0);
  PDFAcroObjectAddAction(doc, box, named("NextPage"), PDFAcroTriggerActivate);
  // The control is already realised after its first action, before any save.
  EXPECT_TRUE(interactive::ControlAt(doc, box)->realised);
  PDFAcroObjectAddAction(doc, box, named("PrevPage"), PDFAcroTriggerFocus);
  PDFAcroObjectAddAction(doc, box, named("FirstPage"), PDFAcroTriggerCalculate);
  // A second Calculate action replaces the first, so C holds LastPage.
  PDFAcroObjectAddAction(doc, box, named("LastPage"), PDFAcroTriggerCalculate);  // replaces
  // Neither the unknown trigger 11 nor the integer given as an action reaches the file: AA keeps
  // only C and Fo.
  PDFAcroObjectAddAction(doc, box, named("LastPage"), 11);                       // no such trigger
  PDFAcroObjectAddAction(doc, box, cos::IntNew(doc, true, 5), PDFAcroTriggerBlur);
  // On a pending control with no usable action: written, an empty AA.
  const uint32_t other = PDFPageAppendEditBox(doc, 0, &r, "bare");
  PDFAcroObjectAddAction(doc, other, nullptr, PDFAcroTriggerActivate);
  EXPECT_TRUE(interactive::ControlAt(doc, other)->realised);
  ASSERT_EQ(Delivered(), 0u);
  const std::string path = dir.File("actions.pdf");
  SaveAs(doc, Layout::kPlain, path);
  // Saving twice to the same path must still give two Fields entries and two widgets on the page.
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

// For each kind, a TrueType font loaded from a file is set on the control, and the test reads back
// which version the saved file declares.
TEST_F(RealiseTest, ALoadedFontInATextFieldNeedsVersionFive) {
  ORVO_REQUIRE_TOOL("qpdf");
  TPDFRect r = Rect(20, 20, 220, 40);
  TPDFColor black = GrayColor(0);
  struct Case {
    TPDFAcroObjectKind kind;
    const char* version;
  };
  // Edit and list boxes are expected to raise the version to 1.5. The push button is expected to
  // stay at 1.3.
  for (const Case& c :
       {Case{PDFAcroEditBox, "1.5"}, Case{PDFAcroPushButton, "1.3"}, Case{PDFAcroListBox, "1.5"}}) {
    // Each case uses its own document, closed before its file is checked, so one case cannot raise
    // another's version.
    TPDFDoc* d = PDFDocCreate(lib);
    PDFDocSetVersion(d, 3);
    PDFDocAppendPage(d, 612, 792);
    const uint32_t font = PDFFontTrueTypeAppendFromFile(d, kDejaVuSans);
    // The list box has no items: its face draws no text in the font.
    const uint32_t i = c.kind == PDFAcroEditBox   ? PDFPageAppendEditBox(d, 0, &r, "f")
                       : c.kind == PDFAcroListBox ? PDFPageAppendListBox(d, 0, &r, "f")
                                                  : PDFPageAppendPushButton(d, 0, &r, "f");
    PDFAcroObjectSetFont(d, i, font, 12, &black);
    // A non-ASCII caption forces text in the loaded font onto the face. The list box gets none.
    if (c.kind != PDFAcroListBox) PDFAcroObjectSetCaption(d, i, "Grüße");
    const std::string path = dir.File(Join("ttf", c.kind) + ".pdf");
    SaveAs(d, Layout::kPlain, path);
    PDFDocClose(d);
    ASSERT_EQ(Delivered(), 0u);
    EXPECT_EQ(RunCommand("qpdf --check " + ShellQuote(path)).status, 0);
    const FormDump dump = ReadForm(path);
    EXPECT_EQ(At(dump, "doc", "version"), c.version);
    // For the push button only the version is checked; it is not looked up in DR.
    if (c.kind == PDFAcroPushButton) continue;
    EXPECT_EQ(At(dump, "f", "DAfontInDR"), "true");
    // pdffonts must accept the embedded font.
    EXPECT_EQ(RunCommand("pdffonts " + ShellQuote(path)).status, 0);
    if (c.kind == PDFAcroListBox) continue;
    // The subset holds what a user may type: WinAnsi 32 to 255.
    const std::string range = PythonOverFiles(
        "import sys, pikepdf\n"
        "pdf = pikepdf.open(sys.argv[1])\n"
        "for n, f in pdf.Root.AcroForm.DR.Font.items():\n"
        "    if f.Subtype == '/TrueType': print(int(f.FirstChar), int(f.LastChar), len(f.Widths))\n",
        {path});
    // The subset covers codes 32..255 in full, so 255 - 32 + 1 = 224 widths.
    EXPECT_EQ(range, "32 255 224\n");
  }
}

// Radio buttons are added to groups named in turn, and each must join the first field of that name
// already written.
TEST_F(RealiseTest, GroupsFindTheirFieldAmongThoseWrittenBeforeThem) {
  ORVO_REQUIRE_TOOL("qpdf");
  TPDFRect r = Rect(20, 20, 40, 40);
  // A check box is a field that can gather buttons: a group of its name
  // written after it joins it. Groups written in turn each find their own.
  PDFPageAppendCheckBox(doc, 0, &r, "cb", 0);
  // Order: a, b, cb, a, "", b, a, "". This gives cb one kid, a three, b two and the empty name
  // two, listed in order of first appearance after cb.
  for (const char* group : {"a", "b", "cb", "a", "", "b", "a", ""})
    PDFPageAppendRadioButton(doc, 0, &r, "x", group, 0);
  ASSERT_EQ(Delivered(), 0u);
  const std::string path = dir.File("groups.pdf");
  SaveAs(doc, Layout::kPlain, path);
  EXPECT_EQ(RunCommand("qpdf --check " + ShellQuote(path)).status, 0);
  EXPECT_EQ(At(ReadForm(path), "doc", "Fields"), "[cb*1 a*3 b*2 *2]");
}

// Two pages from pikepdf, object streams on: a form with a text field g
// whose widget sits in the first page's (indirect) Annots, a check-box
// field h without widgets, and DR naming Helvetica /Helv.
constexpr char kMakeForm[] = R"PY(
import sys, pikepdf
pdf = pikepdf.new()
pdf.add_blank_page(page_size=(612, 792))
pdf.add_blank_page(page_size=(612, 792))
helv = pdf.make_indirect(pikepdf.Dictionary(Type=pikepdf.Name.Font, Subtype=pikepdf.Name.Type1,
                                            BaseFont=pikepdf.Name.Helvetica))
page = pdf.pages[0].obj
g = pdf.make_indirect(pikepdf.Dictionary(Type=pikepdf.Name.Annot, Subtype=pikepdf.Name.Widget,
    FT=pikepdf.Name.Tx, T=pikepdf.String('g'), Rect=[300, 700, 500, 720], P=page, V=pikepdf.String('old')))
h = pdf.make_indirect(pikepdf.Dictionary(FT=pikepdf.Name.Btn, T=pikepdf.String('h'), Ff=0, Kids=[]))
page.Annots = pdf.make_indirect(pikepdf.Array([g]))
pdf.Root.AcroForm = pdf.make_indirect(pikepdf.Dictionary(Fields=[g, h],
    DR=pikepdf.Dictionary(Font=pikepdf.Dictionary(Helv=helv)), DA=pikepdf.String('/Helv 0 Tf 0 g')))
pdf.save(sys.argv[1], object_stream_mode=pikepdf.ObjectStreamMode.generate)
)PY";

// The form comes from a file pikepdf made, with object streams. New controls must join its fields,
// its indirect Annots array and its DR.
TEST(RealiseLoaded, ControlsJoinTheFormOfAFileFromAnotherProducer) {
  ORVO_REQUIRE_TOOL("qpdf");
  TempDir dir;
  const std::string source = dir.File("source.pdf"), path = dir.File("filled.pdf");
  // Creates source.pdf from kMakeForm before loading it.
  PythonOverFiles(kMakeForm, {source});
  TPDFErrorCode code = 0;
  // RecordCode stores any error code into code, which is checked after the save and the close.
  CountingLib lib(&RecordCode, &code);
  TPDFDoc* doc = PDFDocLoadFromFile(lib, source.c_str());
  // On a failed load, the recorded error code is printed.
  ASSERT_NE(doc, nullptr) << code;
  TPDFRect r = Rect(50, 700, 80, 730);
  // g is a text field: the button gets a group field of its own; h is a
  // check-box field, which gathers the other.
  PDFPageAppendRadioButton(doc, 0, &r, "r1", "g", 1);
  r = Rect(100, 700, 130, 730);
  PDFPageAppendRadioButton(doc, 0, &r, "r2", "h", 0);
  r = Rect(50, 600, 250, 620);
  const uint32_t edit = PDFPageAppendEditBox(doc, 1, &r, "new");
  PDFAcroObjectSetCaption(doc, edit, "on the second page");
  r = Rect(150, 700, 180, 730);
  PDFPageAppendCheckBox(doc, 0, &r, "cb", 1);
  // Saved directly with PDFDocSaveToFile rather than SaveAs.
  PDFDocSaveToFile(doc, path.c_str());
  PDFDocClose(doc);
  ASSERT_EQ(code, 0u);
  // The counting library must report zero from Done once the document is closed.
  EXPECT_EQ(lib.Done(), 0);
  const CommandResult check = RunCommand("qpdf --check " + ShellQuote(path));
  EXPECT_EQ(check.status, 0) << check.output;
  const FormDump d = ReadForm(path);
  // Page 0 ends with 4 widgets: the loaded g, r1, r2 and cb. DR keeps /Helv and gains /Fnt0 and
  // /Fnt1.
  const Expected expected[] = {
      {"doc", "Fields", "[g h*1 g*1 new cb]"},
      {"doc", "DRFonts", "[/Fnt0 /Fnt1 /Helv]"},
      {"page0", "Annots", "4"},
      {"page1", "Annots", "1"},
      {"g", "FT", "/Tx"},
      {"g", "V", "(old)"},
      {"g:r1", "AS", "/r1"},
      {"g:r1", "Parent", "(g)"},
      {"h:r2", "AS", "/Off"},
      {"h:r2", "Parent", "(h)"},
      {"new", "page", "1"},
      {"new", "P", "page1"},
      {"new", "DAfontInDR", "true"},
      {"cb", "AS", "/Yes"},
  };
  for (const Expected& e : expected) EXPECT_EQ(At(d, e.widget, e.key), e.value) << e.widget << " " << e.key;
  // The group fields' values: the new one takes its checked button's state,
  // the joined one, without a name value before, Off.
  const std::string values = PythonOverFiles(
      "import sys, pikepdf\n"
      "pdf = pikepdf.open(sys.argv[1])\n"
      "for f in pdf.Root.AcroForm.Fields:\n"
      "    print(str(f.T), f.get('/FT'), f.get('/Ff'), f.get('/V'), f.get('/DV'))\n",
      {path});
  // h had no V before and r2 is unchecked, so h gets /Off and no DV. The new group field g takes
  // its checked button's state /r1 as both V and DV.
  EXPECT_EQ(values,
            "g /Tx None old None\n"
            "h /Btn 0 /Off None\n"
            "g /Btn 49152 /r1 /r1\n"
            "new /Tx 0 on the second page on the second page\n"
            "cb /Btn 0 /Yes /Yes\n");
  // r1 spans 50..80 and is checked, so its middle 60..70 is dark. The check box cb spans 150..180.
  const Raster page = RenderFile(path, 1, kDpi);
  EXPECT_GT(DarkPixels(page, kPageHeight, kDpi, 60, 710, 70, 720), 10) << "checked radio button";
  EXPECT_GT(DarkPixels(page, kPageHeight, kDpi, 155, 705, 175, 725), 10) << "check mark";
}

// Every kind, `count` times over the pages, with rectangles from `rect`.
void AddEveryKind(TPDFDoc* doc, uint32_t count, const std::function<TPDFRect(uint32_t)>& rect,
                  const std::function<void(uint32_t)>& style = nullptr) {
  // Controls are spread round-robin over the pages (n % pages) and named "f<n>".
  const uint32_t pages = static_cast<uint32_t>(PDFDocGetPageCount(doc));
  for (uint32_t n = 0; n < count; ++n) {
    TPDFRect r = rect(n);
    const uint32_t page = n % pages;
    const std::string name = Join("f", n);
    uint32_t i = 0;
    // n % 7 picks the kind, so every seven consecutive controls cover all seven kinds once.
    switch (n % 7) {
      case 0:
        i = PDFPageAppendEditBox(doc, page, &r, name.c_str());
        PDFAcroObjectSetCaption(doc, i, "text");
        break;
      case 1:
        i = PDFPageAppendCheckBox(doc, page, &r, name.c_str(), 1);
        break;
      case 2:
        // For odd n / 7 the radio button joins the shared group "group"; otherwise the group name
        // is null.
        i = PDFPageAppendRadioButton(doc, page, &r, name.c_str(), (n / 7) % 2 ? "group" : nullptr, 1);
        break;
      case 3:
        i = PDFPageAppendPushButton(doc, page, &r, name.c_str());
        PDFAcroObjectSetCaption(doc, i, "Press");
        break;
      case 4:
        i = PDFPageAppendListBox(doc, page, &r, name.c_str());
        PDFAcroObjectAppendItem(doc, i, "one");
        PDFAcroObjectAppendItem(doc, i, "two");
        PDFAcroObjectSetCaption(doc, i, "two");
        break;
      case 5:
        i = PDFPageAppendComboBox(doc, page, &r, name.c_str());
        PDFAcroObjectAppendItem(doc, i, "one");
        break;
      default:
        i = PDFPageAppendSignatureBox(doc, page, &r, name.c_str());
        break;
    }
    // The style callback gets the handle that the append returned.
    if (style) style(i);
  }
}

// Degenerate rectangles, widths and sizes must still give files that qpdf accepts and pdftoppm can
// draw.
TEST_F(RealiseTest, DegenerateRectanglesAndSizesStillMakeValidFiles) {
  ORVO_REQUIRE_TOOL("qpdf");
  ORVO_REQUIRE_TOOL("pdftoppm");
  const double inf = std::numeric_limits<double>::infinity(), nan = std::nan("");
  // The rectangles are zero-sized, inverted, huge, tiny, and made of NaN and infinities.
  const TPDFRect rects[] = {Rect(100, 100, 100, 100), Rect(300, 300, 200, 250), Rect(0, 0, 1e9, 1e9),
                            Rect(10, 10, 12, 11), Rect(nan, 0, inf, -inf)};
  const double sizes[] = {0, -4, 1e300, nan, inf, 8};
  TPDFColor black = GrayColor(0), white = GrayColor(1);
  // 7 * 5 * 6 = 210 controls. rects[(n / 7) % 5] gives each run of seven kinds one rectangle,
  // cycling every 35. The size comes from the handle, in steps of 35.
  AddEveryKind(
      doc, 7 * 5 * 6, [&](uint32_t n) { return rects[(n / 7) % 5]; },
      [&](uint32_t i) {
        const double size = sizes[(i / 35) % 6];
        // Font 99 is not appended, and the same size serves as the font size, border width and
        // miter.
        PDFAcroObjectSetFont(doc, i, 99, size, &black);
        PDFAcroObjectSetBorder(doc, i, &black, &white, size);
        PDFAcroPushButtonSetMiter(doc, i, size);
      });
  ASSERT_EQ(Delivered(), 0u);
  const std::string path = dir.File("degenerate.pdf");
  SaveAs(doc, Layout::kLinearized, path);
  ASSERT_EQ(Delivered(), 0u);
  const CommandResult check = RunCommand("qpdf --check " + ShellQuote(path));
  EXPECT_EQ(check.status, 0) << check.output;
  const FormDump d = ReadForm(path);
  // f0 uses the zero-sized rectangle at (100, 100), so its BBox is empty.
  EXPECT_EQ(At(d, "f0", "BBox"), "[0 0 0 0]");
  // f7 uses rects[1]: 200 - 300 = -100 and 250 - 300 = -50. The BBox keeps the negative extent
  // while Rect is written as given.
  EXPECT_EQ(At(d, "f7", "BBox"), "[0 0 -100 -50]");
  EXPECT_EQ(At(d, "f7", "Rect"), "[300 300 200 250]");
  // At 20 dpi, pdftoppm only has to draw the page without failing.
  EXPECT_EQ(RunCommand("pdftoppm -r 20 -png " + ShellQuote(path) + " " + ShellQuote(dir.File("p"))).status,
            0);
}

// Field names, states and values holding PDF delimiters, '#', spaces, high bytes and a control
// byte must come back byte for byte, both plain and encrypted.
TEST_F(RealiseTest, NamesWithDelimitersAndHighBytesRoundTrip) {
  ORVO_REQUIRE_TOOL("qpdf");
  const char field[] = "(a)/b<c>[d]{e}%f\\g#h \xe9\xff\x01";
  const char state[] = "on/off (x)#%<>\xe9";
  const char group[] = "group) (\xfe";
  TPDFRect r = Rect(20, 20, 40, 40);
  const uint32_t edit = PDFPageAppendEditBox(doc, 0, &r, field);
  PDFAcroObjectSetCaption(doc, edit, "value (with) \\ delimiters\r\n\xe9");
  PDFPageAppendRadioButton(doc, 0, &r, state, group, 1);
  PDFPageAppendRadioButton(doc, 0, &r, "second", group, 0);
  const uint32_t list = PDFPageAppendListBox(doc, 0, &r, "list");
  PDFAcroObjectAppendItem(doc, list, "a)b");
  PDFAcroObjectSetCaption(doc, list, "a)b");
  // -1 means no security on the first pass. The second pass sets AES 128 on the same document and
  // saves again.
  for (TPDFCryptoAlgorithm crypt : {-1, int32_t{PDFCryptoAES_128}}) {
    if (crypt >= 0) PDFDocSetSecurity(doc, 0xFF, crypt, "u", "o");
    const std::string path = dir.File(Join("names", crypt) + ".pdf");
    SaveAs(doc, Layout::kPacked, path);
    ASSERT_EQ(Delivered(), 0u);
    EXPECT_EQ(RunCommand("qpdf --password=u --check " + ShellQuote(path)).status, 0);
    // raw() undoes the #xx escapes of a name. The script prints the T and V bytes as hex, compares
    // the kid's AS with the group's V, and looks for V's written form, between spaces, in the
    // kid's normal appearance dictionary.
    const std::string read = PythonOverFiles(
        "import re, sys, pikepdf\n"
        "pdf = pikepdf.open(sys.argv[1], password='u')\n"
        "def raw(name):\n"
        "    return re.sub(rb'#([0-9a-fA-F]{2})', lambda m: bytes([int(m.group(1), 16)]), "
        "name.unparse()[1:])\n"
        "f = pdf.Root.AcroForm.Fields\n"
        "print(bytes(f[0].T).hex(), bytes(f[0].V).hex())\n"
        "kid = f[1].Kids[0]\n"
        "print(bytes(f[1].T).hex(), raw(f[1].V).hex())\n"
        "print(raw(kid.AS) == raw(f[1].V), (b' ' + f[1].V.unparse() + b' ') in kid.AP.N.unparse())\n"
        "print(bytes(f[2].Opt[0]).decode(), bytes(f[2].V).decode(), list(f[2].I))\n",
        {path});
    // Lowercase hex, two digits per byte. The uint8_t cast keeps a high byte such as 0xe9 from
    // printing as a sign-extended value.
    auto hex = [](const char* s) {
      std::string h;
      char b[3];
      for (const char* c = s; *c; ++c) {
        std::snprintf(b, sizeof b, "%02x", static_cast<uint8_t>(*c));
        h += b;
      }
      return h;
    };
    std::istringstream lines(read);
    std::string line;
    std::getline(lines, line);
    // The first line of the script's output holds the edit box's name and its value with CR, LF
    // and a high byte.
    EXPECT_EQ(line, hex(field) + " " + hex("value (with) \\ delimiters\r\n\xe9"));
    std::getline(lines, line);
    // The group field's T is the group name, and its V is the checked button's state name.
    EXPECT_EQ(line, hex(group) + " " + hex(state));
    std::getline(lines, line);
    EXPECT_EQ(line, "True True");
    std::getline(lines, line);
    // The item "a)b" round-trips in Opt and in V, and is selected as index 0.
    EXPECT_EQ(line, "a)b a)b [0]");
  }
}

// 3360 controls over 40 pages must all reach the file, with the expected split between Fields,
// group kids and page annotations.
TEST_F(RealiseTest, ManyControlsOnManyPagesAreAllWritten) {
  ORVO_REQUIRE_TOOL("qpdf");
  // Pages 2 to 39 are added to the fixture's two, giving 40.
  for (int i = 2; i < 40; ++i) PDFDocAppendPage(doc, 612, 792);
  // 40 * 7 * 12 = 3360, which gives 3360 / 40 = 84 controls on each page.
  constexpr uint32_t kCount = 40 * 7 * 12;
  AddEveryKind(doc, kCount, [](uint32_t n) {
    // Seven columns, 80 points apart, are chosen by (n / 40) % 7. Twelve rows, 60 points apart,
    // are chosen by n / 280, so controls on one page do not overlap.
    const double x = 20 + (n / 40 % 7) * 80, y = 20 + (n / 280) * 60;
    return Rect(x, y, x + 70, y + 40);
  });
  // Every append must have made a control before the save.
  ASSERT_EQ(interactive::ControlCount(doc), kCount);
  const std::string path = dir.File("many.pdf");
  SaveAs(doc, Layout::kLinearized, path);
  ASSERT_EQ(Delivered(), 0u);
  const CommandResult check = RunCommand("qpdf --check " + ShellQuote(path));
  // The qpdf output is cut to 2000 characters so that a failure message stays readable.
  EXPECT_EQ(check.status, 0) << check.output.substr(0, 2000);
  const std::string counts = PythonOverFiles(
      "import sys, pikepdf\n"
      "pdf = pikepdf.open(sys.argv[1])\n"
      "f = pdf.Root.AcroForm.Fields\n"
      "kids = sum(len(x.Kids) for x in f if '/Kids' in x)\n"
      "print(len(f), kids, sorted(set(len(p.Annots) for p in pdf.pages)))\n",
      {path});
  // Per 7 controls: one push button outside Fields; half the radio buttons
  // sit in one group field.
  const uint32_t radios = kCount / 7, grouped = radios / 2;
  EXPECT_EQ(counts,
            std::to_string(kCount - kCount / 7 - grouped + 1) + " " + std::to_string(grouped) + " [84]\n");
}

}  // namespace
}  // namespace orvo::test

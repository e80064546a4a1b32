// Filled forms saved in every layout, read back by pikepdf, checked by
// qpdf and drawn by poppler; the allocation-failure sweep over loading,
// listing, filling and saving.
#include <cstring>

#include "core/stream.h"
#include "field_fixture.h"
#include "interactive/field_list.h"
#include "support/doc_file.h"

namespace orvo::test {
namespace {

// One line per terminal field (full name, V, the AS of its widgets, whether
// it has an appearance), the list box's selection, and whether the form
// still has XFA and the document the redraw script.
constexpr char kReadBack[] = R"(
import sys, pikepdf
path, password = sys.argv[1], sys.argv[2] if len(sys.argv) > 2 else ""
def text(o):
    if o is None: return "-"
    if isinstance(o, pikepdf.Name): return str(o)
    if isinstance(o, pikepdf.Array): return "[" + " ".join(text(i) for i in o) + "]"
    return str(o)
with pikepdf.open(path, password=password) as pdf:
    form = pdf.Root.AcroForm
    def walk(node, prefix):
        name = prefix
        if "/T" in node:
            name = (prefix + "." if prefix else "") + str(node.T)
        kids = node.get("/Kids")
        radio = node.get("/FT") == "/Btn" and int(node.get("/Ff", 0)) & 0x18000 == 0x8000
        if kids is not None and not radio:
            for k in kids: walk(k, name)
            return
        widgets = list(kids) if kids is not None else [node]
        print("field", name, "V=" + text(node.get("/V")),
              "AS=" + ",".join(text(w.get("/AS")) for w in widgets), "AP=%d" % ("/AP" in node))
        if "/Opt" in node:
            print("choice", name, "Opt=" + text(node.Opt), "I=" + text(node.get("/I")), "TI=" + text(node.get("/TI")))
    for f in form.Fields: walk(f, "")
    print("xfa", int("/XFA" in form))
    names = pdf.Root.get("/Names")
    js = names.get("/JavaScript") if names is not None else None
    print("redraw", int(js is not None and "PDFAcroFormRedraw" in [str(n) for n in list(js.Names)[::2]]))
)";

// Dark pixels poppler draws in a box of the page (points from the top left).
int DarkPixels(const std::string& pdf, const std::string& password, int x, int y, int w, int h) {
  TempDir dir;
  const std::string base = dir.File("crop");
  RunTool("pdftoppm -gray -r 72 -singlefile -x " + std::to_string(x) + " -y " + std::to_string(y) + " -W " +
          std::to_string(w) + " -H " + std::to_string(h) + (password.empty() ? "" : " -upw " + password) +
          " " + ShellQuote(pdf) + " " + ShellQuote(base));
  const Bytes pgm = ReadFileBytes(base + ".pgm");
  // P5, width, height, maxval, each followed by one blank.
  size_t at = 0;
  for (int fields = 0; fields < 4 && at < pgm.size(); ++at)
    if (pgm[at] == ' ' || pgm[at] == '\n') ++fields;
  int dark = 0;
  for (; at < pgm.size(); ++at) dark += pgm[at] < 128 ? 1 : 0;
  return dark;
}

void Fill(TPDFDoc* doc) {
  PDFAcroSetValueByIndex(doc, kPersonName, "Bob");
  PDFAcroSetValueByIndex(doc, kPersonAgree, "Yes");
  PDFAcroSetValueByIndex(doc, kColor, "Blue");
  PDFAcroSetValueByIndex(doc, kPick, "four");
  PDFAcroSetValueByIndex(doc, kBlank, "HELLO");
}

struct Layout {
  const char* name;
  int linearized;
  int packed;
  const char* password;  // empty: not encrypted
};

class FieldSaveTest : public FieldTest, public ::testing::WithParamInterface<Layout> {};

TEST_P(FieldSaveTest, FilledValuesReachOtherReadersAndTheRendering) {
  for (const char* tool : {"qpdf", "pdftoppm", "mutool"}) ORVO_REQUIRE_TOOL(tool);
  const Layout& layout = GetParam();
  const std::string password = layout.password;
  Load("form.pdf");
  // The blank field draws nothing before it is filled.
  EXPECT_EQ(DarkPixels(Forms().Path("form.pdf"), "", 20, 350, 360, 30), 0);
  Fill(doc);
  PDFDocSetLinearized(doc, layout.linearized);
  PDFDocSetPacked(doc, layout.packed);
  if (!password.empty()) PDFDocSetSecurity(doc, 0xFFFFFFFF, 4, password.c_str(), "owner");
  TempDir dir;
  const std::string path = dir.File("filled.pdf");
  PDFDocSaveToFile(doc, path.c_str());
  ASSERT_TRUE(errors.Take().empty());
  // The save rebuilt the list; its entries carry the new values.
  EXPECT_EQ(Value(kBlank), "HELLO");
  EXPECT_EQ(Value(kColor), "Blue");

  const std::string q = (password.empty() ? "" : "--password=" + password + " ") + ShellQuote(path);
  const CommandResult check = RunCommand("qpdf --check " + q);
  EXPECT_EQ(check.status, 0) << check.output;
  EXPECT_EQ(check.output.find("WARNING"), std::string::npos) << check.output;
  if (layout.linearized) {
    EXPECT_EQ(RunCommand("qpdf --check-linearization " + q).status, 0);
  }

  std::vector<std::string> args{path};
  if (!password.empty()) args.push_back(password);
  const std::string seen = PythonOverFiles(kReadBack, args);
  for (const char* line : {
           "field person.name V=Bob AS=- AP=1\n",
           "field person.agree V=/On AS=/On AP=1\n",
           "field color V=/Blue AS=/Off,/Off,/Blue AP=0\n",
           "field pick V=four AS=- AP=1\n",
           "choice pick Opt=[one two [x3 three] four] I=[3] TI=3\n",
           "field blank V=HELLO AS=- AP=1\n",
           "field combo V=- AS=- AP=0\n",  // untouched
           "xfa 0\n",
           "redraw 0\n",
       })
    EXPECT_NE(seen.find(line), std::string::npos) << line << "in\n" << seen;

  // mutool reads the same values.
  const CommandResult widgets = RunCommand("mutool run " + ShellQuote(Forms().Path("read_widgets.js")) + " " +
                                           ShellQuote(path) + (password.empty() ? "" : " " + password));
  EXPECT_EQ(widgets.status, 0) << widgets.output;
  for (const char* line : {"name|text|2|Bob\n", "agree|checkbox|2|On\n", "color|radiobutton|49152|Blue\n",
                           "pick|listbox|0|four\n", "blank|text|0|HELLO\n"})
    EXPECT_NE(widgets.output.find(line), std::string::npos) << line << "in\n" << widgets.output;

  // poppler draws the new value of the blank field in its new face, and
  // the check box on.
  EXPECT_GT(DarkPixels(path, password, 20, 350, 360, 30), 20);
  EXPECT_GT(DarkPixels(path, password, 20, 86, 14, 14), 10);

  // Read back by the engine itself.
  PDFDocClose(doc);
  doc = PDFDocLoadFromFile(lib, path.c_str());
  ASSERT_NE(doc, nullptr);
  if (!password.empty()) {
    EXPECT_EQ(PDFDocCheckPassword(doc, password.c_str()), 1);
  }
  EXPECT_EQ(PDFAcroGetCount(doc), static_cast<int>(kFormCount));
  EXPECT_EQ(Value(kPersonName), "Bob");
  EXPECT_EQ(Value(kPersonAgree), "On");
  EXPECT_EQ(Value(kColor), "Blue");
  EXPECT_EQ(Value(kPick), "four");
  EXPECT_TRUE(errors.Take().empty());
}

INSTANTIATE_TEST_SUITE_P(Layouts, FieldSaveTest,
                         ::testing::Values(Layout{"linearized", 1, 0, ""}, Layout{"plain", 0, 0, ""},
                                           Layout{"packed", 0, 1, ""}, Layout{"encrypted", 0, 0, "user"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(FieldTest, EncryptedFormIsListedOnceOpened) {
  ORVO_REQUIRE_TOOL("qpdf");
  TempDir dir;
  const std::string path = dir.File("locked.pdf");
  RunTool("qpdf --encrypt user owner 128 --use-aes=y -- " + ShellQuote(Forms().Path("form.pdf")) + " " +
          ShellQuote(path));
  doc = PDFDocLoadFromFile(lib, path.c_str());
  ASSERT_NE(doc, nullptr) << ::testing::PrintToString(errors.codes);
  EXPECT_EQ(PDFAcroGetCount(doc), 0);
  EXPECT_EQ(errors.Take(), std::vector<TPDFErrorCode>{0x20003});
  ASSERT_EQ(PDFDocCheckPassword(doc, "user"), 1);
  EXPECT_EQ(PDFAcroGetCount(doc), static_cast<int>(kFormCount));
  EXPECT_EQ(Name(kPersonAccent), "person.caf\xE9\x96x");
  EXPECT_EQ(Value(kPersonName), "Alice");
}

// Every field qpdf's form view lists (one line per widget): full name and
// value.
constexpr char kQpdfFields[] = R"(
import json, subprocess, sys
out = subprocess.run(["qpdf", "--json", "--json-key=acroform", sys.argv[1]], check=True, capture_output=True)
for f in json.loads(out.stdout)["acroform"]["fields"]:
    print("%s|%s" % (f["fullname"], f["value"]))
)";

TEST_F(FieldTest, FilledFieldsOverWidgetKidsReachQpdfAndTheRendering) {
  for (const char* tool : {"qpdf", "pdftoppm"}) ORVO_REQUIRE_TOOL(tool);
  Load("shapes.pdf");
  PDFAcroSetValueByIndex(doc, kTextBox1, "HELLO");
  PDFAcroSetValueByIndex(doc, kCheckBox1, "Yes");
  PDFAcroSetValueByIndex(doc, kListUtf16, "six");
  PDFAcroSetValueByIndex(doc, kPassword, "");
  ASSERT_EQ(PDFAcroChangeNameByName(doc, "Text Box 1", "NewTB"), 1);
  TempDir dir;
  const std::string path = dir.File("filled.pdf");
  ASSERT_NO_FATAL_FAILURE(SaveChecked(path));
  const std::string seen = PythonOverFiles(kQpdfFields, {path});
  for (const char* line :
       {"NewTB|u:HELLO\n", "Check Box 1|/Yes\n", "inh.a|u:pv\n", "dvonly.k|None\n", "lb|u:six\n", "pw|u:\n"})
    EXPECT_NE(seen.find(line), std::string::npos) << line << "in\n" << seen;
  EXPECT_EQ(seen.find("Text Box 1"), std::string::npos) << seen;
  // poppler draws the new text in the field's new face, and the check box
  // on.
  EXPECT_GT(DarkPixels(path, "", 20, 20, 160, 20), 20);
  EXPECT_GT(DarkPixels(path, "", 20, 86, 14, 14), 10);
}

// A form by pikepdf of a text field t, a combo box c and a list box l,
// each with an appearance of its value, at "path,font": the font their
// default appearance names (/Helv) is, in the form's resources, plain
// Helvetica, Helvetica with an encoding of its own (differences: A and B
// swapped; pdfdoc: part of PDFDocEncoding, as hyperref and Acrobat give
// it, in an encoding object of its own; outside: a glyph outside the Latin
// set in place of A), a composite font, missing, a font of no known
// widths (nowidths), or one of absurd metrics under an automatic size
// (absurd); quoted: the default appearance shows a string that looks like
// the selection of another font of the resources.
constexpr char kDrawnFields[] = R"(
import sys, pikepdf
from pikepdf import Array, Dictionary, Name, String
for arg in sys.argv[1:]:
  path, font = arg.split(",")
  pdf = pikepdf.new()
  pdf.add_blank_page(page_size=(200, 200))
  page = pdf.pages[0].obj
  helv = pdf.make_indirect(Dictionary(Type=Name.Font, Subtype=Name.Type1, BaseFont=Name.Helvetica))
  if font == "differences": helv.Encoding = Dictionary(Differences=Array([65, Name.B, Name.A]))
  if font == "pdfdoc": helv.Encoding = pdf.make_indirect(Dictionary(Type=Name.Encoding, Differences=Array([
      24, Name.breve, Name.caron, 128, Name.bullet, Name.dagger, Name.daggerdbl, Name.ellipsis, Name.emdash,
      Name.endash, 160, Name.Euro])))
  if font == "outside": helv.Encoding = Dictionary(Differences=Array([65, Name.Omega]))
  if font == "composite": helv.Subtype = Name.Type0
  if font == "nowidths": helv.BaseFont = Name.NoSuchFont
  if font == "absurd":
      helv.BaseFont = Name.Absurd
      helv.Encoding = Name.WinAnsiEncoding
      helv.FirstChar, helv.LastChar, helv.Widths = 32, 126, [1e39] * 95
      helv.FontDescriptor = Dictionary(Type=Name.FontDescriptor, FontName=Name.Absurd, Flags=32, Ascent=1e20,
                                       Descent=-200, CapHeight=700, ItalicAngle=0, StemV=80, FontBBox=[0, 0, 1000, 1000])
  cour = pdf.make_indirect(Dictionary(Type=Name.Font, Subtype=Name.Type1, BaseFont=Name.Courier))
  fonts = Dictionary(Font=Dictionary(Other=helv) if font == "missing" else Dictionary(Helv=helv, Cour=cour))
  da = {"absurd": "/Helv 0 Tf 0 g", "quoted": "/Helv 10 Tf ((/Cour 30 Tf)) Tj 0 g"}.get(font, "/Helv 10 Tf 0 g")
  page.Annots = Array()
  for i, (t, ft, extra) in enumerate([("t", Name.Tx, {}),
                                      ("c", Name.Ch, dict(Ff=0x20000, Opt=Array([String("a"), String("b")]))),
                                      ("l", Name.Ch, dict(Opt=Array([String("one"), String("two")])))]):
      v = "old" if ft == Name.Tx else str(extra["Opt"][0])
      face = pdf.make_stream(b"/Tx BMC BT /Helv 10 Tf 2 5 Td (" + v.encode() + b") Tj ET EMC", Type=Name.XObject,
                             Subtype=Name.Form, BBox=[0, 0, 150, 20], Resources=fonts)
      page.Annots.append(pdf.make_indirect(Dictionary(Type=Name.Annot, Subtype=Name.Widget, FT=ft, T=String(t),
          V=String(v), DA=String(da), Rect=[10, 10 + 40 * i, 160, 30 + 40 * i], F=4, P=page,
          AP=Dictionary(N=face), **extra)))
  pdf.Root.AcroForm = pdf.make_indirect(Dictionary(Fields=Array(list(page.Annots)), DR=fonts,
                                                   DA=String("/Helv 0 Tf 0 g")))
  pdf.save(path)
)";

// Whether the form asks readers to make appearances and the document has
// a script; for each field "T AP" when it has a normal appearance whose
// content shows its value, "T -" when not; with "fonts", the font each
// face names ("DR" for the form's own, the object its resources hold under
// that name, else its BaseFont), then the content of the first face.
constexpr char kAppearancesMade[] = R"(
import sys, pikepdf
with pikepdf.open(sys.argv[1]) as pdf:
    form = pdf.Root.AcroForm
    print("NeedAppearances", form.get("/NeedAppearances"), "script", "/Names" in pdf.Root)
    for f in form.Fields:
        n = f.get("/AP", {}).get("/N")
        print(str(f.T), "AP" if n is not None and bytes(f.V) in n.read_bytes() else "-")
    if len(sys.argv) > 2:
        out = []
        for f in form.Fields:
            for name, font in f.AP.N.Resources.Font.items():
                own = form.DR.Font.get(name)
                out.append("DR" if own is not None and own.objgen == font.objgen else str(font.BaseFont))
        print(" ".join(out))
        sys.stdout.flush()
        sys.stdout.buffer.write(form.Fields[0].AP.N.read_bytes())
)";

// A text or choice field whose value is set gets a face of its new value:
// in the font its default appearance names where that font can show it,
// else in Helvetica. No set asks readers to make appearances.
TEST(FieldAppearances, SetValuesGetFacesInTheirFontElseInHelvetica) {
  for (const char* tool : {"qpdf", "pdftotext"}) ORVO_REQUIRE_TOOL(tool);
  struct Case {
    const char* font;
    const char* text;  // the value set on t
    const char* after;
    const char* fonts;  // what the three faces are drawn in
    const char* drawn;  // what t's face shows, in its font's codes
  };
  constexpr char kAll[] = "NeedAppearances None script False\nt AP\nc AP\nl AP\n";
  constexpr char kOwn[] = "DR DR DR\n";
  constexpr char kHelvetica[] = "/Helvetica /Helvetica /Helvetica\n";
  const std::string omega("\xFE\xFF\x03\xA9", 4);  // a character WinAnsi and Standard lack
  const Case cases[] = {
      {"plain", "New text", kAll, kOwn, "/Helv 10 Tf"},
      // No font shows the character: the face says so.
      {"plain", omega.c_str(), "NeedAppearances None script False\nt -\nc AP\nl AP\n", "/Helvetica DR DR\n",
       "(?) Tj"},
      {"differences", "New text", kAll, kOwn, "(New text) Tj"},
      // The face shows the characters in the font's own codes.
      {"differences", "ABBA", "NeedAppearances None script False\nt -\nc AP\nl AP\n", kOwn, "(BAAB) Tj"},
      // An en dash and the euro sign, which the font has only through its
      // differences from the standard encoding.
      {"pdfdoc", "\x85 5\xA0", kAll, kOwn, "(\x85 5\xA0) Tj"},
      {"outside", "New text", kAll, kOwn, "(New text) Tj"},
      // Its only code for A shows another glyph.
      {"outside", "A", kAll, "/Helvetica DR DR\n", "(A) Tj"},
      {"composite", "New text", kAll, kHelvetica, "/Helv 10 Tf"},
      {"missing", "New text", kAll, kHelvetica, "/Helv 10 Tf"},
      {"nowidths", "New text", kAll, kHelvetica, "(New text) Tj"},
      // Widths no text can be laid out by: Helvetica, at a size that fits.
      {"absurd", "New text", kAll, kHelvetica, "/Helv 12 Tf"},
      // The font is the name before the last Tf outside strings.
      {"quoted", "New text", kAll, kOwn, "/Helv 10 Tf"},
  };
  TempDir dir;
  std::vector<std::string> sources;
  for (const Case& c : cases) sources.push_back(dir.File(std::string(c.font) + ".pdf,") + c.font);
  PythonOverFiles(kDrawnFields, sources);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.font) + " " + c.text);
    const std::string source = dir.File(std::string(c.font) + ".pdf"), path = dir.File("set.pdf");
    {
      Errors errors;
      CountingLib lib(Errors::Record, &errors);
      TPDFDoc* doc = PDFDocLoadFromFile(lib, source.c_str());
      ASSERT_NE(doc, nullptr);
      PDFAcroSetValueByIndex(doc, 0, c.text);
      PDFAcroSetValueByIndex(doc, 1, "b");
      PDFAcroSetValueByIndex(doc, 2, "two");
      PDFDocSaveToFile(doc, path.c_str());
      PDFDocClose(doc);
      EXPECT_TRUE(errors.Take().empty());
      EXPECT_EQ(lib.Done(), 0);
    }
    const CommandResult check = RunCommand("qpdf --check " + ShellQuote(path));
    EXPECT_EQ(check.status, 0) << check.output;
    const std::string seen = PythonOverFiles(kAppearancesMade, {path, "fonts"});
    const size_t fonts = std::strlen(c.after);
    EXPECT_EQ(seen.substr(0, fonts), c.after);
    const std::string faces = seen.substr(std::min(fonts, seen.size()));
    EXPECT_EQ(faces.substr(0, faces.find('\n') + 1), c.fonts);
    EXPECT_NE(faces.find(c.drawn), std::string::npos) << faces;
    EXPECT_EQ(faces.find(" 0 Tf"), std::string::npos) << faces;
    // poppler finds the choices in every font.
    const std::string text = RunTool("pdftotext " + ShellQuote(path) + " -");
    for (const char* shown : {"b", "two"}) EXPECT_NE(text.find(shown), std::string::npos) << text;
  }
}

TEST(FieldSweep, LoadListFillSaveFailsCleanlyAtEveryAllocation) {
  ASSERT_TRUE(Forms().error.empty()) << Forms().error;
  const Bytes file = ReadFileBytes(Forms().Path("form.pdf"));
  EXPECT_GT(SweepLoadChangeSave(file,
                                [](TPDFDoc* doc) {
                                  using namespace interactive;
                                  EXPECT_EQ(FieldList(doc)->count, static_cast<uint32_t>(kFormCount));
                                  FieldValueText(doc, kColor);
                                  FieldSetValue(doc, kPersonName, "Bob");
                                  FieldSetValue(doc, kColor, "Red");
                                  FieldSetValue(doc, kPersonAgree, "Yes");
                                  FieldSetValue(doc, kPick, "four");
                                  EXPECT_TRUE(FieldChangeName(doc, "blank", "renamed"));
                                }),
            0);
}

TEST(FieldSweep, FieldsOverWidgetKidsFillCleanlyAtEveryAllocation) {
  ASSERT_TRUE(Forms().error.empty()) << Forms().error;
  const Bytes file = ReadFileBytes(Forms().Path("shapes.pdf"));
  EXPECT_GT(SweepLoadChangeSave(file,
                                [](TPDFDoc* doc) {
                                  using namespace interactive;
                                  EXPECT_EQ(FieldList(doc)->count, static_cast<uint32_t>(kShapeCount));
                                  FieldSetValue(doc, kTwice, "x");
                                  FieldSetValue(doc, kCheckBox1, "Yes");
                                  FieldSetValue(doc, kListUtf16, "caf\xE9");
                                  FieldSetValue(doc, kPairs, "new");
                                }),
            0);
}

}  // namespace
}  // namespace orvo::test

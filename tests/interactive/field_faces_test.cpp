// Filling in fields of a form: each field set shows its new value in a
// face of its own, drawn as this engine draws faces, and every other field
// looks as it did, pixel for pixel, in poppler and in MuPDF, which say
// nothing new about the file. Forms made here (saved and loaded again, or
// filled in the session that made them), a form whose faces qpdf drew, a
// pdflatex (hyperref) form whose Helvetica has an encoding of its own,
// with faces qpdf drew, and a form of the shapes iText and other producers
// write, whose fonts cannot show every value: a default appearance naming
// a font the resources lack, a composite font, a font of no known widths
// or of absurd metrics, comb fields and widgets their MK turns.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "cos/cos_object.h"
#include "interactive/face_fonts.h"
#include "interactive/field_list.h"
#include "interactive/form_controls_fixture.h"
#include "orvopdf/orvopdf.h"
#include "support/doc_file.h"

namespace orvo::test {
namespace {

constexpr int kDpi = 72;

// A form by pikepdf whose text and choice fields qpdf gives faces of its
// own style: a text field, a multi-line one, a check box (with a face
// made by hand), a combo box and a list box on a page 300 x 400.
constexpr char kQpdfForm[] = R"(
import sys, pikepdf
from pikepdf import Array, Dictionary, Name, String
pdf = pikepdf.new()
pdf.add_blank_page(page_size=(300, 400))
page = pdf.pages[0].obj
helv = pdf.make_indirect(Dictionary(Type=Name.Font, Subtype=Name.Type1, BaseFont=Name.Helvetica,
                                    Encoding=Name.WinAnsiEncoding))
zadb = pdf.make_indirect(Dictionary(Type=Name.Font, Subtype=Name.Type1, BaseFont=Name.ZapfDingbats))
dr = Dictionary(Font=Dictionary(Helv=helv, ZaDb=zadb))
page.Annots = Array()
def widget(t, ft, rect, **extra):
    page.Annots.append(pdf.make_indirect(Dictionary(Type=Name.Annot, Subtype=Name.Widget, FT=ft, T=String(t),
        Rect=rect, F=4, P=page, MK=Dictionary(BC=[0, 0, 1], BG=[0.9, 0.9, 0.9]), **extra)))
widget("name", Name.Tx, [20, 350, 280, 375], V=String("Alice"), DA=String("/Helv 12 Tf 0 0 0.5 rg"))
widget("notes", Name.Tx, [20, 250, 280, 340], Ff=4096, V=String("One\nTwo"), DA=String("/Helv 10 Tf 0 g"))
on = pdf.make_stream(b"q 0 g BT /ZaDb 12 Tf 3 4 Td (4) Tj ET Q", Type=Name.XObject, Subtype=Name.Form,
                     BBox=[0, 0, 18, 18], Resources=dr)
off = pdf.make_stream(b"", Type=Name.XObject, Subtype=Name.Form, BBox=[0, 0, 18, 18])
widget("agree", Name.Btn, [20, 220, 38, 238], V=Name.Yes, AS=Name.Yes, AP=Dictionary(N=Dictionary(Yes=on, Off=off)))
widget("size", Name.Ch, [20, 180, 150, 200], Ff=0x20000, Opt=["S", "M", "L"], V=String("M"),
       DA=String("/Helv 10 Tf 0 g"))
widget("pick", Name.Ch, [20, 100, 150, 170], Opt=["one", "two", "three"], V=String("one"),
       DA=String("/Helv 10 Tf 0 g"))
pdf.Root.AcroForm = pdf.make_indirect(Dictionary(Fields=Array(list(page.Annots)), DR=dr,
                                                 DA=String("/Helv 0 Tf 0 g"), NeedAppearances=True))
pdf.save(sys.argv[1])
)";

// A hyperref form: a text field, a multi-line one, a check box, a combo
// box and a list box. hyperref gives its fields no faces and asks readers
// to make them; its Helvetica in DR has PDFDocEncoding as Differences.
constexpr char kHyperrefForm[] = R"(\documentclass{article}
\usepackage{hyperref}
\begin{document}
\begin{Form}
\TextField[name=name,width=6cm,value={Initial}]{Name:}\par\bigskip
\TextField[name=notes,multiline=true,width=8cm,height=3cm,value={One}]{Notes:}\par\bigskip
\CheckBox[name=agree,checked=true]{Agree}\par\bigskip
\ChoiceMenu[name=colour,combo=true,default=Red]{Colour:}{Red,Green,Blue}\par\bigskip
\ChoiceMenu[name=size,width=3cm,height=2cm]{Size:}{Small,Medium,Large}
\end{Form}
\end{document}
)";

// A form of the shapes iText and other producers write, on a page 300 x
// 400, each text field with a face of its value drawn by hand in Helvetica:
// name and city, whose default appearance names /F1, which the resources
// lack; price, in WinAnsi Helvetica; code, a comb of 6 cells; cjk, in a
// composite font; bare, in a font of no known widths; absurd, at an
// automatic size over a font whose Ascent is 1e20 and widths 1e39;
// turned, a widget its MK turns by 90 degrees; and a check box.
constexpr char kShapesForm[] = R"(
import sys, pikepdf
from pikepdf import Array, Dictionary, Name, String
pdf = pikepdf.new()
pdf.add_blank_page(page_size=(300, 400))
page = pdf.pages[0].obj
page.Contents = pdf.make_stream(b"0.9 g 0 0 10 10 re f")
def font(**d):
    return pdf.make_indirect(Dictionary(Type=Name.Font, **d))
helv = font(Subtype=Name.Type1, BaseFont=Name.Helvetica, Encoding=Name.WinAnsiEncoding)
zadb = font(Subtype=Name.Type1, BaseFont=Name.ZapfDingbats)
cid = font(Subtype=Name.Type0, BaseFont=Name.Foo, Encoding=Name("/Identity-H"),
           DescendantFonts=Array([Dictionary(Type=Name.Font, Subtype=Name.CIDFontType2, BaseFont=Name.Foo,
               CIDSystemInfo=Dictionary(Registry=String("Adobe"), Ordering=String("Identity"), Supplement=0))]))
bare = font(Subtype=Name.Type1, BaseFont=Name.Foo)
absurd = font(Subtype=Name.TrueType, BaseFont=Name.Bar, Encoding=Name.WinAnsiEncoding, FirstChar=32, LastChar=126,
              Widths=[1e39] * 95, FontDescriptor=Dictionary(Type=Name.FontDescriptor, FontName=Name.Bar, Flags=32,
                  Ascent=1e20, Descent=-200, CapHeight=700, ItalicAngle=0, StemV=80, FontBBox=[0, 0, 1000, 1000]))
dr = Dictionary(Font=Dictionary(Helv=helv, ZaDb=zadb, F2=cid, F3=bare, F4=absurd))
page.Annots = Array()
def face(content, w, h, **extra):
    return pdf.make_stream(content, Type=Name.XObject, Subtype=Name.Form, BBox=[0, 0, w, h], Resources=dr, **extra)
def widget(**d):
    page.Annots.append(pdf.make_indirect(Dictionary(Type=Name.Annot, Subtype=Name.Widget, F=4, P=page, **d)))
def text(t, rect, v, da, **extra):
    w, h = rect[2] - rect[0], rect[3] - rect[1]
    widget(FT=Name.Tx, T=String(t), Rect=rect, V=String(v), DA=String(da), MK=Dictionary(BC=[0, 0, 1]),
           AP=Dictionary(N=face(b"0 0 1 RG 0.5 0.5 %g %g re S /Tx BMC BT /Helv 10 Tf 0 g 3 6 Td (%s) Tj ET EMC"
                                % (w - 1, h - 1, v.encode()), w, h)), **extra)
text("name", [20, 360, 280, 385], "Alice", "/F1 12 Tf 0 g")
text("city", [20, 330, 280, 355], "Paris", "/F1 12 Tf 0 0 1 rg")
text("price", [20, 300, 280, 325], "5.00", "/Helv 12 Tf 0 g")
text("code", [20, 270, 200, 295], "ZZ", "/Helv 12 Tf 0 g", Ff=1 << 24, MaxLen=6)
text("cjk", [20, 240, 280, 265], "x", "/F2 12 Tf 0 g")
text("bare", [20, 210, 280, 235], "x", "/F3 12 Tf 0 g")
text("absurd", [20, 180, 280, 205], "x", "/F4 0 Tf 0 g")
widget(FT=Name.Tx, T=String("turned"), Rect=[240, 20, 270, 140], V=String("x"), DA=String("/Helv 12 Tf 0 g"),
       MK=Dictionary(R=90, BC=[1, 0, 0]),
       AP=Dictionary(N=face(b"1 0 0 RG 0.5 0.5 119 29 re S", 120, 30, Matrix=[0, 1, -1, 0, 30, 0])))
widget(FT=Name.Btn, T=String("agree"), Rect=[20, 140, 38, 158], V=Name.Yes, AS=Name.Yes,
       AP=Dictionary(N=Dictionary(Yes=face(b"q 0 g BT /ZaDb 12 Tf 3 4 Td (4) Tj ET Q", 18, 18),
                                  Off=face(b"q Q", 18, 18))))
pdf.Root.AcroForm = pdf.make_indirect(Dictionary(Fields=Array(list(page.Annots)), DR=dr, DA=String("/Helv 0 Tf 0 g")))
pdf.save(sys.argv[1])
)";

// Whether the form asks readers to make appearances, and whether the
// document carries the script that has viewers draw every field again.
constexpr char kAsks[] = R"(
import sys, pikepdf
with pikepdf.open(sys.argv[1]) as pdf:
    names = pdf.Root.get("/Names")
    js = names.get("/JavaScript") if names is not None else None
    print(pdf.Root.AcroForm.get("/NeedAppearances"), js is not None)
)";

constexpr double kMadePageHeight = 792;
constexpr char kAlpha[] =
    "Alpha line\nBravo charlie delta echo foxtrot golf hotel india juliet kilo lima mike";

// A push button "Press", an edit box, a multi-line edit box, a check box
// and a signature box.
void BuildControls(TPDFDoc* doc) {
  PDFDocAppendPage(doc, 612, kMadePageHeight);
  TPDFRect r = Rect(50, 700, 150, 730);
  PDFAcroObjectSetCaption(doc, PDFPageAppendPushButton(doc, 0, &r, "Btn"), "Press");
  r = Rect(50, 640, 250, 670);
  PDFAcroObjectSetCaption(doc, PDFPageAppendEditBox(doc, 0, &r, "Edit"), "Hello");
  r = Rect(50, 500, 250, 600);
  const uint32_t multi = PDFPageAppendEditBox(doc, 0, &r, "Multi");
  PDFAcroObjectSetFlag(doc, multi, PDFAcroFlagMultiline);
  PDFAcroObjectSetCaption(doc, multi, kAlpha);
  r = Rect(50, 450, 70, 470);
  PDFPageAppendCheckBox(doc, 0, &r, "Check", 1);
  r = Rect(50, 350, 250, 400);
  PDFPageAppendSignatureBox(doc, 0, &r, "Sig");
}

enum class Source { kMadeAndLoaded, kMadeInSession, kQpdf, kHyperref, kShapes };

// A value set on a field.
struct FieldSet {
  const char* field;
  const char* value;
  TPDFRect rect{};  // the field's, in PDF points; all 0: its widget's Rect
};

struct FillCase {
  const char* name;
  Source source;
  std::vector<FieldSet> sets;
  std::vector<std::string> shown;  // texts poppler and MuPDF find on the page after the sets
};

std::ostream& operator<<(std::ostream& os, const FillCase& c) { return os << c.name; }

struct Drawn {
  Raster poppler, mupdf;
};

Drawn Draw(const std::string& pdf, const TempDir& dir, const std::string& name) {
  Drawn d;
  const std::string base = dir.File(name);
  RunTool("pdftoppm -r " + std::to_string(kDpi) + " -f 1 -l 1 -singlefile -aa no -aaVector no " +
          ShellQuote(pdf) + " " + ShellQuote(base + "-poppler"));
  d.poppler = ReadPpm(base + "-poppler.ppm");
  RunTool("mutool draw -q -A 0 -c rgb -r " + std::to_string(kDpi) + " -o " + ShellQuote(base + "-mupdf.ppm") +
          " " + ShellQuote(pdf) + " 1");
  d.mupdf = ReadPpm(base + "-mupdf.ppm");
  return d;
}

// Pixels that differ outside the rectangles (points, with a pixel of room
// for their edges) and inside them.
struct Changes {
  int64_t outside = 0, inside = 0;
};
Changes Compare(const Raster& a, const Raster& b, double pageHeight, const std::vector<TPDFRect>& rects) {
  Changes c;
  if (a.width != b.width || a.height != b.height || a.width == 0) {
    c.outside = -1;
    return c;
  }
  const double s = kDpi / 72.0;
  for (int y = 0; y < a.height; ++y)
    for (int x = 0; x < a.width; ++x) {
      if (a.At(x, y) == b.At(x, y)) continue;
      const bool in = std::any_of(rects.begin(), rects.end(), [&](const TPDFRect& r) {
        return x >= r.xl * s - 1 && x <= r.xr * s + 1 && y >= (pageHeight - r.yr) * s - 1 &&
               y <= (pageHeight - r.yl) * s + 1;
      });
      ++(in ? c.inside : c.outside);
    }
  return c;
}

// What the readers say about a file as they draw it and take its text.
std::vector<std::string> Complaints(const std::string& pdf) {
  const std::string q = ShellQuote(pdf);
  return ToolComplaints({"pdftoppm -r 72 " + q + " 2>&1 >/dev/null", "pdftotext " + q + " /dev/null 2>&1",
                         "mutool draw -q -o /dev/null -F txt " + q + " 2>&1"});
}

std::string WithoutSpace(const std::string& s) {
  std::string out;
  for (const char c : s)
    if (!std::isspace(static_cast<unsigned char>(c))) out += c;
  return out;
}

class FieldFillTest : public ::testing::TestWithParam<FillCase> {};

TEST_P(FieldFillTest, OnlyTheFieldSetLooksDifferentInEveryReader) {
  for (const char* tool : {"qpdf", "pdftoppm", "pdftotext", "mutool"}) ORVO_REQUIRE_TOOL(tool);
  const FillCase& c = GetParam();
  TempDir dir;
  const std::string before = dir.File("before.pdf"), after = dir.File("after.pdf");
  double pageHeight = kMadePageHeight;
  CountingLib lib;
  TPDFDoc* doc = nullptr;
  switch (c.source) {
    case Source::kQpdf: {
      const std::string raw = dir.File("raw.pdf");
      PythonOverFiles(kQpdfForm, {raw});
      RunTool("qpdf --generate-appearances " + ShellQuote(raw) + " " + ShellQuote(before));
      pageHeight = 400;
      doc = PDFDocLoadFromFile(lib, before.c_str());
      break;
    }
    case Source::kHyperref: {
      ORVO_REQUIRE_TOOL("pdflatex");
      WriteFileBytes(dir.File("form.tex"), std::string(kHyperrefForm));
      // The ZapfDingbats metrics hyperref asks for are not installed with
      // the base TeX packages: pdflatex says so, and still makes the form.
      RunCommand("cd " + ShellQuote(dir.path()) + " && pdflatex -interaction=nonstopmode form.tex");
      RunTool("qpdf --generate-appearances " + ShellQuote(dir.File("form.pdf")) + " " + ShellQuote(before));
      doc = PDFDocLoadFromFile(lib, before.c_str());
      break;
    }
    case Source::kShapes: {
      PythonOverFiles(kShapesForm, {before});
      pageHeight = 400;
      doc = PDFDocLoadFromFile(lib, before.c_str());
      break;
    }
    case Source::kMadeAndLoaded:
    case Source::kMadeInSession: {
      doc = PDFDocCreate(lib);
      BuildControls(doc);
      PDFDocSaveToFile(doc, before.c_str());
      if (c.source == Source::kMadeAndLoaded) {
        PDFDocClose(doc);
        doc = PDFDocLoadFromFile(lib, before.c_str());
      }
      break;
    }
  }
  ASSERT_NE(doc, nullptr);
  std::vector<TPDFRect> rects;
  for (const FieldSet& set : c.sets) {
    const int index = PDFAcroGetIndexByName(doc, set.field, 1);
    ASSERT_GE(index, 0) << set.field;
    TPDFRect rect = set.rect;
    if (rect.xl == 0 && rect.yl == 0 && rect.xr == 0 && rect.yr == 0) {
      TCosObj* r = cos::DictValueByName(PDFAcroGetObjByIndex(doc, static_cast<uint32_t>(index)),
                                        core::StringToAtom(lib, "Rect"));
      ASSERT_EQ(cos::ArrayCount(r), 4u);
      rect = Rect(cos::NumberGetValue(cos::ArrayItem(r, 0)), cos::NumberGetValue(cos::ArrayItem(r, 1)),
                  cos::NumberGetValue(cos::ArrayItem(r, 2)), cos::NumberGetValue(cos::ArrayItem(r, 3)));
    }
    rects.push_back(rect);
    PDFAcroSetValueByIndex(doc, static_cast<uint32_t>(index), set.value);
  }
  PDFDocSaveToFile(doc, after.c_str());
  EXPECT_EQ(PPGetLastError(lib), 0u);
  PDFDocClose(doc);
  EXPECT_EQ(lib.Done(), 0);

  const CommandResult check = RunCommand("qpdf --check " + ShellQuote(after));
  EXPECT_EQ(check.status, 0) << check.output;
  // No reader is asked to draw the form anew.
  EXPECT_EQ(PythonOverFiles(kAsks, {after}), "None False\n");
  // Nothing they did not say of the form before.
  EXPECT_EQ(Complaints(after), Complaints(before));
  const Drawn was = Draw(before, dir, "before"), is = Draw(after, dir, "after");
  for (const auto& [reader, a, b] :
       {std::tuple{"poppler", &was.poppler, &is.poppler}, std::tuple{"mupdf", &was.mupdf, &is.mupdf}}) {
    const Changes changed = Compare(*a, *b, pageHeight, rects);
    EXPECT_EQ(changed.outside, 0) << reader;
    EXPECT_GT(changed.inside, 0) << reader;
  }
  // Each reader lays out its text of the page in its own way (a comb's
  // characters as words apart, or one to a line): the texts are looked
  // for without their spaces.
  const std::string poppler = RunTool("pdftotext -layout " + ShellQuote(after) + " -");
  const std::string mupdf = RunTool("mutool draw -q -F txt -o - " + ShellQuote(after) + " 1");
  for (const std::string& shown : c.shown)
    for (const std::string* text : {&poppler, &mupdf})
      EXPECT_NE(WithoutSpace(*text).find(WithoutSpace(shown)), std::string::npos) << shown << " in\n"
                                                                                  << *text;
}

INSTANTIATE_TEST_SUITE_P(
    Forms, FieldFillTest,
    ::testing::Values(
        FillCase{"edit",
                 Source::kMadeAndLoaded,
                 {{"Edit", "New value", Rect(50, 640, 250, 670)}},
                 {"Press", "New value"}},
        FillCase{
            "multi",
            Source::kMadeAndLoaded,
            {{"Multi", "One\r\nTwo three four five six seven eight nine ten eleven twelve thirteen fourteen",
              Rect(50, 500, 250, 600)}},
            {"Press", "One", "Two three four"}},
        FillCase{"session",
                 Source::kMadeInSession,
                 {{"Edit", "Filled here", Rect(50, 640, 250, 670)}},
                 {"Press", "Filled here"}},
        // Characters WinAnsi lacks (L with stroke, the fi ligature) are
        // drawn in Helvetica.
        FillCase{"session_outside_font",
                 Source::kMadeInSession,
                 {{"Edit",
                   "\x95\xF3"
                   "d\x9E \x93ve",
                   Rect(50, 640, 250, 670)}},
                 {"Press", "Łódž", "ve"}},
        FillCase{"qpdf_text", Source::kQpdf, {{"name", "Bob", Rect(20, 350, 280, 375)}}, {"Bob"}},
        FillCase{"qpdf_lines",
                 Source::kQpdf,
                 {{"notes", "First\nsecond line which is long enough to wrap", Rect(20, 250, 280, 340)}},
                 {"First", "second line which is long enough"}},
        FillCase{"qpdf_combo", Source::kQpdf, {{"size", "L", Rect(20, 180, 150, 200)}}, {}},
        FillCase{"qpdf_list", Source::kQpdf, {{"pick", "three", Rect(20, 100, 150, 170)}}, {"three"}},
        // PDFDocEncoding bytes: e-acute, en dash and the euro sign.
        FillCase{"hyperref_text", Source::kHyperref, {{"name", "Caf\xE9 \x85 5\xA0"}}, {"Café – 5€"}},
        FillCase{
            "hyperref_lines", Source::kHyperref, {{"notes", "First\nsecond line"}}, {"First", "second line"}},
        FillCase{"hyperref_combo", Source::kHyperref, {{"colour", "Blue"}}, {"Blue"}},
        FillCase{"hyperref_list", Source::kHyperref, {{"size", "Large"}}, {"Large"}},
        FillCase{"font_missing", Source::kShapes, {{"name", "Bob"}, {"city", "Lyon"}}, {"Bob", "Lyon"}},
        // A pound sign WinAnsi has, an L with stroke it lacks.
        FillCase{"outside_font",
                 Source::kShapes,
                 {{"price",
                   "\xA3"
                   "5.00\x95"}},
                 {"£5.00Ł"}},
        FillCase{"comb", Source::kShapes, {{"code", "AB12"}}, {"AB12"}},
        FillCase{"composite_font", Source::kShapes, {{"cjk", "Hello"}}, {"Hello"}},
        FillCase{"no_widths", Source::kShapes, {{"bare", "World"}}, {"World"}},
        FillCase{"absurd_metrics", Source::kShapes, {{"absurd", "Big"}}, {"Big"}},
        FillCase{"turned", Source::kShapes, {{"turned", "Up"}}, {"Up"}}),
    [](const auto& info) { return std::string(info.param.name); });

// The words poppler finds on page 1, with their boxes (points from the top
// left).
struct Word {
  std::string text;
  double xMin, yMin, xMax, yMax;
};
std::vector<Word> Words(const std::string& pdf) {
  std::vector<Word> words;
  std::istringstream lines(RunTool("pdftotext -bbox -f 1 -l 1 " + ShellQuote(pdf) + " -"));
  for (std::string line; std::getline(lines, line);) {
    Word w{};
    char text[64] = {};
    if (std::sscanf(line.c_str(), R"( <word xMin="%lf" yMin="%lf" xMax="%lf" yMax="%lf">%63[^<])", &w.xMin,
                    &w.yMin, &w.xMax, &w.yMax, text) == 5) {
      w.text = text;
      words.push_back(w);
    }
  }
  return words;
}

// A comb shows one character centred in each of its MaxLen cells, and a
// widget that MK turns shows its value turned with it, inside its
// rectangle: where poppler and MuPDF place them.
TEST(FieldFaceLayout, CombCellsAndTurnedWidgetsAsReadersPlaceThem) {
  for (const char* tool : {"pdftotext", "mutool"}) ORVO_REQUIRE_TOOL(tool);
  TempDir dir;
  const std::string before = dir.File("before.pdf"), after = dir.File("after.pdf");
  PythonOverFiles(kShapesForm, {before});
  CountingLib lib;
  TPDFDoc* doc = PDFDocLoadFromFile(lib, before.c_str());
  ASSERT_NE(doc, nullptr);
  PDFAcroSetValueByIndex(doc, static_cast<uint32_t>(PDFAcroGetIndexByName(doc, "code", 0)), "AB12");
  PDFAcroSetValueByIndex(doc, static_cast<uint32_t>(PDFAcroGetIndexByName(doc, "turned", 0)), "Up");
  PDFDocSaveToFile(doc, after.c_str());
  EXPECT_EQ(PPGetLastError(lib), 0u);
  PDFDocClose(doc);
  EXPECT_EQ(lib.Done(), 0);

  // The comb: [20 270 200 295], a border of 1, 6 cells.
  const double cell = (180 - 2) / 6.0;
  const std::vector<Word> words = Words(after);
  const std::string comb = "AB12";
  for (size_t i = 0; i < comb.size(); ++i) {
    SCOPED_TRACE(comb.substr(i, 1));
    const auto w = std::find_if(words.begin(), words.end(), [&](const Word& word) {
      return word.text == comb.substr(i, 1) && word.yMin > 400 - 295 && word.yMax < 400 - 270;
    });
    ASSERT_NE(w, words.end());
    EXPECT_NEAR((w->xMin + w->xMax) / 2, 20 + 1 + (static_cast<double>(i) + 0.5) * cell, 0.5);
  }
  // The turned widget: [240 20 270 140], its text running up the page.
  const auto up = std::find_if(words.begin(), words.end(), [](const Word& w) { return w.text == "Up"; });
  ASSERT_NE(up, words.end());
  EXPECT_GT(up->xMin, 240);
  EXPECT_LT(up->xMax, 270);
  EXPECT_GT(up->yMin, 400 - 140);
  EXPECT_LT(up->yMax, 400 - 20);
  EXPECT_GT(up->yMax - up->yMin, up->xMax - up->xMin);
  const std::string stext = RunTool("mutool draw -q -F stext -o - " + ShellQuote(after) + " 1");
  const size_t u = stext.find("c=\"U\"");
  ASSERT_NE(u, std::string::npos) << stext;
  const size_t line = stext.rfind("<line ", u);
  ASSERT_NE(line, std::string::npos);
  EXPECT_NE(stext.substr(line, stext.find('>', line) - line).find("dir=\"0 -1\""), std::string::npos)
      << stext.substr(line, 200);
  // MuPDF places each character of the comb in its cell too: its quad's
  // upper corners, in the comb's band.
  for (size_t i = 0; i < comb.size(); ++i) {
    bool found = false;
    for (size_t at = stext.find("<char quad=\""); at != std::string::npos && !found;
         at = stext.find("<char quad=\"", at + 1)) {
      double x0 = 0, y0 = 0, x1 = 0;
      const size_t c = stext.find("c=\"", at);
      if (std::sscanf(stext.c_str() + at, "<char quad=\"%lf %lf %lf", &x0, &y0, &x1) != 3 ||
          stext.compare(c + 3, 1, comb, i, 1) != 0 || y0 < 400 - 295 || y0 > 400 - 270)
        continue;
      found = true;
      EXPECT_NEAR((x0 + x1) / 2, 20 + 1 + (static_cast<double>(i) + 0.5) * cell, 0.5) << comb[i];
    }
    EXPECT_TRUE(found) << comb[i];
  }
}

// A default appearance is read as content: strings, names and numbers as
// the lexer takes them, the font the name right before the last Tf, and
// bytes that are no content stepped over.
TEST(DefaultAppearance, IsReadAsContent) {
  struct Case {
    const char* da;
    const char* font;  // nullptr: none
    double size;
    TPDFColorDevice device;
    double c0, c1;
  };
  const Case cases[] = {
      {"/F1 12 Tf ((/F9 99 Tf)) Tj 0 g", "F1", 12, PDFColorDeviceGray, 0, 0},
      {"/F1 12 Tf (\\) /F9 99 Tf) Tj", "F1", 12, PDFColorDeviceGray, 0, 0},
      {"/F1 12 Tf <2F46392039392054>9 Tf", "F1", 12, PDFColorDeviceGray, 0, 0},
      {"% /F9 99 Tf\n/F1 8 Tf", "F1", 8, PDFColorDeviceGray, 0, 0},
      {") /F2 9 Tf {junk} 0.5 g", "F2", 9, PDFColorDeviceGray, 0.5, 0},
      {"/F#31 8.5 Tf 1 0 0 rg", "F1", 8.5, PDFColorDeviceRGB, 1, 0},
      {"/Helv 9 Tf 0 0 1 rg 0.25 g", "Helv", 9, PDFColorDeviceGray, 0.25, 0},
      {"/Helv 0 Tf 0 0.5 0 1 k", "Helv", 0, PDFColorDeviceCMYK, 0, 0.5},
      {"/F1 12 Tf /F2 Tf", "F1", 12, PDFColorDeviceGray, 0, 0},
      {"/F1 12 Tf (never ended", "F1", 12, PDFColorDeviceGray, 0, 0},
      {"12 /F1 Tf", nullptr, 0, PDFColorDeviceGray, 0, 0},
      {"/F1 1e3 Tf", nullptr, 0, PDFColorDeviceGray, 0, 0},
      {"", nullptr, 0, PDFColorDeviceGray, 0, 0},
  };
  CountingLib lib;
  TPDFDoc* doc = PDFDocCreate(lib);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.da);
    cos::CosPtr da(cos::StringNew(doc, false, c.da, static_cast<uint32_t>(std::strlen(c.da))));
    const interactive::DefaultLook look = interactive::ReadDefaultLook(lib, da.get());
    EXPECT_EQ(look.hasFont, c.font != nullptr);
    if (c.font != nullptr) {
      EXPECT_EQ(look.font, core::StringToAtom(lib, c.font));
      EXPECT_EQ(look.size, c.size);
    }
    EXPECT_EQ(look.color.device, c.device);
    EXPECT_EQ(look.color.components[0], c.c0);
    EXPECT_EQ(look.color.components[1], c.c1);
  }
  EXPECT_EQ(PPGetLastError(lib), 0u);
  PDFDocClose(doc);
  EXPECT_EQ(lib.Done(), 0);
}

// Faces in the fallback font, of a comb and of a turned widget, drawn and
// saved, fail cleanly at every allocation.
TEST(FieldFaceSweep, FallbackCombAndTurnedFacesFailCleanlyAtEveryAllocation) {
  TempDir dir;
  const std::string path = dir.File("shapes.pdf");
  PythonOverFiles(kShapesForm, {path});
  const Bytes file = ReadFileBytes(path);
  EXPECT_GT(SweepLoadChangeSave(
                file,
                [](TPDFDoc* doc) {
                  using namespace interactive;
                  for (const auto& [field, value] : {std::pair{"name", "Bob"}, std::pair{"code", "AB12"},
                                                     std::pair{"turned", "Up"}, std::pair{"absurd", "x\x95"}})
                    FieldSetValue(doc, static_cast<uint32_t>(FieldIndexByName(doc, field, false)), value);
                }),
            0);
}

}  // namespace
}  // namespace orvo::test

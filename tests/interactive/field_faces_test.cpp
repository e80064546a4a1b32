// Filling in one field of a form: the field shows its new value in a face
// of its own, drawn as this engine draws faces, and every other field
// looks as it did, pixel for pixel, in poppler and in MuPDF. Forms made
// here (saved and loaded again, or filled in the session that made them),
// a form whose faces qpdf drew, and a pdflatex (hyperref) form whose
// Helvetica has an encoding of its own, with faces qpdf drew.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cos/cos_object.h"
#include "interactive/form_controls_fixture.h"
#include "orvopdf/orvopdf.h"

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

enum class Source { kMadeAndLoaded, kMadeInSession, kQpdf, kHyperref };

struct FillCase {
  const char* name;
  Source source;
  const char* field;
  const char* value;
  TPDFRect rect;                   // the field's, in PDF points; all 0: its widget's Rect
  std::vector<std::string> shown;  // lines of poppler's text of the page after the set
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

// Pixels that differ outside the rectangle (points, with a pixel of room
// for its edges) and inside it.
struct Changes {
  int64_t outside = 0, inside = 0;
};
Changes Compare(const Raster& a, const Raster& b, double pageHeight, const TPDFRect& r) {
  Changes c;
  if (a.width != b.width || a.height != b.height || a.width == 0) {
    c.outside = -1;
    return c;
  }
  const double s = kDpi / 72.0;
  for (int y = 0; y < a.height; ++y)
    for (int x = 0; x < a.width; ++x) {
      if (a.At(x, y) == b.At(x, y)) continue;
      const bool in = x >= r.xl * s - 1 && x <= r.xr * s + 1 && y >= (pageHeight - r.yr) * s - 1 &&
                      y <= (pageHeight - r.yl) * s + 1;
      ++(in ? c.inside : c.outside);
    }
  return c;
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
  const int index = PDFAcroGetIndexByName(doc, c.field, 1);
  ASSERT_GE(index, 0);
  TPDFRect rect = c.rect;
  if (rect.xl == 0 && rect.yl == 0 && rect.xr == 0 && rect.yr == 0) {
    TCosObj* r = cos::DictValueByName(PDFAcroGetObjByIndex(doc, static_cast<uint32_t>(index)),
                                      core::StringToAtom(lib, "Rect"));
    ASSERT_EQ(cos::ArrayCount(r), 4u);
    rect = Rect(cos::NumberGetValue(cos::ArrayItem(r, 0)), cos::NumberGetValue(cos::ArrayItem(r, 1)),
                cos::NumberGetValue(cos::ArrayItem(r, 2)), cos::NumberGetValue(cos::ArrayItem(r, 3)));
  }
  PDFAcroSetValueByIndex(doc, static_cast<uint32_t>(index), c.value);
  PDFDocSaveToFile(doc, after.c_str());
  EXPECT_EQ(PPGetLastError(lib), 0u);
  PDFDocClose(doc);
  EXPECT_EQ(lib.Done(), 0);

  const CommandResult check = RunCommand("qpdf --check " + ShellQuote(after));
  EXPECT_EQ(check.status, 0) << check.output;
  // No reader is asked to draw the form anew.
  EXPECT_EQ(PythonOverFiles(kAsks, {after}), "None False\n");
  const Drawn was = Draw(before, dir, "before"), is = Draw(after, dir, "after");
  for (const auto& [reader, a, b] :
       {std::tuple{"poppler", &was.poppler, &is.poppler}, std::tuple{"mupdf", &was.mupdf, &is.mupdf}}) {
    const Changes changed = Compare(*a, *b, pageHeight, rect);
    EXPECT_EQ(changed.outside, 0) << reader;
    EXPECT_GT(changed.inside, 0) << reader;
  }
  const std::string text = RunTool("pdftotext -layout " + ShellQuote(after) + " -");
  for (const std::string& line : c.shown)
    EXPECT_NE(text.find(line), std::string::npos) << line << " in\n" << text;
}

INSTANTIATE_TEST_SUITE_P(
    Forms, FieldFillTest,
    ::testing::Values(
        FillCase{"edit",
                 Source::kMadeAndLoaded,
                 "Edit",
                 "New value",
                 Rect(50, 640, 250, 670),
                 {"Press", "New value"}},
        FillCase{"multi",
                 Source::kMadeAndLoaded,
                 "Multi",
                 "One\r\nTwo three four five six seven eight nine ten eleven twelve thirteen fourteen",
                 Rect(50, 500, 250, 600),
                 {"Press", "One", "Two three four"}},
        FillCase{"session",
                 Source::kMadeInSession,
                 "Edit",
                 "Filled here",
                 Rect(50, 640, 250, 670),
                 {"Press", "Filled here"}},
        FillCase{"qpdf_text", Source::kQpdf, "name", "Bob", Rect(20, 350, 280, 375), {"Bob"}},
        FillCase{"qpdf_lines",
                 Source::kQpdf,
                 "notes",
                 "First\nsecond line which is long enough to wrap",
                 Rect(20, 250, 280, 340),
                 {"First", "second line which is long enough"}},
        FillCase{"qpdf_combo", Source::kQpdf, "size", "L", Rect(20, 180, 150, 200), {}},
        FillCase{"qpdf_list", Source::kQpdf, "pick", "three", Rect(20, 100, 150, 170), {"three"}},
        // PDFDocEncoding bytes: e-acute, en dash and the euro sign.
        FillCase{"hyperref_text", Source::kHyperref, "name", "Caf\xE9 \x85 5\xA0", {}, {"Café – 5€"}},
        FillCase{
            "hyperref_lines", Source::kHyperref, "notes", "First\nsecond line", {}, {"First", "second line"}},
        FillCase{"hyperref_combo", Source::kHyperref, "colour", "Blue", {}, {"Blue"}},
        FillCase{"hyperref_list", Source::kHyperref, "size", "Large", {}, {"Large"}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace orvo::test

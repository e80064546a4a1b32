// The linearized and packed layouts, judged by qpdf's linearization
// checker and by the usual readers: documents built with COS calls (one
// page; many pages sharing resources; an annotation that reuses another
// page's resources; outlines the document opens on; a bead chain that
// loops back), each plain and encrypted, and files of other producers
// loaded and saved again.
#include <algorithm>
#include <cstring>
#include <filesystem>

#include "cos/cos_build.h"
#include "document/pages.h"
#include "orvopdf/security.h"
#include "save_fixture.h"
#include "security/security_api.h"
#include "support/counting_alloc.h"
#include "support/doc_file.h"
#include "support/pdf_builder.h"

namespace orvo::test {
namespace {

// A case's name as gtest takes it: letters, digits and underscores.
std::string CaseName(std::string name) {
  for (char& c : name)
    if (c == '-') c = '_';
  return name;
}

TCosObj* Name(TPDFDoc* doc, const char* text) {
  return cos::NameNew(doc, false, core::StringToAtom(doc::LibOf(doc), text));
}

// Pages that share one indirect resource dictionary (a font) and one form
// XObject drawn on each page.
void SharedPages(TPDFDoc* doc, int count) {
  TPDFLib* lib = doc::LibOf(doc);
  TCosObj* first = AddPage(doc, 612, 792, 0, "Page 1");
  TCosObj* resources = cos::DictValueByName(first, core::StringToAtom(lib, "Resources"));
  TCosObj* shared = cos::DictNew(doc, true, 2);
  TCosObj* fonts = cos::Copy(doc, cos::DictValueByName(resources, core::StringToAtom(lib, "Font")));
  PutIn(shared, "Font", fonts);
  TCosObj* form = cos::StreamNew(doc, true, 3);
  PutIn(form, "Subtype", Name(doc, "Form"));
  PutIn(form, "BBox", RectArray(doc, 0, 0, 100, 100));
  const char ops[] = "0 0 100 100 re f\n";
  core::StreamWrite(form->stm.data, ops, sizeof ops - 1);
  TCosObj* xobjects = cos::DictNew(doc, false, 1);
  PutIn(shared, "XObject", xobjects);
  cos::DictAppend(xobjects, core::StringToAtom(lib, "X1"), form);
  for (int i = 0; i < count; ++i) {
    TCosObj* page = i == 0 ? first : AddPage(doc, 612, 792, 0, "Page " + std::to_string(i + 1));
    cos::DictAppend(page, core::StringToAtom(lib, "Resources"), shared);
  }
}

// Page 2 carries an annotation whose appearance uses page 1's resources.
void AnnotationReusesResources(TPDFDoc* doc) {
  TPDFLib* lib = doc::LibOf(doc);
  SharedPages(doc, 3);
  doc::LoadPages(doc);
  TCosObj* page1 = doc::PageEntry(doc, 0)->page;
  TCosObj* page2 = doc::PageEntry(doc, 1)->page;
  TCosObj* appearance = cos::StreamNew(doc, true, 3);
  PutIn(appearance, "Subtype", Name(doc, "Form"));
  PutIn(appearance, "BBox", RectArray(doc, 0, 0, 50, 50));
  cos::DictAppend(appearance, core::StringToAtom(lib, "Resources"),
                  cos::DictValueByName(page1, core::StringToAtom(lib, "Resources")));
  TCosObj* annot = cos::DictNew(doc, true, 5);
  PutIn(annot, "Type", Name(doc, "Annot"));
  PutIn(annot, "Subtype", Name(doc, "Square"));
  PutIn(annot, "Rect", RectArray(doc, 10, 10, 60, 60));
  cos::DictAppend(annot, core::StringToAtom(lib, "P"), page2);
  TCosObj* ap = cos::DictNew(doc, false, 1);
  PutIn(annot, "AP", ap);
  cos::DictAppend(ap, core::StringToAtom(lib, "N"), appearance);
  TCosObj* annots = cos::ArrayNew(doc, false, 1);
  PutIn(page2, "Annots", annots);
  cos::ArrayAppend(annots, annot);
}

// Outlines shown on opening, and a thread of three beads whose last bead
// points back at the second.
void OutlinesAndLoopingBeads(TPDFDoc* doc) {
  TPDFLib* lib = doc::LibOf(doc);
  SharedPages(doc, 3);
  doc::LoadPages(doc);
  TCosObj* outlines = cos::DictNew(doc, true, 3);
  TCosObj* item = cos::DictNew(doc, true, 4);
  PutIn(item, "Title", cos::StringNew(doc, false, "One", 3));
  cos::DictAppend(item, core::StringToAtom(lib, "Parent"), outlines);
  cos::DictAppend(outlines, core::StringToAtom(lib, "First"), item);
  cos::DictAppend(outlines, core::StringToAtom(lib, "Last"), item);
  PutIn(outlines, "Count", cos::IntNew(doc, false, 1));
  cos::DictAppend(doc->root, core::StringToAtom(lib, "Outlines"), outlines);
  PutIn(doc->root, "PageMode", Name(doc, "UseOutlines"));
  TCosObj* thread = cos::DictNew(doc, true, 2);
  TCosObj* beads[3];
  for (int i = 0; i < 3; ++i) {
    beads[i] = cos::DictNew(doc, true, 4);
    cos::DictAppend(beads[i], core::StringToAtom(lib, "P"), doc::PageEntry(doc, i)->page);
    PutIn(beads[i], "R", RectArray(doc, 0, 0, 100, 100));
  }
  for (int i = 0; i < 3; ++i)
    cos::DictAppend(beads[i], core::StringToAtom(lib, "N"), beads[i == 2 ? 1 : i + 1]);
  cos::DictAppend(thread, core::StringToAtom(lib, "F"), beads[0]);
  TCosObj* threads = cos::ArrayNew(doc, false, 1);
  PutIn(doc->root, "Threads", threads);
  cos::ArrayAppend(threads, thread);
}

void ExpectPacked(const std::string& path, const std::string& password = "") {
  const std::string q = ShellQuote(path);
  const std::string pw = password.empty() ? "" : " --password=" + ShellQuote(password);
  const CommandResult check = RunCommand("qpdf" + pw + " --check " + q);
  EXPECT_EQ(check.status, 0) << check.output;
  EXPECT_EQ(check.output.find("WARNING"), std::string::npos) << check.output;
  EXPECT_NE(RunCommand("qpdf --show-xref " + q + pw).output.find("compressed"), std::string::npos) << path;
  const std::string upw = password.empty() ? "" : " -upw " + ShellQuote(password);
  EXPECT_EQ(RunCommand("pdfinfo" + upw + " " + q + " >/dev/null").status, 0) << path;
  const std::string mpw = password.empty() ? "" : " -p " + ShellQuote(password);
  EXPECT_EQ(RunCommand("mutool info" + mpw + " " + q + " >/dev/null").status, 0) << path;
}

struct Built {
  const char* name;
  void (*fill)(TPDFDoc*);
};

const Built kBuilt[] = {
    {"one-page", [](TPDFDoc* d) { AddPage(d, 612, 792, 0, "Only"); }},
    {"shared-500", [](TPDFDoc* d) { SharedPages(d, 500); }},
    {"annotation", AnnotationReusesResources},
    {"outlines-beads", OutlinesAndLoopingBeads},
};

// Security for each case: none, RC4 and AES.
const int kAlgorithms[] = {-1, PDFCryptoRC4_128, PDFCryptoAES_128, PDFCryptoAES_256};

void PrintTo(const Built& b, std::ostream* os) { *os << b.name; }

class LinearizedBuilt : public ::testing::TestWithParam<std::tuple<Built, int>> {};

TEST_P(LinearizedBuilt, PassesTheLinearizationCheckerPlainAndEncrypted) {
  ASSERT_NO_FATAL_FAILURE(RequireCheckTools());
  const auto& [b, algorithm] = GetParam();
  const std::string dir = MakeScratchDir("linearized");
  for (bool packed : {false, true}) {
    const std::string name =
        std::string(b.name) + "-" + std::to_string(algorithm) + (packed ? "-packed" : "");
    SCOPED_TRACE(name);
    CountingLib lib;
    TPDFDoc* doc = doc::Create(lib);
    ASSERT_EQ(CodeOf([&] { b.fill(doc); }), 0u);
    if (algorithm >= 0) security::SetSecurity(doc, 0xFFFFFFFC, algorithm, "user", "owner");
    if (packed) {
      doc->linearized = 0;
      doc->packed = 1;
    }
    const std::string path = dir + "/" + name + ".pdf";
    ASSERT_EQ(CodeOf([&] { doc::SaveToFile(doc, path.c_str()); }), 0u);
    // A second save of the same document is as good as the first.
    const std::string again = dir + "/" + name + "-again.pdf";
    ASSERT_EQ(CodeOf([&] { doc::SaveToFile(doc, again.c_str()); }), 0u);
    doc::Close(doc);
    EXPECT_EQ(lib.Done(), 0);
    for (const std::string& p : {path, again}) {
      if (packed)
        ExpectPacked(p, algorithm >= 0 ? "user" : "");
      else
        ExpectLinearized(p, algorithm >= 0 ? "owner" : "");
    }
    // AES-256 is declared before anything is written: the header says
    // 1.7 and the written catalog carries the extension level.
    if (algorithm == PDFCryptoAES_256) {
      const CommandResult declared = RunCommand(
          "/usr/bin/python3 -c \"import sys, pikepdf\n"
          "pdf = pikepdf.open(sys.argv[1], password='user')\n"
          "print(pdf.pdf_version, int(pdf.Root.Extensions.ADBE.ExtensionLevel))\" " +
          ShellQuote(path));
      EXPECT_EQ(declared.output, "1.7 3\n") << declared.output;
    }
  }
  // The bead chain that loops back through a later bead was fixed up and
  // ended: each bead names its thread and is listed in its page's B.
  if (std::string(b.name) == "outlines-beads" && algorithm == -1) {
    const CommandResult beads = RunCommand(
        "/usr/bin/python3 -c \"import sys, pikepdf\n"
        "pdf = pikepdf.open(sys.argv[1])\n"
        "t = pdf.Root.Threads[0]\n"
        "b = t.F\n"
        "for i in range(3):\n"
        "    assert b.T.objgen == t.objgen, i\n"
        "    assert any(x.objgen == b.objgen for x in b.P.B), i\n"
        "    b = b.N\n"
        "print('beads ok')\n\" " +
        ShellQuote(dir + "/outlines-beads--1.pdf"));
    EXPECT_NE(beads.output.find("beads ok"), std::string::npos) << beads.output;
  }
  if (!::testing::Test::HasFailure()) std::filesystem::remove_all(dir);
}

std::string BuiltCaseName(const ::testing::TestParamInfo<std::tuple<Built, int>>& info) {
  const char* const security[] = {"plain", "rc4_128", "aes_128", "aes_256"};
  const auto at = std::find(std::begin(kAlgorithms), std::end(kAlgorithms), std::get<1>(info.param));
  return CaseName(std::get<0>(info.param).name) + "_" + security[at - std::begin(kAlgorithms)];
}

INSTANTIATE_TEST_SUITE_P(Documents, LinearizedBuilt,
                         ::testing::Combine(::testing::ValuesIn(kBuilt), ::testing::ValuesIn(kAlgorithms)),
                         BuiltCaseName);

// Files of Ghostscript, qpdf in three layouts, MuPDF and cairo, made once
// for the build tree.
const ScriptFixtures& ProducersFiles() {
  static const ScriptFixtures made = MakeScriptFixtures(
      "linearized_producers",
      "set -e\n"
      "ps2pdf pages.ps gs.pdf\n"
      "qpdf gs.pdf qpdf.pdf\n"
      "qpdf --object-streams=generate gs.pdf objstm.pdf\n"
      "qpdf --linearize gs.pdf linear.pdf\n"
      "mutool create -o mutool.pdf content.txt content.txt\n"
      "pdftocairo -pdf gs.pdf cairo.pdf\n",
      {"qpdf", "ps2pdf", "mutool", "pdftocairo"},
      {{"pages.ps",
        "%!PS\n/Helvetica findfont 20 scalefont setfont\n"
        "1 1 4 { /n exch def 72 500 moveto (Page ) show n 3 string cvs show showpage } for\n"},
       {"content.txt", "BT /F1 12 Tf 72 720 Td (Hello) Tj ET\n"}});
  return made;
}

class LinearizedProducers : public ::testing::TestWithParam<const char*> {};

TEST_P(LinearizedProducers, SavedAgainAreLinearizedAndPackedCleanly) {
  const ScriptFixtures& made = ProducersFiles();
  ORVO_REQUIRE_FIXTURES(made.error);
  const std::string source = made.Path(std::string(GetParam()) + ".pdf");
  const std::string dir = MakeScratchDir(std::string("linearized-") + GetParam());
  for (int algorithm : kAlgorithms) {
    for (bool packed : {false, true}) {
      const std::string out = dir + "/" + std::to_string(algorithm) + (packed ? ".packed" : "") + ".pdf";
      SCOPED_TRACE(out);
      CountingLib lib;
      TPDFDoc* doc = nullptr;
      ASSERT_EQ(CodeOf([&] { doc = doc::LoadFromFile(lib, source.c_str()); }), 0u);
      if (algorithm >= 0) security::SetSecurity(doc, 0xFFFFFFFC, algorithm, "user", "owner");
      doc->linearized = !packed;
      doc->packed = packed;
      ASSERT_EQ(CodeOf([&] { doc::SaveToFile(doc, out.c_str()); }), 0u);
      doc::Close(doc);
      EXPECT_EQ(lib.Done(), 0);
      if (packed)
        ExpectPacked(out, algorithm >= 0 ? "user" : "");
      else
        ExpectLinearized(out, algorithm >= 0 ? "owner" : "");
    }
  }
  if (!::testing::Test::HasFailure()) std::filesystem::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(Files, LinearizedProducers,
                         ::testing::Values("gs", "qpdf", "objstm", "linear", "mutool", "cairo"),
                         [](const auto& info) { return std::string(info.param); });

// Files whose objects a reader's checker attributes in a way a plain
// walk gets wrong: thumbnails that share objects with their pages (a
// colour space, the page's own image, an object another page key reaches
// after the thumbnail), and outlines held directly in the catalog, shown
// on opening and not. Every saved file must pass the linearization check
// without a warning, keep its thumbnails and outlines, and draw as before.
constexpr char kAttributionFiles[] = R"PY(
import sys, zlib, pikepdf
from pikepdf import Name, Dictionary, Array, Stream
def image(pdf, shade, cs=Name.DeviceGray):
    s = Stream(pdf, zlib.compress(bytes([shade]) * 64))
    s.Width = 8; s.Height = 8; s.ColorSpace = cs; s.BitsPerComponent = 8; s.Filter = Name.FlateDecode
    return s
def make(pages, thumbs, outlines=None):
    pdf = pikepdf.new()
    cs = pdf.make_indirect(Array([Name.Indexed, Name.DeviceRGB, 1, pikepdf.String(b'\0\0\0\xff\x80\0')]))
    font = pdf.make_indirect(Dictionary(Type=Name.Font, Subtype=Name.Type1, BaseFont=Name.Helvetica))
    for i in range(pages):
        pdf.add_blank_page(page_size=(200, 200))
        p = pdf.pages[i]
        img = image(pdf, i % 2, cs); img.Type = Name.XObject; img.Subtype = Name.Image
        img = pdf.make_indirect(img)
        p.Resources = Dictionary(XObject=Dictionary(Im0=img), Font=Dictionary(F1=font))
        p.Contents = pdf.make_stream(b'q 100 0 0 100 50 50 cm /Im0 Do Q BT /F1 12 Tf 20 20 Td (p%d) Tj ET' % i)
        if thumbs == 'shared-space': p.Thumb = pdf.make_indirect(image(pdf, 1, cs))
        elif thumbs == 'own-image': p.Thumb = img
        elif thumbs == 'later-key':
            t = pdf.make_indirect(Dictionary(S=Name.Dissolve))
            th = image(pdf, 40); th.Trans = t
            p.Thumb = pdf.make_indirect(th); p.Trans = t
    if outlines:
        items = [pdf.make_indirect(Dictionary(Title=pikepdf.String('Part %d' % k),
                                              Dest=Array([pdf.pages[k].obj, Name.Fit]))) for k in range(pages)]
        pdf.Root.Outlines = Dictionary(Type=Name.Outlines, First=items[0], Last=items[-1], Count=len(items))
        for k, item in enumerate(items):
            item.Parent = pdf.Root.Outlines
            if k > 0: item.Prev = items[k - 1]
            if k + 1 < len(items): item.Next = items[k + 1]
        if outlines == 'open': pdf.Root.PageMode = Name.UseOutlines
    return pdf
cases = {'thumb-one-page': (1, 'shared-space'), 'thumb-shared-space': (3, 'shared-space'),
         'thumb-own-image': (3, 'own-image'), 'thumb-later-key': (2, 'later-key'),
         'outlines-direct-open': (3, None, 'open'),
         'outlines-direct': (3, None, 'closed')}
for name, args in cases.items(): make(*args).save(sys.argv[1] + '/' + name + '.pdf')
)PY";

const ScriptFixtures& AttributionFiles() {
  static const ScriptFixtures made =
      MakeScriptFixtures("linearized_attribution", "/usr/bin/python3 make.py .\n", {"/usr/bin/python3"},
                         {{"make.py", kAttributionFiles}});
  return made;
}

class LinearizedAttribution : public ::testing::TestWithParam<const char*> {};

TEST_P(LinearizedAttribution, DescribedAsReadersCheckThem) {
  ASSERT_NO_FATAL_FAILURE(RequireCheckTools());
  const ScriptFixtures& made = AttributionFiles();
  ORVO_REQUIRE_FIXTURES(made.error);
  const std::string dir = MakeScratchDir("linearized-attribution");
  const std::string name = GetParam();
  const std::string source = made.Path(name + ".pdf");
  ExpectValidPdf(source);
  for (int algorithm : {-1, static_cast<int>(PDFCryptoAES_128)}) {
    const std::string out = dir + "/" + name + "." + std::to_string(algorithm) + ".pdf";
    SCOPED_TRACE(out);
    CountingLib lib;
    TPDFDoc* doc = nullptr;
    ASSERT_EQ(CodeOf([&] { doc = doc::LoadFromFile(lib, source.c_str()); }), 0u);
    if (algorithm >= 0) security::SetSecurity(doc, 0xFFFFFFFC, algorithm, "user", "owner");
    doc->linearized = 1;
    doc->packed = 0;
    ASSERT_EQ(CodeOf([&] { doc::SaveToFile(doc, out.c_str()); }), 0u);
    doc::Close(doc);
    EXPECT_EQ(lib.Done(), 0);
    ExpectLinearized(out, algorithm >= 0 ? "owner" : "");
    // Thumbnails and outline titles, and the pictures (with anything
    // poppler says), are those of the source.
    const auto facts = [](const std::string& path, const std::string& password) {
      return RunCommand(
                 "/usr/bin/python3 -c \"import sys, pikepdf\n"
                 "pdf = pikepdf.open(sys.argv[1], password=sys.argv[2])\n"
                 "o = pdf.Root.get('/Outlines')\n"
                 "t = []\n"
                 "i = o.First if o is not None else None\n"
                 "while i is not None: t.append(str(i.Title)); i = i.get('/Next')\n"
                 "print(sum('/Thumb' in p.obj for p in pdf.pages), t)\" " +
                 ShellQuote(path) + " " + ShellQuote(password))
          .output;
    };
    const std::string password = algorithm >= 0 ? "user" : "";
    EXPECT_EQ(facts(out, password), facts(source, ""));
    const std::string upw = algorithm >= 0 ? " -upw user " : " ";
    EXPECT_TRUE(RunCommand("pdftoppm -r 20" + upw + ShellQuote(out)).output ==
                RunCommand("pdftoppm -r 20 " + ShellQuote(source)).output);
  }
  if (!::testing::Test::HasFailure()) std::filesystem::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(Files, LinearizedAttribution,
                         ::testing::Values("thumb-one-page", "thumb-shared-space", "thumb-own-image",
                                           "thumb-later-key", "outlines-direct-open", "outlines-direct"),
                         [](const auto& info) { return CaseName(info.param); });

// Loads `source`, saves it linearized to `out` and runs the linearization
// checks on the result.
void ResaveLinearized(const std::string& source, const std::string& out) {
  CountingLib lib;
  TPDFDoc* doc = nullptr;
  ASSERT_EQ(CodeOf([&] { doc = doc::LoadFromFile(lib, source.c_str()); }), 0u);
  doc->linearized = 1;
  doc->packed = 0;
  ASSERT_EQ(CodeOf([&] { doc::SaveToFile(doc, out.c_str()); }), 0u);
  doc::Close(doc);
  EXPECT_EQ(lib.Done(), 0);
  ExpectLinearized(out);
}

// A page dictionary that a catalog entry or the Info names itself: readers
// count the page among the objects of that entry, so the page can no longer
// open its own section. The same for a page listed twice in Kids, which
// readers take for two pages. Every page must keep its section, and what
// the entries and pages hold must read and draw as in the source.
struct NamedPageCase {
  const char* name;
  const char* catalog;  // added to the catalog
  const char* kids;
  const char* trailer;  // added to the trailer
};

void PrintTo(const NamedPageCase& c, std::ostream* os) { *os << c.name; }

class LinearizedNamedPages : public ::testing::TestWithParam<NamedPageCase> {};

TEST_P(LinearizedNamedPages, KeepTheirSections) {
  ASSERT_NO_FATAL_FAILURE(RequireCheckTools());
  const NamedPageCase& c = GetParam();
  const std::string dir = MakeScratchDir("linearized-page-entries");
  PdfBuilder b;
  b.Set(1, std::string("<</Type/Catalog/Pages 2 0 R") + c.catalog + ">>");
  int count = 0;
  for (const char* k = c.kids; *k != '\0'; ++k) count += *k == 'R';
  b.Set(2, std::string("<</Type/Pages/Kids[") + c.kids + "]/Count " + std::to_string(count) + ">>");
  b.Set(3, "<</Type/Page/Parent 2 0 R/MediaBox[0 0 200 200]/Contents 4 0 R>>");
  b.SetStream(4, "", "0 0 1 rg 20 20 100 50 re f");
  if (std::strstr(c.kids, "8 0 R") != nullptr) {
    b.Set(7, "[3 0 R]");
    for (uint32_t node : {8, 9}) b.Set(node, "<</Type/Pages/Parent 2 0 R/Kids 7 0 R/Count 1>>");
  }
  if (std::strstr(c.kids, "5 0 R") != nullptr) {
    b.Set(5, "<</Type/Page/Parent 2 0 R/MediaBox[0 0 300 200]/Contents 6 0 R>>");
    b.SetStream(6, "", "1 0 0 rg 50 50 100 100 re f");
  }
  b.EndRevision(PdfBuilder::Xref::kClassic, std::string("/Root 1 0 R") + c.trailer);
  const std::string source = dir + "/" + c.name + ".pdf", out = dir + "/" + c.name + ".lin.pdf";
  WriteFileBytes(source, b.bytes());
  ResaveLinearized(source, out);
  const auto facts = [](const std::string& path) {
    return RunCommand(
               "/usr/bin/python3 -c \"import sys, pikepdf\n"
               "pdf = pikepdf.open(sys.argv[1])\n"
               "print([(list(p.MediaBox), p.Contents.read_bytes()) for p in pdf.pages])\n"
               "info = pdf.trailer.get('/Info')\n"
               "for k, v in list(pdf.Root.items()) + ([('Info', info)] if info is not None else []):\n"
               "    if k != '/Pages' and isinstance(v, pikepdf.Dictionary) and '/Type' in v:\n"
               "        c = v.get('/Contents')\n"
               "        print(k, v.get('/Type'), c.read_bytes() if c is not None else None)\n\" " +
               ShellQuote(path))
        .output;
  };
  EXPECT_EQ(facts(out), facts(source));
  // The pixels alone: poppler reports that a source's form (a page here)
  // has no Fields, which the save gives it.
  EXPECT_TRUE(RunCommand("pdftoppm -r 20 " + ShellQuote(out), false).output ==
              RunCommand("pdftoppm -r 20 " + ShellQuote(source), false).output);
  if (!::testing::Test::HasFailure()) std::filesystem::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LinearizedNamedPages,
    ::testing::Values(NamedPageCase{"acroform", "/AcroForm 3 0 R", "3 0 R", ""},
                      NamedPageCase{"openaction", "/OpenAction 3 0 R", "3 0 R", ""},
                      NamedPageCase{"threads", "/Threads 3 0 R", "3 0 R", ""},
                      NamedPageCase{"viewerpreferences", "/ViewerPreferences 3 0 R", "3 0 R", ""},
                      NamedPageCase{"outlines", "/Outlines 3 0 R /PageMode /UseOutlines", "3 0 R", ""},
                      NamedPageCase{"info", "", "3 0 R", "/Info 3 0 R"},
                      NamedPageCase{"later-page", "/AcroForm 5 0 R /OpenAction 3 0 R", "3 0 R 5 0 R", ""},
                      NamedPageCase{"twice", "/AcroForm 3 0 R", "3 0 R 3 0 R", ""},
                      NamedPageCase{"twice-apart", "", "3 0 R 5 0 R 3 0 R", ""},
                      // Two nodes with one Kids array between them.
                      NamedPageCase{"shared-kids", "/OpenAction 3 0 R", "8 0 R 9 0 R", ""}),
    [](const auto& info) { return CaseName(info.param.name); });

// Outlines whose items are all direct dictionaries, nested in each other
// (three levels under the outline dictionary): the only back-links such a
// file can write are copies for Last, and references for Parent to
// something else, here an object the file holds as null. Readers count no
// object behind a key whose value is null, and walk the items through
// First and Next, which they need to be able to climb back through Parent.
// The objects the writer numbers itself before it renumbers (direct
// outline items, a page listed twice) take the number the table gives
// them, which a deletion of the last object moved past the table's end:
// the references to them must name that number, or the outline and the
// page are lost.
TEST(Linearized, ObjectsNumberedAfterADeletionKeepTheirReferences) {
  ASSERT_NO_FATAL_FAILURE(RequireCheckTools());
  CountingLib lib;
  TPDFDoc* doc = doc::Create(lib);
  ScopedClose closer{doc};
  AddPage(doc, 200, 100, 0, "Twice");
  doc::LoadPages(doc);
  TCosObj* page = doc::PageEntry(doc, 0)->page;
  TCosObj* tree = cos::DictValueByName(doc->root, core::StringToAtom(lib, "Pages"));
  cos::ArrayAppend(cos::DictValueByName(tree, core::StringToAtom(lib, "Kids")), page);
  cos::DictValueByName(tree, core::StringToAtom(lib, "Count"))->intValue = 2;
  TCosObj* outlines = cos::DictNew(doc, false, 2);
  PutIn(outlines, "Type", Name(doc, "Outlines"));
  PutIn(outlines, "Count", cos::IntNew(doc, false, 0));
  PutIn(doc->root, "Outlines", outlines);
  // The last object deleted: no number up to it is handed out again.
  doc::DeleteFromDoc(doc, cos::GetID(cos::IntNew(doc, true, 1)));
  std::string saved;
  ASSERT_EQ(CodeOf([&] { saved = SaveBytes(doc); }), 0u);
  const std::string path = MakeScratchDir("linearized-after-deletion") + "/out.pdf";
  WriteFileBytes(path, saved);
  ExpectLinearized(path);
  EXPECT_EQ(RunTool("/usr/bin/python3 -c \"import pikepdf,sys; p=pikepdf.open(sys.argv[1]); "
                    "print(len(p.pages), p.Root.get('/Outlines', {}).get('/Type'))\" " +
                    ShellQuote(path)),
            "2 /Outlines\n");
}

TEST(Linearized, DirectOutlineItemsAreSavedAsTheTreeReadersWalk) {
  ASSERT_NO_FATAL_FAILURE(RequireCheckTools());
  struct Case {
    const char* name;
    bool open;        // shown at opening
    bool lastCopies;  // Last holds a copy of the last item
    const char* parent;
    const char* firstPageKey;
  };
  const Case cases[] = {
      {"bare", false, false, "", ""},
      {"open-copies", true, true, "", ""},
      {"open-null-parents", true, true, "/Parent 63 0 R", ""},
      {"null-parents", false, false, "/Parent 63 0 R", ""},
      {"page-key-null", true, true, "", "/PieceInfo 63 0 R"},
  };
  constexpr int kPages = 30;
  const auto pageRef = [](int index) { return std::to_string(3 + 2 * index) + " 0 R"; };
  const std::string dir = MakeScratchDir("linearized-direct-outlines");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PdfBuilder b;
    std::string kids;
    for (int i = 0; i < kPages; ++i) {
      kids += pageRef(i) + " ";
      b.Set(3 + 2 * i, "<</Type/Page/Parent 2 0 R/MediaBox[0 0 200 200]/Contents " +
                           std::to_string(4 + 2 * i) + " 0 R" + (i == 0 ? c.firstPageKey : "") + ">>");
      b.SetStream(4 + 2 * i, "", "0 0 " + std::to_string(10 + i) + " 10 re f");
    }
    b.Set(2, "<</Type/Pages/Kids[" + kids + "]/Count " + std::to_string(kPages) + ">>");
    b.Set(3 + 2 * kPages, "null");
    const auto item = [&](const std::string& title, int page, const std::string& inner) {
      return "<</Title(" + title + ")/Dest[" + pageRef(page) + "/Fit]" + c.parent + inner + ">>";
    };
    const auto last = [&](const std::string& copy) { return c.lastCopies ? "/Last" + copy : std::string(); };
    const std::string g2 = item("G2", 5, ""), g1 = item("G1", 4, "/Next" + g2);
    const std::string c2 = item("C2", 10, ""),
                      c1 = item("C1", 2, "/Count 2/First" + g1 + last(g2) + "/Next" + c2);
    const std::string t2 = item("T2", 20, ""),
                      t1 = item("T1", 0, "/Count 2/First" + c1 + last(c2) + "/Next" + t2);
    b.Set(1, "<</Type/Catalog/Pages 2 0 R/Outlines<</Type/Outlines/Count 6/First" + t1 + last(t2) + ">>" +
                 (c.open ? "/PageMode/UseOutlines" : "") + ">>");
    b.EndRevision(PdfBuilder::Xref::kClassic, "/Root 1 0 R");
    const std::string source = dir + "/" + c.name + ".pdf", out = dir + "/" + c.name + ".lin.pdf";
    WriteFileBytes(source, b.bytes());
    ResaveLinearized(source, out);
    // The tree as two readers walk it: level, title and page of each item.
    const CommandResult walked = RunCommand(
        "/usr/bin/python3 -c \"import sys, pikepdf\n"
        "pdf = pikepdf.open(sys.argv[1])\n"
        "pages = {p.objgen: i for i, p in enumerate(pdf.pages)}\n"
        "def walk(items, level):\n"
        "    for i in items:\n"
        "        print(level, i.title, pages[i.destination[0].objgen])\n"
        "        walk(i.children, level + 1)\n"
        "with pdf.open_outline() as o: walk(o.root, 0)\" " +
        ShellQuote(out));
    EXPECT_EQ(walked.output, "0 T1 0\n1 C1 2\n2 G1 4\n2 G2 5\n1 C2 10\n0 T2 20\n");
    const CommandResult shown = RunCommand("mutool show " + ShellQuote(out) + " outline");
    EXPECT_EQ(shown.status, 0) << shown.output;
    std::string titles;
    for (size_t at = shown.output.find('"'); at != std::string::npos; at = shown.output.find('"', at + 1)) {
      const size_t end = shown.output.find('"', at + 1);
      if (end == std::string::npos) break;
      titles += shown.output.substr(at + 1, end - at - 1) + " ";
      at = end;
    }
    EXPECT_EQ(titles, "T1 C1 G1 G2 C2 T2 ") << shown.output;
  }
  if (!::testing::Test::HasFailure()) std::filesystem::remove_all(dir);
}

// The shapes of the two tests above made with COS calls: the first page
// is also the catalog's ViewerPreferences, and the outline items are
// direct, the first holding a copy of the second as Last. `twice` lists
// the last page in Kids a second time.
void PagesNamedTwiceAndDirectOutlines(TPDFDoc* doc, bool twice) {
  TPDFLib* lib = doc::LibOf(doc);
  SharedPages(doc, 3);
  doc::LoadPages(doc);
  TCosObj* first = doc::PageEntry(doc, 0)->page;
  cos::DictAppend(doc->root, core::StringToAtom(lib, "ViewerPreferences"), first);
  const auto item = [&](const char* title, uint32_t page) {
    cos::CosPtr d(cos::DictNew(doc, false, 4));
    PutIn(d.get(), "Title", cos::StringNew(doc, false, title, static_cast<uint32_t>(std::strlen(title))));
    TCosObj* dest = cos::ArrayNew(doc, false, 2);
    PutIn(d.get(), "Dest", dest);
    cos::ArrayAppend(dest, doc::PageEntry(doc, page)->page);
    cos::Append(dest, Name(doc, "Fit"));
    return d.release();
  };
  TCosObj* outlines = cos::DictNew(doc, false, 3);
  PutIn(doc->root, "Outlines", outlines);
  TCosObj* one = item("One", 0);
  PutIn(outlines, "First", one);
  PutIn(one, "Next", item("Two", 2));
  PutIn(outlines, "Last", item("Two", 2));
  PutIn(outlines, "Count", cos::IntNew(doc, false, 2));
  if (twice) {
    TCosObj* pages = cos::DictValueByName(doc->root, core::StringToAtom(lib, "Pages"));
    cos::ArrayAppend(cos::DictValueByName(pages, core::StringToAtom(lib, "Kids")),
                     doc::PageEntry(doc, 2)->page);
    cos::DictValueByName(pages, core::StringToAtom(lib, "Count"))->intValue += 1;
  }
}

TEST(Linearized, SavesFailCleanlyAtEveryAllocation) {
  for (bool packed : {false, true}) {
    SCOPED_TRACE(packed ? "packed" : "linearized");
    SweepAllocationFailures([&](TPDFLib* lib) {
      TPDFDoc* doc = doc::Create(lib);
      ScopedClose closer{doc};
      doc->linearized = !packed;
      doc->packed = packed;
      // Outlines and their items held directly, which a linearized save
      // gives numbers, and pages it has to copy.
      PagesNamedTwiceAndDirectOutlines(doc, true);
      security::SetSecurity(doc, 0xFFFFFFFC, PDFCryptoAES_128, "user", "owner");
      uint32_t size = 0;
      void* buffer = doc::SaveToBuffer(doc, &size);
      MemFree(lib, buffer);
    });
  }
}

// A save that runs out of memory part way leaves the document as it was:
// the next save succeeds and writes the very bytes a document that never
// failed writes, in every layout.
TEST(Linearized, ASaveAfterAFailedOneWritesWhatACleanSaveWrites) {
  ASSERT_NO_FATAL_FAILURE(RequireCheckTools());
  ORVO_REQUIRE_TOOL("ps2pdf");
  const std::string dir = MakeScratchDir("retry");
  WriteFileBytes(dir + "/pages.ps",
                 "%!PS\n/Helvetica findfont 20 scalefont setfont\n"
                 "1 1 3 { /n exch def 72 500 moveto (Page ) show n 3 string cvs show\n"
                 "newpath 72 72 moveto 300 300 lineto stroke showpage } for\n");
  ASSERT_EQ(RunCommand("ps2pdf " + ShellQuote(dir + "/pages.ps") + " " + ShellQuote(dir + "/gs.pdf")).status,
            0);
  const std::string gs = ReadFileText(dir + "/gs.pdf");
  struct Case {
    const char* name;
    std::function<TPDFDoc*(TPDFLib*)> make;
  };
  const Case cases[] = {
      {"no pages", [](TPDFLib* lib) { return doc::Create(lib); }},
      {"two bare pages",
       [](TPDFLib* lib) {
         TPDFDoc* d = doc::Create(lib);
         doc::AppendPage(d, 612, 792);
         doc::AppendPage(d, 595, 842);
         return d;
       }},
      {"text with shared fonts",
       [](TPDFLib* lib) {
         TPDFDoc* d = doc::Create(lib);
         // Nothing uses it: dropping it moves every later object down.
         cos::DictNew(d, true, 1);
         SharedPages(d, 3);
         return d;
       }},
      {"a page named by the catalog, direct outline items",
       [](TPDFLib* lib) {
         TPDFDoc* d = doc::Create(lib);
         PagesNamedTwiceAndDirectOutlines(d, false);
         return d;
       }},
      {"ghostscript file",
       [&](TPDFLib* lib) { return doc::LoadFromBuffer(lib, gs.data(), static_cast<uint32_t>(gs.size())); }},
  };
  enum Layout { kLinearized, kPlain, kPacked };
  for (const Case& c : cases) {
    for (Layout layout : {kLinearized, kPlain, kPacked}) {
      const std::string label = std::string(c.name) + "/" + std::to_string(layout);
      SCOPED_TRACE(label);
      auto open = [&](TPDFLib* lib) {
        platform::InstallSeams(lib, FixedSeams());
        TPDFDoc* d = c.make(lib);
        d->linearized = layout == kLinearized;
        d->packed = layout == kPacked;
        return d;
      };
      auto save = [](TPDFDoc* d, std::string* bytes) { return CodeOf([&] { *bytes = SaveBytes(d); }); };
      std::string reference;
      TPDFErrorCode referenceCode = 0;
      int64_t allocations = 0;
      {
        CountingLib lib;
        TPDFDoc* d = open(lib);
        const int64_t before = Stats().calls;
        referenceCode = save(d, &reference);
        allocations = Stats().calls - before;
        doc::Close(d);
        EXPECT_EQ(lib.Done(), 0);
      }
      // Only a linearized file needs a page.
      EXPECT_EQ(referenceCode, layout == kLinearized && c.name == cases[0].name ? err::kNoPages : 0u);
      if (referenceCode == 0) {
        WriteFileBytes(dir + "/reference.pdf", reference);
        ExpectValidPdf(dir + "/reference.pdf");
      }
      for (int64_t n = 1; n <= allocations && !::testing::Test::HasFailure(); ++n) {
        CountingLib lib;
        TPDFDoc* d = open(lib);
        Stats().failAt = Stats().calls + n;
        std::string bytes;
        const TPDFErrorCode failed = save(d, &bytes);
        Stats().failAt = 0;
        EXPECT_EQ(failed, err::kNotEnoughMemory) << "allocation " << n;
        const TPDFErrorCode again = save(d, &bytes);
        EXPECT_EQ(again, referenceCode) << "after allocation " << n << " failed";
        EXPECT_TRUE(bytes == reference) << "after allocation " << n << " failed";
        doc::Close(d);
        EXPECT_EQ(lib.Done(), 0);
      }
    }
  }
  if (!::testing::Test::HasFailure()) std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace orvo::test

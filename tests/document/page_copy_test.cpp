// Copying pages between documents: what the copies share and point at,
// what stays behind, hostile sources, files of other producers checked by
// independent tools, and every allocation failing.
#include "document/page_copy.h"

#include <filesystem>
#include <map>
#include <set>
#include <sstream>

#include "document/pages.h"
#include "document/save.h"
#include "orvopdf/orvopdf.h"
#include "orvopdf/page.h"
#include "producer_files.h"
#include "reader_fixture.h"
#include "save_fixture.h"
#include "security/security_api.h"
#include "support/doc_file.h"
#include "support/flat_work.h"
#include "support/tools.h"

namespace orvo::test {
namespace {

// Three pages: 0 and 1 under an inner node that gives them MediaBox and
// Resources; 2 under the root with its own, and an indirect Contents array.
// The form has default resources (the pages' font), a default appearance
// and asks viewers to make appearances. Page 0 carries a field widget, the
// widget of a field above it, links to pages 1 and 2 (the second by name,
// with a pop-up), a stray pointer to the catalog and an article bead;
// page 1 the widget of another field. Page 2 names its font B.
std::string ThreePageSource() {
  PdfBuilder b;
  b.Set(
      1,
      "<</Type /Catalog /Pages 2 0 R /AcroForm <</Fields [20 0 R 21 0 R 23 0 R] /DR <</Font <</F1 13 0 R>>>>"
      " /DA (/F1 0 Tf 0 g) /NeedAppearances true>> /Threads [41 0 R] /Names <</Dests 50 0 R>>>>");
  b.Set(2, "<</Type /Pages /Kids [3 0 R 6 0 R] /Count 3>>");
  b.Set(3,
        "<</Type /Pages /Parent 2 0 R /Kids [4 0 R 5 0 R] /Count 2 /MediaBox [0 0 300 400]"
        " /Resources 10 0 R>>");
  b.Set(4,
        "<</Type /Page /Parent 3 0 R /Contents 11 0 R /Annots [30 0 R 31 0 R 20 0 R 22 0 R] /B [40 0 R]>>");
  b.Set(5, "<</Type /Page /Parent 3 0 R /Contents 12 0 R /Annots [21 0 R]>>");
  b.Set(6,
        "<</Type /Page /Parent 2 0 R /MediaBox [0 0 500 500] /Resources <</Font <</B 13 0 R>>>>"
        " /Contents 14 0 R>>");
  b.Set(10, "<</Font <</F1 13 0 R>> /ProcSet [/PDF /Text]>>");
  b.SetStream(11, "", "BT /F1 12 Tf 20 20 Td (zero) Tj ET");
  b.SetStream(12, "", "BT /F1 12 Tf 20 20 Td (one) Tj ET");
  b.Set(13, "<</Type /Font /Subtype /Type1 /BaseFont /Helvetica>>");
  b.Set(14, "[15 0 R 16 0 R]");
  b.SetStream(15, "", "BT /B 12 Tf 20 20 Td (two) Tj ET");
  b.SetStream(16, "", "0 0 m 100 100 l S");
  b.Set(20, "<</Type /Annot /Subtype /Widget /FT /Tx /T (name) /Rect [10 10 90 30] /P 4 0 R>>");
  b.Set(21, "<</Type /Annot /Subtype /Widget /FT /Tx /T (other) /Rect [10 10 90 30] /P 5 0 R>>");
  b.Set(22, "<</Type /Annot /Subtype /Widget /Rect [10 40 90 60] /P 4 0 R /Parent 23 0 R>>");
  b.Set(23, "<</FT /Tx /T (group) /Kids [22 0 R]>>");
  b.Set(30, "<</Type /Annot /Subtype /Link /Rect [0 0 10 10] /Dest [5 0 R /Fit] /Stray 1 0 R /P 4 0 R>>");
  b.Set(31, "<</Type /Annot /Subtype /Text /Rect [0 0 10 10] /Dest (two) /Popup 32 0 R>>");
  b.Set(32, "<</Type /Annot /Subtype /Popup /Rect [0 0 50 50] /Parent 31 0 R>>");
  b.Set(40, "<</Type /Bead /T 41 0 R /N 40 0 R /V 40 0 R /P 4 0 R /R [0 0 10 10]>>");
  b.Set(41, "<</Type /Thread /F 40 0 R>>");
  b.Set(50, "<</Names [(two) [6 0 R /Fit]]>>");
  b.EndRevision(PdfBuilder::Xref::kClassic, "/Root 1 0 R");
  return b.bytes();
}

class PageCopyTest : public ReaderTest {
 protected:
  void TearDown() override {
    doc::Close(dst);
    ReaderTest::TearDown();
  }
  TCosObj* V(TCosObj* dict, const char* key) { return cos::DictValueByName(dict, A(key)); }
  TCosObj* Raw(TCosObj* dict, const char* key) { return cos::DictValueByNameRaw(dict, A(key)); }
  TCosObj* DstPage(uint32_t i) { return doc::PageEntry(dst, i)->page; }
  // Runs a copy of `pages` from doc into dst; returns the error code.
  TPDFErrorCode Copy(std::initializer_list<int32_t> pages, TPDFDoc* into = nullptr) {
    TPDFDocumentConnection* c = doc::CreateConnection(doc, into != nullptr ? into : dst);
    for (int32_t p : pages) doc::SelectPage(c, p);
    const TPDFErrorCode code = CodeOf([&] { doc::CopyPages(c); });
    doc::FreeConnection(c);
    return code;
  }

  // What pdfinfo says of pages `first` to `last` of the destination saved.
  std::string SavedPageInfo(int first, int last) {
    if (!HaveTool("pdfinfo")) {
      ADD_FAILURE() << "pdfinfo is missing";
      return "";
    }
    TempDir dir;
    const std::string path = dir.File("copy.pdf");
    EXPECT_EQ(CodeOf([&] { doc::SaveToFile(dst, path.c_str()); }), 0u);
    return RunTool("pdfinfo -f " + std::to_string(first) + " -l " + std::to_string(last) + " " +
                   ShellQuote(path));
  }

  TPDFDoc* dst = nullptr;
};

TEST_F(PageCopyTest, SelectedPagesShareWhatLiesBelowThemAndNothingElseComes) {
  ASSERT_EQ(Load(ThreePageSource()), 0u);
  dst = doc::Create(lib);
  const uint32_t before = dst->entryCount;
  ASSERT_EQ(Copy({2, 0, 2, 3, -1}), 0u);
  ASSERT_EQ(doc::PageCount(dst), 3u);
  TCosObj* tree = V(dst->root, "Pages");
  EXPECT_EQ(TextOf(V(tree, "Count")), "3");
  for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(V(DstPage(i), "Parent"), tree);

  // Pages 2 and 2 again: two dictionaries over the same streams and font,
  // each with a Contents array of its own.
  TCosObj* first = DstPage(0);
  TCosObj* again = DstPage(2);
  EXPECT_NE(first, again);
  TCosObj* c0 = V(first, "Contents");
  TCosObj* c2 = V(again, "Contents");
  ASSERT_EQ(c0->type, CosTypeArray);
  ASSERT_EQ(c2->type, CosTypeArray);
  EXPECT_NE(c0, c2);
  EXPECT_EQ(TextOf(c0), TextOf(c2));
  EXPECT_EQ(V(V(V(first, "Resources"), "Font"), "B"), V(V(V(again, "Resources"), "Font"), "B"));

  // Page 0 carries what it inherited; its font is the one page 2 uses.
  TCosObj* zero = DstPage(1);
  EXPECT_EQ(TextOf(V(zero, "MediaBox")), "[ 0 0 300 400]");
  EXPECT_EQ(V(V(V(zero, "Resources"), "Font"), "F1"), V(V(V(first, "Resources"), "Font"), "B"));
  EXPECT_EQ(V(zero, "B")->type, CosTypeNull) << "article beads stay behind";

  // Links: to an unselected page, nowhere; to a selected page, its first
  // copy. The stray catalog pointer leads nowhere; the pop-up's parent and
  // the widget's page are the copies.
  TCosObj* annots = V(zero, "Annots");
  ASSERT_EQ(annots->type, CosTypeArray);
  ASSERT_EQ(annots->arr.count, 4u);
  TCosObj* link = cos::ArrayItem(annots, 0);
  TCosObj* note = cos::ArrayItem(annots, 1);
  TCosObj* widget = cos::ArrayItem(annots, 2);
  EXPECT_EQ(Raw(link, "Dest")->type, CosTypeNull);
  EXPECT_EQ(Raw(link, "Stray")->type, CosTypeNull);
  EXPECT_EQ(V(link, "P"), zero);
  EXPECT_EQ(cos::ArrayItem(V(note, "Dest"), 0), first);
  EXPECT_EQ(V(V(note, "Popup"), "Parent"), note);
  EXPECT_EQ(V(widget, "P"), zero);
  // The widget of a field above it brings that field along.
  TCosObj* kid = cos::ArrayItem(annots, 3);
  TCosObj* group = V(kid, "Parent");
  EXPECT_EQ(TextOf(V(group, "T")), "(group)");
  EXPECT_EQ(cos::ArrayItem(V(group, "Kids"), 0), kid);
  EXPECT_EQ(V(kid, "P"), zero);

  // The widget that is a field of its own and the group are listed once
  // each; the other field's page was not selected.
  TCosObj* fields = V(V(dst->root, "AcroForm"), "Fields");
  ASSERT_EQ(fields->type, CosTypeArray);
  ASSERT_EQ(fields->arr.count, 2u);
  EXPECT_EQ(cos::ArrayItem(fields, 0), widget);
  EXPECT_EQ(cos::ArrayItem(fields, 1), group);
  // The form's resources name the font the pages got.
  TCosObj* form = V(dst->root, "AcroForm");
  EXPECT_EQ(V(V(V(form, "DR"), "Font"), "F1"), V(V(V(first, "Resources"), "Font"), "B"));
  EXPECT_EQ(TextOf(V(form, "DA")), "(/F1 0 Tf 0 g)");
  EXPECT_EQ(TextOf(V(form, "NeedAppearances")), "true");

  // Every object made: three pages, the Contents array, three streams, the
  // font, four annotations and the pop-up, the group and the new AcroForm.
  EXPECT_EQ(dst->entryCount, before + 15);

  // The selections were used up: a second run changes nothing.
  TPDFDocumentConnection* c = doc::CreateConnection(doc, dst);
  doc::SelectPage(c, 0);
  doc::CopyPages(c);
  EXPECT_EQ(c->selectionCount, 0u);
  const uint32_t after = dst->entryCount;
  doc::CopyPages(c);
  EXPECT_EQ(dst->entryCount, after);
  EXPECT_EQ(doc::PageCount(dst), 4u);
  doc::FreeConnection(c);

  for (const char* tool : {"qpdf", "pdfinfo"}) ORVO_REQUIRE_TOOL(tool);
  TempDir dir;
  const std::string path = dir.File("copy.pdf");
  ASSERT_EQ(CodeOf([&] { doc::SaveToFile(dst, path.c_str()); }), 0u);
  ExpectValidPdf(path);
  const std::string info = RunTool("pdfinfo -f 1 -l 4 " + ShellQuote(path));
  EXPECT_NE(info.find("Pages:           4"), std::string::npos) << info;
  EXPECT_NE(info.find("Page    1 size:  500 x 500 pts"), std::string::npos) << info;
  EXPECT_NE(info.find("Page    2 size:  300 x 400 pts"), std::string::npos) << info;
}

// References to what was not copied (objects the source lacks, a page
// not selected) read as null in the copy and are written so: lists close
// up, links to a page left behind lose their destination or go-to action,
// links by name (which the destination does not know) get the explicit
// destination the name stands for, and the readers say nothing of the
// copy that they did not say of its source.
TEST_F(PageCopyTest, ReferencesToWhatWasNotCopiedBecomeNull) {
  PdfBuilder b;
  b.Set(1,
        "<</Type /Catalog /Pages 2 0 R /Dests <</old [4 0 R /XYZ 0 0 0]>>"
        " /Names <</Dests <</Kids [20 0 R 21 0 R]>>>>>>");
  b.Set(20, "<</Limits [(here) (here)] /Names [(here) [4 0 R /Fit]]>>");
  b.Set(21, "<</Limits [(there) (there)] /Names [(there) <</D [3 0 R /FitH 100]>>]>>");
  b.Set(10, "<</Type /Annot /Subtype /Link /Rect [0 120 50 170] /Border [0 0 1] /Dest (here)>>");
  b.Set(11,
        "<</Type /Annot /Subtype /Link /Rect [60 120 110 170] /Border [0 0 1] /A <</S /GoTo /D (there)>>>>");
  b.Set(12, "<</Type /Annot /Subtype /Link /Rect [120 120 170 170] /Border [0 0 1] /Dest /old>>");
  b.Set(2, "<</Type /Pages /Kids [3 0 R 4 0 R] /Count 2>>");
  b.Set(3, "<</Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 90 0 R>>");
  b.Set(4,
        "<</Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents [5 0 R 90 0 R]"
        " /Resources <</Font <</F1 9 0 R>> /XObject <</X 90 0 R>>>>"
        " /Annots [6 0 R 90 0 R 7 0 R 8 0 R 10 0 R 11 0 R 12 0 R]>>");
  b.SetStream(5, "", "BT /F1 12 Tf 20 20 Td (kept) Tj ET");
  b.Set(6, "<</Type /Annot /Subtype /Link /Rect [0 0 50 50] /Border [0 0 1] /Dest [3 0 R /Fit]>>");
  b.Set(7,
        "<</Type /Annot /Subtype /Link /Rect [0 60 50 110] /Border [0 0 1]"
        " /A <</S /GoTo /D [3 0 R /XYZ 0 0 0]>>>>");
  b.Set(8, "<</Type /Annot /Subtype /Link /Rect [60 0 110 50] /Border [0 0 1] /Dest [4 0 R /Fit]>>");
  b.Set(9, "<</Type /Font /Subtype /Type1 /BaseFont /Helvetica>>");
  b.EndRevision(PdfBuilder::Xref::kClassic, "/Root 1 0 R");
  for (const char* tool : {"pdfinfo", "pdftotext", "mutool", "qpdf"}) ORVO_REQUIRE_TOOL(tool);
  TempDir dir;
  const std::string source = dir.File("source.pdf");
  WriteFileBytes(source, b.bytes());
  // What each reader prints of a file, one line each, its name left out.
  const auto said = [](const std::string& path) {
    std::set<std::string> lines;
    const std::string q = ShellQuote(path);
    for (const std::string& command : {"pdfinfo -f 1 -l 9 " + q, "pdftotext " + q + " -",
                                       "mutool draw -o /dev/null " + q, "qpdf --check " + q}) {
      std::istringstream out(RunCommand(command + " 2>&1 >/dev/null", false).output);
      for (std::string line; std::getline(out, line);) {
        for (size_t at; (at = line.find(path)) != std::string::npos;) line.erase(at, path.size());
        if (line.rfind("page  ", 0) != 0) lines.insert(line);
      }
    }
    return lines;
  };
  const std::set<std::string> fromSource = said(source);

  const struct {
    std::initializer_list<int32_t> pages;
    const char* name;
  } runs[] = {{{1}, "page 2 alone"}, {{1, 0}, "both pages"}};
  for (const auto& run : runs) {
    SCOPED_TRACE(run.name);
    ASSERT_EQ(Load(b.bytes()), 0u);
    doc::Close(dst);
    dst = doc::Create(lib);
    ASSERT_EQ(Copy(run.pages), 0u);
    TCosObj* page = DstPage(0);
    TCosObj* contents = V(page, "Contents");
    ASSERT_EQ(contents->type, CosTypeArray);
    EXPECT_EQ(contents->arr.count, 1u);
    EXPECT_EQ(Raw(V(V(page, "Resources"), "XObject"), "X")->type, CosTypeNull);
    TCosObj* annots = V(page, "Annots");
    ASSERT_EQ(annots->arr.count, 6u);
    const bool both = run.pages.size() == 2;
    // Links to page 1, by their explicit destination and by name, in a
    // Dest and in a go-to action.
    for (uint32_t i : {0u, 1u, 4u}) {
      TCosObj* link = cos::ArrayItem(annots, i);
      TCosObj* leads = V(link, i == 0 ? "Dest" : "A");
      if (both)
        EXPECT_EQ(cos::ArrayItem(i == 0 ? leads : V(leads, "D"), 0), DstPage(1)) << i;
      else
        EXPECT_EQ(leads->type, CosTypeNull) << i;
    }
    if (both) {
      TCosObj* dest = V(V(cos::ArrayItem(annots, 4), "A"), "D");
      EXPECT_EQ(TextOf(cos::ArrayItem(dest, 1)) + " " + TextOf(cos::ArrayItem(dest, 2)), "/FitH 100");
    }
    // Links to the page itself.
    EXPECT_EQ(cos::ArrayItem(V(cos::ArrayItem(annots, 2), "Dest"), 0), page);
    for (uint32_t i : {3u, 5u}) {
      TCosObj* dest = V(cos::ArrayItem(annots, i), "Dest");
      ASSERT_EQ(dest->type, CosTypeArray) << i;
      EXPECT_EQ(cos::ArrayItem(dest, 0), page) << i;
      EXPECT_EQ(TextOf(cos::ArrayItem(dest, 1)), i == 3 ? "/Fit" : "/XYZ") << i;
    }
    if (both) {
      EXPECT_EQ(Raw(DstPage(1), "Contents")->type, CosTypeNull);
    }
    for (bool linearized : {false, true}) {
      dst->linearized = linearized;
      const std::string out = dir.File(std::string(run.name) + (linearized ? "-lin" : "") + ".pdf");
      ASSERT_EQ(CodeOf([&] { doc::SaveToFile(dst, out.c_str()); }), 0u);
      EXPECT_EQ(ReadFileText(out).find(" 0 0 R"), std::string::npos);
      EXPECT_EQ(ReadFileText(out).find(" 0 65535 R"), std::string::npos);
      for (const std::string& line : said(out)) EXPECT_EQ(fromSource.count(line), 1u) << out << ": " << line;
      EXPECT_NE(RunTool("pdftotext " + ShellQuote(out) + " -").find("kept"), std::string::npos);
    }
  }
}

TEST_F(PageCopyTest, InvalidSelectionsAndUnopenedDocumentsChangeNothing) {
  ASSERT_EQ(Load(ThreePageSource()), 0u);
  dst = doc::Create(lib);
  const uint32_t before = dst->entryCount;
  EXPECT_EQ(Copy({3, -1, 1000}), 0u);
  EXPECT_EQ(doc::PageCount(dst), 0u);
  EXPECT_EQ(dst->entryCount, before);
  EXPECT_EQ(V(dst->root, "AcroForm")->type, CosTypeNull);

  // The exported calls take null everywhere.
  EXPECT_EQ(PDFCreateDocumentConnection(nullptr, dst), nullptr);
  EXPECT_EQ(PDFCreateDocumentConnection(doc, nullptr), nullptr);
  PDFSelectPageFromSourceDocument(nullptr, 0);
  PDFCopyPagesToDestinationDocument(nullptr);
  PDFFreeDocumentConnection(nullptr);

  // A source waiting for its password fails the run; its selections stay
  // for a run after the password was given.
  ASSERT_EQ(doc->loadFinished, 1);
  doc->opened = 0;
  TPDFDocumentConnection* c = doc::CreateConnection(doc, dst);
  doc::SelectPage(c, 1);
  EXPECT_EQ(CodeOf([&] { doc::CopyPages(c); }), err::kCryptedFile);
  EXPECT_EQ(c->selectionCount, 1u);
  doc->opened = 1;
  EXPECT_EQ(CodeOf([&] { doc::CopyPages(c); }), 0u);
  EXPECT_EQ(doc::PageCount(dst), 1u);
  doc::FreeConnection(c);
}

// Documents of two contexts: names are the destination's own, and the
// connection outlives the source it was made on. (The counting allocator
// counts for every context at once, so the second one is a plain one.)
TEST_F(PageCopyTest, IntoADocumentOfAnotherContext) {
  ASSERT_EQ(Load(ThreePageSource()), 0u);
  TPDFLib* other = InitPDFLibrary();
  TPDFDoc* into = doc::Create(other);
  TPDFDocumentConnection* c = doc::CreateConnection(doc, into);
  doc::SelectPage(c, 2);
  doc::SelectPage(c, 0);
  ASSERT_EQ(CodeOf([&] { doc::CopyPages(c); }), 0u);
  doc::Close(doc);
  doc = nullptr;
  doc::FreeConnection(c);
  const auto key = [&](const char* name) { return core::StringToAtom(other, name); };
  TCosObj* zero = doc::PageEntry(into, 1)->page;
  TCosObj* font = cos::DictValueByName(
      cos::DictValueByName(cos::DictValueByName(zero, key("Resources")), key("Font")), key("F1"));
  EXPECT_EQ(TextOf(cos::DictValueByName(font, key("BaseFont"))), "/Helvetica");
  EXPECT_EQ(cos::DictValueByName(cos::DictValueByName(into->root, key("AcroForm")), key("Fields"))->arr.count,
            2u);
  ORVO_REQUIRE_TOOL("qpdf");
  TempDir dir;
  const std::string path = dir.File("other.pdf");
  ASSERT_EQ(CodeOf([&] { doc::SaveToFile(into, path.c_str()); }), 0u);
  doc::Close(into);
  DonePDFLibrary(&other);
  ExpectValidPdf(path);
}

// A destination of one page under a root that gives every attribute a page
// inherits.
std::string DestinationWhoseRootGivesAttributes() {
  PdfBuilder b;
  b.Set(1, "<</Type /Catalog /Pages 2 0 R>>");
  b.Set(2,
        "<</Type /Pages /Kids [3 0 R] /Count 1 /Rotate 90 /CropBox [0 0 50 50] /MediaBox [0 0 80 80]"
        " /Resources <</Font <</F9 4 0 R>>>>>>");
  b.Set(3, "<</Type /Page /Parent 2 0 R>>");
  b.Set(4, "<</Type /Font /Subtype /Type1 /BaseFont /Courier>>");
  b.EndRevision(PdfBuilder::Xref::kClassic, "/Root 1 0 R");
  return b.bytes();
}

TEST_F(PageCopyTest, PagesUnderARootThatGivesAttributesKeepTheirOwn) {
  ASSERT_EQ(Load(ThreePageSource()), 0u);
  const std::string target = DestinationWhoseRootGivesAttributes();
  dst = doc::LoadFromBuffer(lib, target.data(), static_cast<uint32_t>(target.size()));
  ASSERT_EQ(Copy({1}), 0u);
  ASSERT_EQ(doc::PageCount(dst), 2u);
  // The source showed the page upright, uncropped, with its own fonts.
  TPDFPageEntry* copied = doc::PageEntry(dst, 1);
  EXPECT_EQ(doc::GetRotateAngle(copied), 0);
  const TPDFRect crop = doc::GetBox(copied, PDFPageCropBox);
  EXPECT_EQ(crop.xr, 300);
  EXPECT_EQ(crop.yr, 400);
  EXPECT_EQ(V(V(V(copied->page, "Resources"), "Font"), "F9")->type, CosTypeNull);
  // The page already there still takes what the root gives.
  EXPECT_EQ(doc::GetRotateAngle(doc::PageEntry(dst, 0)), 1);

  const std::string info = SavedPageInfo(1, 2);
  EXPECT_NE(info.find("Page    1 rot:   90"), std::string::npos) << info;
  EXPECT_NE(info.find("Page    2 size:  300 x 400 pts"), std::string::npos) << info;
  EXPECT_NE(info.find("Page    2 rot:   0"), std::string::npos) << info;
}

// A source page whose MediaBox names its other two corners, copied under a
// root that gives a CropBox: the crop box the copy then states is its
// media box with the corners in order, the rectangle readers show; the
// media box stays as the source wrote it.
TEST_F(PageCopyTest, ACropBoxMadeFromTheMediaBoxHasItsCornersInOrder) {
  ASSERT_EQ(Load(OnePageFile("/MediaBox [595.5 842 0 0]")), 0u);
  const std::string target = DestinationWhoseRootGivesAttributes();
  dst = doc::LoadFromBuffer(lib, target.data(), static_cast<uint32_t>(target.size()));
  ASSERT_EQ(Copy({0}), 0u);
  TPDFPageEntry* copied = doc::PageEntry(dst, 1);
  EXPECT_EQ(TextOf(Raw(copied->page, "CropBox")), "[ 0 0 595.5 842]");
  EXPECT_EQ(TextOf(Raw(copied->page, "MediaBox")), "[ 595.5 842 0 0]");

  const std::string info = SavedPageInfo(2, 2);
  EXPECT_NE(info.find("Page    2 size:  595.5 x 842 pts"), std::string::npos) << info;
}

// Sources whose graphs loop, run deep or hang from a broken tree: every
// object is copied once, nothing recurses, and a broken tree leaves the
// destination as it was.
TEST_F(PageCopyTest, HostileSources) {
  // Resources that reach themselves through a form, an array cycle, and a
  // page that points at itself.
  PdfBuilder cyclic;
  cyclic.Set(1, "<</Type /Catalog /Pages 2 0 R>>");
  cyclic.Set(2, "<</Type /Pages /Kids [3 0 R] /Count 1>>");
  cyclic.Set(3,
             "<</Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Resources 4 0 R /Contents 6 0 R"
             " /Loop 7 0 R /Self 3 0 R>>");
  cyclic.Set(4, "<</XObject <</X 5 0 R>>>>");
  cyclic.SetStream(5, "/Type /XObject /Subtype /Form /BBox [0 0 10 10] /Resources 4 0 R", "0 0 m 9 9 l S");
  cyclic.SetStream(6, "", "/X Do");
  cyclic.Set(7, "[8 0 R]");
  cyclic.Set(8, "[7 0 R 4 0 R]");
  cyclic.EndRevision(PdfBuilder::Xref::kClassic, "/Root 1 0 R");

  // Ten thousand arrays, each holding the next.
  constexpr uint32_t kDepth = 10000;
  PdfBuilder deep;
  deep.Set(1, "<</Type /Catalog /Pages 2 0 R>>");
  deep.Set(2, "<</Type /Pages /Kids [3 0 R] /Count 1>>");
  deep.Set(3, "<</Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Chain 10 0 R>>");
  for (uint32_t i = 0; i + 1 < kDepth; ++i) {
    char next[32];
    std::snprintf(next, sizeof next, "[%u 0 R]", 11 + i);
    deep.Set(10 + i, next);
  }
  deep.Set(10 + kDepth - 1, "[]");
  deep.EndRevision(PdfBuilder::Xref::kClassic, "/Root 1 0 R");

  const struct {
    const char* name;
    std::string bytes;
    uint32_t objects;  // what the copy of page 0 makes
  } graphs[] = {{"cyclic", cyclic.bytes(), 6}, {"deep", deep.bytes(), 1 + kDepth}};
  ORVO_REQUIRE_TOOL("qpdf");
  TempDir dir;
  for (const auto& g : graphs) {
    SCOPED_TRACE(g.name);
    ASSERT_EQ(Load(g.bytes), 0u);
    doc::Close(dst);
    dst = doc::Create(lib);
    const uint32_t before = dst->entryCount;
    ASSERT_EQ(Copy({0}), 0u);
    EXPECT_EQ(dst->entryCount - before, g.objects);
    TCosObj* page = DstPage(0);
    if (std::string(g.name) == "cyclic") {
      EXPECT_EQ(V(page, "Self"), page);
      TCosObj* resources = V(page, "Resources");
      EXPECT_EQ(V(V(V(resources, "XObject"), "X"), "Resources"), resources);
    }
    for (const char* layout : {"linear", "plain", "packed"}) {
      dst->linearized = layout[1] == 'i';
      dst->packed = layout[1] == 'a';
      const std::string path = dir.File(std::string(g.name) + "-" + layout + ".pdf");
      ASSERT_EQ(CodeOf([&] { doc::SaveToFile(dst, path.c_str()); }), 0u) << layout;
      const CommandResult check = RunCommand("qpdf --check " + ShellQuote(path));
      EXPECT_EQ(check.status, 0) << layout << check.output;
    }
  }

  // A Kids loop: the run fails as loading the pages does, before anything
  // is made.
  PdfBuilder loop;
  loop.Set(1, "<</Type /Catalog /Pages 2 0 R>>");
  loop.Set(2, "<</Type /Pages /Kids [3 0 R 4 0 R] /Count 2>>");
  loop.Set(3, "<</Type /Page /Parent 2 0 R>>");
  loop.Set(4, "<</Type /Pages /Parent 2 0 R /Kids [2 0 R] /Count 1>>");
  loop.EndRevision(PdfBuilder::Xref::kClassic, "/Root 1 0 R");
  ASSERT_EQ(Load(loop.bytes()), 0u);
  doc::Close(dst);
  dst = doc::Create(lib);
  const uint32_t before = dst->entryCount;
  EXPECT_EQ(Copy({0}), err::kCannotLoadPages);
  EXPECT_EQ(dst->entryCount, before);
  EXPECT_EQ(doc::PageCount(dst), 0u);
}

// One page per item of `pages`, each with the widgets of the top-level
// text fields it lists (partial names as they stand in the file: "(a)",
// "<FEFF0061>"), every field listed in the form.
std::string FormSource(const std::vector<std::vector<std::string>>& pages,
                       const std::string& header = "%PDF-1.7", const std::string& catalogExtra = "") {
  PdfBuilder b(header + "\n%\xe2\xe3\xcf\xd3\n");
  std::string kids, fields;
  uint32_t widget = 100;
  for (size_t p = 0; p < pages.size(); ++p) {
    const std::string page = std::to_string(3 + p) + " 0 R";
    std::string annots;
    for (const std::string& t : pages[p]) {
      b.Set(widget,
            "<</Type /Annot /Subtype /Widget /FT /Tx /T " + t + " /Rect [10 10 90 30] /P " + page + ">>");
      annots += std::to_string(widget++) + " 0 R ";
    }
    b.Set(static_cast<uint32_t>(3 + p),
          "<</Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Annots [" + annots + "]>>");
    kids += page + " ";
    fields += annots;
  }
  b.Set(1, "<</Type /Catalog /Pages 2 0 R /AcroForm <</Fields [" + fields + "]>>" + catalogExtra + ">>");
  b.Set(2, "<</Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages.size()) + ">>");
  b.EndRevision(PdfBuilder::Xref::kClassic, "/Root 1 0 R");
  return b.bytes();
}

// The partial names of a document's top-level fields, as bytes.
std::vector<std::string> TopLevelNames(TPDFDoc* d) {
  TPDFLib* lib = doc::LibOf(d);
  TCosObj* form = cos::DictValueByName(d->root, core::StringToAtom(lib, "AcroForm"));
  TCosObj* fields = cos::DictValueByName(form, core::StringToAtom(lib, "Fields"));
  std::vector<std::string> names;
  for (uint32_t i = 0; i < cos::ArrayCount(fields); ++i) {
    TCosObj* t = cos::DictValueByName(cos::ArrayItem(fields, i), core::StringToAtom(lib, "T"));
    names.push_back(t->type == CosTypeString
                        ? std::string(reinterpret_cast<const char*>(t->str.bytes), t->str.length)
                        : "-");
  }
  return names;
}

// A destination whose field list was built before the copy lists the
// copied fields at once, after a save as well, and as a reload of the
// saved file does.
TEST_F(PageCopyTest, FieldListShowsTheCopiedFields) {
  const std::string source = FormSource({{"(name)", "(other)"}});
  const std::string target = FormSource({{"(kept)"}});
  const struct {
    const char* name;
    bool itself;
    int before, after;
    const char* last;  // the full name of the last field listed after the copy
  } cases[] = {{"into another form", false, 1, 3, "other"}, {"into itself", true, 2, 4, "other+1"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(Load(source), 0u);
    doc::Close(dst);
    dst = c.itself ? nullptr : doc::LoadFromBuffer(lib, target.data(), static_cast<uint32_t>(target.size()));
    TPDFDoc* into = c.itself ? doc : dst;
    EXPECT_EQ(PDFAcroGetCount(into), c.before);
    ASSERT_EQ(Copy({0}, into), 0u);
    EXPECT_EQ(PDFAcroGetCount(into), c.after);
    EXPECT_EQ(PDFAcroGetIndexByName(into, c.last, 0), c.after - 1);
    uint32_t size = 0;
    void* saved = doc::SaveToBuffer(into, &size);
    EXPECT_EQ(PDFAcroGetCount(into), c.after);
    EXPECT_EQ(PDFAcroGetIndexByName(into, c.last, 0), c.after - 1);
    TPDFDoc* reread = doc::LoadFromBuffer(lib, saved, size);
    EXPECT_EQ(PDFAcroGetCount(reread), c.after);
    EXPECT_EQ(PDFAcroGetIndexByName(reread, c.last, 0), c.after - 1);
    doc::Close(reread);
    MemFree(lib, saved);
  }
  doc::Close(dst);
  dst = nullptr;
}

// A copied top-level field whose name is taken in the destination's form,
// or by a field copied before it in the same run, gets the first free name
// of the form "name+k" in its copy; the source keeps its names. Names
// compare as text, whichever form (single-byte or UTF-16) they are in.
TEST_F(PageCopyTest, CopiedTopLevelFieldsGetNamesOfTheirOwn) {
  const std::string wide("\xFE\xFF\0n\0a\0m\0e", 10);
  const auto utf16 = [](std::initializer_list<uint16_t> units) {
    std::string s("\xFE\xFF");
    for (const uint16_t u : units)
      s.append(1, static_cast<char>(u >> 8)).append(1, static_cast<char>(u & 0xFF));
    return s;
  };
  const struct {
    const char* name;
    std::vector<std::string> target;  // the destination's fields; none: a new document
    std::vector<std::string> source;
    std::vector<std::string> copies;
  } cases[] = {
      {"taken in the destination",
       {"(name)", "(name+1)", "(x)"},
       {"(name)", "(y)", "(x)"},
       {"name+2", "y", "x+1"}},
      {"taken earlier in the run", {}, {"(a)", "(a)", "(b)"}, {"a", "a+1", "b"}},
      {"UTF-16 against single-byte",
       {"(name)"},
       {"<FEFF006E0061006D0065>"},
       {wide + std::string("\0+\0001", 4)}},
      {"single-byte against UTF-16", {"<FEFF006E0061006D0065>"}, {"(name)"}, {"name+1"}},
      {"a name that looks renamed", {"(n+1)", "(n)"}, {"(n+1)"}, {"n+1+1"}},
      {"free names", {"(p)"}, {"(q)"}, {"q"}},
      // Single bytes are PDFDocEncoding: 80 95 8A A0 are the bullet, L with
      // stroke, minus and euro (WinAnsi has other characters there).
      {"PDFDocEncoding against UTF-16",
       {"<FEFF2022>", "<FEFF0141>", "<FEFF2212>", "<FEFF20AC>"},
       {"<80>", "<95>", "<8A>", "<A0>"},
       {"\x80+1", "\x95+1", "\x8A+1", "\xA0+1"}},
      {"UTF-16 against PDFDocEncoding",
       {"<80>", "<95>", "<8A>", "<A0>"},
       {"<FEFF2022>", "<FEFF0141>", "<FEFF2212>", "<FEFF20AC>"},
       {utf16({0x2022, '+', '1'}), utf16({0x0141, '+', '1'}), utf16({0x2212, '+', '1'}),
        utf16({0x20AC, '+', '1'})}},
      {"no match through WinAnsi", {"<FEFF20AC>", "<FEFF2022>"}, {"<80>", "<95>"}, {"\x80+1", "\x95"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(Load(FormSource({c.source})), 0u);
    const std::vector<std::string> sourceNames = TopLevelNames(doc);
    const std::string target = FormSource({c.target});
    doc::Close(dst);
    dst = c.target.empty() ? doc::Create(lib)
                           : doc::LoadFromBuffer(lib, target.data(), static_cast<uint32_t>(target.size()));
    const std::vector<std::string> before =
        c.target.empty() ? std::vector<std::string>{} : TopLevelNames(dst);
    ASSERT_EQ(Copy({0}), 0u);
    std::vector<std::string> expected = before;
    expected.insert(expected.end(), c.copies.begin(), c.copies.end());
    EXPECT_EQ(TopLevelNames(dst), expected);
    EXPECT_EQ(TopLevelNames(doc), sourceNames);
    doc::Close(dst);
    dst = nullptr;
  }

  // Into itself, with the page selected twice: its widgets are copied once
  // and so named once.
  ASSERT_EQ(Load(FormSource({{"(a)", "(b)"}, {"(c)"}})), 0u);
  ASSERT_EQ(Copy({0, 1, 0}, doc), 0u);
  EXPECT_EQ(TopLevelNames(doc), (std::vector<std::string>{"a", "b", "c", "a+1", "b+1", "c+1"}));
  EXPECT_EQ(PDFAcroGetIndexByName(doc, "c+1", 0), 5);

  // Controls the destination will realise at its save hold their names
  // already: a radio button its group's, a push button (no field) none.
  ASSERT_EQ(Load(FormSource({{"(edit)", "(group)", "(push)", "(free)"}})), 0u);
  doc::Close(dst);
  dst = doc::Create(lib);
  doc::AppendPage(dst, 200, 200);
  TPDFRect rect{10, 10, 50, 30};
  PDFPageAppendEditBox(dst, 0, &rect, "edit");
  PDFPageAppendRadioButton(dst, 0, &rect, "on", "group", 1);
  PDFPageAppendPushButton(dst, 0, &rect, "push");
  ASSERT_EQ(Copy({0}), 0u);
  EXPECT_EQ(TopLevelNames(dst), (std::vector<std::string>{"edit+1", "group+1", "push", "free"}));
  uint32_t size = 0;
  MemFree(lib, doc::SaveToBuffer(dst, &size));
  EXPECT_EQ(TopLevelNames(dst),
            (std::vector<std::string>{"edit+1", "group+1", "push", "free", "edit", "group"}));
}

// A copy raises the destination's version to the source's: the version its
// header states, or its catalog's when that is higher. A run that copies
// nothing leaves it.
TEST_F(PageCopyTest, DestinationTakesTheSourcesVersion) {
  const struct {
    const char* name;
    int32_t target;
    const char* header;
    const char* catalog;
    int32_t page;
    int32_t expected;
  } cases[] = {
      {"older destination", 3, "%PDF-1.5", "", 0, 5},
      {"newer destination", 6, "%PDF-1.4", "", 0, 6},
      {"catalog above the header", 3, "%PDF-1.4", " /Version /1.6", 0, 6},
      {"catalog below the header", 3, "%PDF-1.5", " /Version /1.4", 0, 5},
      {"a later major version", 3, "%PDF-1.4", " /Version /2.0", 0, 7},
      {"a catalog version of no form", 3, "%PDF-1.4", " /Version (1.6)", 0, 4},
      {"nothing copied", 3, "%PDF-1.7", "", 1, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(Load(FormSource({{"(f)"}}, c.header, c.catalog)), 0u);
    doc::Close(dst);
    dst = doc::Create(lib);
    doc::SetVersion(dst, c.target);
    ASSERT_EQ(Copy({c.page}), 0u);
    EXPECT_EQ(PDFDocGetVersion(dst), c.expected);
  }
}

// Copies (into another document and into the source itself) and the save
// after them fail cleanly at every allocation; a failed copy leaves the
// destination's objects, pages and fields as they were.
TEST(PageCopyMemory, CopyAndSaveFailCleanlyAtEveryAllocation) {
  const std::string bytes = ThreePageSource();
  SweepAllocationFailures([&](TPDFLib* lib) {
    TPDFDoc* src = doc::LoadFromBuffer(lib, bytes.data(), static_cast<uint32_t>(bytes.size()));
    ScopedClose closeSource{src}, closeTarget{doc::Create(lib)};
    for (TPDFDoc* dst : {closeTarget.doc, src}) {
      Owned<TPDFDocumentConnection> c(lib, doc::CreateConnection(src, dst),
                                      [](TPDFLib*, TPDFDocumentConnection* x) { doc::FreeConnection(x); });
      for (int32_t p : {2, 0, 2}) doc::SelectPage(c.get(), p);
      const uint32_t objects = dst->entryCount;
      const uint32_t pages = dst->pages != nullptr ? dst->pages->count : 0;
      TCosObj* form = cos::DictValueByName(dst->root, core::StringToAtom(lib, "AcroForm"));
      TCosObj* fields = form->type == CosTypeDictionary
                            ? cos::DictValueByName(form, core::StringToAtom(lib, "Fields"))
                            : nullptr;
      const uint32_t fieldCount = fields != nullptr ? fields->arr.count : 0;
      try {
        doc::CopyPages(c.get());
      } catch (const EngineError&) {
        EXPECT_EQ(dst->entryCount, objects);
        EXPECT_EQ(dst->pages != nullptr ? dst->pages->count : 0, pages);
        if (fields != nullptr) {
          EXPECT_EQ(fields->arr.count, fieldCount);
        }
        EXPECT_EQ(c->selectionCount, 3u);
        throw;
      }
      uint32_t size = 0;
      MemFree(lib, doc::SaveToBuffer(dst, &size));
    }
    EXPECT_EQ(doc::PageCount(src), 6u);
  });
}

// A source of n pages that inherit their media box and resources from an
// inner Pages node, each page drawing its number.
std::string InheritingSource(uint32_t n) {
  PdfBuilder b;
  b.Set(1, "<</Type /Catalog /Pages 2 0 R>>");
  b.Set(2, "<</Type /Pages /Kids [3 0 R] /Count " + std::to_string(n) + ">>");
  std::string kids;
  for (uint32_t i = 0; i < n; ++i) kids += std::to_string(10 + 2 * i) + " 0 R ";
  b.Set(3, "<</Type /Pages /Parent 2 0 R /Kids [" + kids + "] /Count " + std::to_string(n) +
               " /MediaBox [0 0 200 100] /Resources 4 0 R>>");
  b.Set(4, "<</Font <</F1 5 0 R>>>>");
  b.Set(5, "<</Type /Font /Subtype /Type1 /BaseFont /Helvetica>>");
  for (uint32_t i = 0; i < n; ++i) {
    b.Set(10 + 2 * i, "<</Type /Page /Parent 3 0 R /Contents " + std::to_string(11 + 2 * i) + " 0 R>>");
    b.SetStream(11 + 2 * i, "", "BT /F1 12 Tf 20 40 Td (p" + std::to_string(i) + ") Tj ET");
  }
  b.EndRevision(PdfBuilder::Xref::kClassic, "/Root 1 0 R");
  return b.bytes();
}

// One page copied per call, every page of the source in turn: per call,
// what the copy reads of the page lists and the tables and what it
// allocates stays the same from 250 to 1,000 source pages. Each copy
// carries what its page inherited, and the pages read as the source's.
TEST(PageCopyCost, OnePagePerCallCostsTheSameWhateverTheSourceHolds) {
  RequireCheckTools();
  ExpectFlatPerUnit(250, [](uint32_t n) {
    CountingLib lib;
    const std::string bytes = InheritingSource(n);
    TPDFDoc* src = PDFDocLoadFromBuffer(lib, bytes.data(), static_cast<uint32_t>(bytes.size()));
    TPDFDoc* dst = PDFDocCreate(lib);
    EXPECT_EQ(PDFDocGetPageCount(src), static_cast<int>(n));
    EXPECT_EQ(PDFDocGetPageCount(dst), 0);
    const uint64_t items = src->listItemsVisited, entries = src->entriesVisited + dst->entriesVisited;
    const int64_t bytesAsked = Stats().requestedBytes, calls = Stats().calls;
    for (uint32_t i = 0; i < n; ++i) {
      TPDFDocumentConnection* c = PDFCreateDocumentConnection(src, dst);
      PDFSelectPageFromSourceDocument(c, static_cast<int>(i));
      PDFCopyPagesToDestinationDocument(c);
      PDFFreeDocumentConnection(c);
    }
    const Work work{{"list items", src->listItemsVisited - items},
                    {"entries", src->entriesVisited + dst->entriesVisited - entries},
                    {"bytes", static_cast<uint64_t>(Stats().requestedBytes - bytesAsked)},
                    {"allocations", static_cast<uint64_t>(Stats().calls - calls)}};
    EXPECT_EQ(PDFDocGetPageCount(dst), static_cast<int>(n));
    const TULAtom media = ULStringToAtom(lib, "MediaBox"), resources = ULStringToAtom(lib, "Resources");
    for (uint32_t i = 0; i < n; ++i) {
      TCosObj* page = PDFPageGetCosObject(dst, i);
      EXPECT_EQ(CosGetType(CosDictValueByName(page, media)), CosTypeArray) << i;
      EXPECT_EQ(CosGetType(CosDictValueByName(page, resources)), CosTypeDictionary) << i;
    }
    if (n == 250) {
      TempDir dir;
      const std::string path = dir.File("copies.pdf");
      WriteFileBytes(path, SaveBytes(dst));
      ExpectValidPdf(path);
      const std::string info = RunCommand("pdfinfo " + ShellQuote(path)).output;
      const size_t pages = info.find("Pages:");
      EXPECT_EQ(pages == std::string::npos ? 0 : std::stoul(info.substr(pages + 6)), 250u) << info;
      for (const uint32_t page : {1u, 137u, 250u}) {
        const std::string text = RunCommand("pdftotext -f " + std::to_string(page) + " -l " +
                                            std::to_string(page) + " " + ShellQuote(path) + " -")
                                     .output;
        EXPECT_NE(text.find("p" + std::to_string(page - 1)), std::string::npos) << page << ": " << text;
      }
    }
    PDFDocClose(dst);
    PDFDocClose(src);
    EXPECT_EQ(lib.Done(), 0);
    return work;
  });
}

// A source built in memory and never saved: its used font is completed
// before the copy takes it, and again at the source's own save after more
// text was drawn.
TEST(PageCopyTools, FontsOfABuiltSourceAreCompletedBeforeTheCopy) {
  for (const char* tool : {"pdffonts", "pdftotext", "pdftoppm"}) ORVO_REQUIRE_TOOL(tool);
  TempDir dir;
  CountingLib lib;
  TPDFDoc* src = PDFDocCreate(lib);
  TPDFDoc* dst = PDFDocCreate(lib);
  ASSERT_EQ(PDFDocAppendPage(src, 400, 300), 0);
  const uint32_t font = PDFFontTrueTypeAppendFromFile(src, "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
  TPBX* pbx = PDFPageCreatePaintBox(src, 0, 72);
  ASSERT_NE(pbx, nullptr);
  PBXSetActiveFont(pbx, font, 20, 0, 0);
  PBXTextOut(pbx, 30, 30, 0, "Copied early");
  TPDFDocumentConnection* c = PDFCreateDocumentConnection(src, dst);
  PDFSelectPageFromSourceDocument(c, 0);
  PDFCopyPagesToDestinationDocument(c);
  PDFFreeDocumentConnection(c);
  PBXTextOut(pbx, 30, 80, 0, "Drawn later");
  PBXClose(pbx, 1);
  const std::string copy = dir.File("copy.pdf"), source = dir.File("source.pdf");
  PDFDocSaveToFile(dst, copy.c_str());
  PDFDocSaveToFile(src, source.c_str());
  PDFDocClose(dst);
  PDFDocClose(src);
  EXPECT_EQ(lib.Done(), 0);
  for (const std::string& path : {copy, source}) {
    const std::string fonts = RunTool("pdffonts " + ShellQuote(path));
    EXPECT_NE(fonts.find("DejaVuSans"), std::string::npos) << fonts;
    EXPECT_NE(fonts.find("yes yes"), std::string::npos) << "embedded subset\n" << fonts;
    // An empty or partial font program draws nothing and poppler says so.
    const CommandResult drawn = RunCommand("pdftoppm -r 20 " + ShellQuote(path) + " " + ShellQuote(path));
    EXPECT_EQ(drawn.status, 0);
    EXPECT_EQ(drawn.output, "") << path;
  }
  const std::string copied = RunTool("pdftotext " + ShellQuote(copy) + " -");
  EXPECT_NE(copied.find("Copied early"), std::string::npos) << copied;
  EXPECT_EQ(copied.find("Drawn later"), std::string::npos) << copied;
  const std::string kept = RunTool("pdftotext " + ShellQuote(source) + " -");
  EXPECT_NE(kept.find("Copied early"), std::string::npos) << kept;
  EXPECT_NE(kept.find("Drawn later"), std::string::npos) << kept;
}

// A form on two pages: a text field of its own ("name"), a field under a
// parent ("a.b"), a radio group with a widget on each page ("choice") and
// a field on the second page only ("other"). The text fields have no
// appearances: they show only because the form asks viewers to make them,
// with its default resources. With "dest", a one-page document whose form
// has a field and a default appearance of its own, and no resources.
constexpr char kFormFiles[] = R"PY(
import sys, pikepdf
from pikepdf import Name, Dictionary, Array, String
pdf = pikepdf.new()
pages = 1 if sys.argv[1] == 'dest' else 2
for i in range(pages):
    pdf.add_blank_page(page_size=(300, 300))
    pdf.pages[i].Contents = pdf.make_stream(b'0 0 1 RG 10 10 280 280 re S')
helv = pdf.make_indirect(Dictionary(Type=Name.Font, Subtype=Name.Type1, BaseFont=Name.Helvetica,
                                    Encoding=Name.WinAnsiEncoding))
def widget(page, rect, **kw):
    w = pdf.make_indirect(Dictionary(Type=Name.Annot, Subtype=Name.Widget, Rect=Array(rect), F=4,
                                     P=pdf.pages[page].obj, MK=Dictionary(BC=Array([0, 0, 0])), **kw))
    p = pdf.pages[page].obj
    if '/Annots' not in p: p.Annots = Array()
    p.Annots.append(w)
    return w
def text(page, y, **kw):
    return widget(page, [20, y, 200, y + 30], DA=String('/Helv 14 Tf 0 g'), **kw)
if sys.argv[1] == 'dest':
    kept = text(0, 100, FT=Name.Tx, T=String('kept'), V=String('Here'),
                AP=Dictionary(N=pdf.make_stream(b'')))
    pdf.Root.AcroForm = Dictionary(Fields=Array([kept]), DA=String('/Helv 12 Tf 0 g'))
else:
    name = text(0, 240, FT=Name.Tx, T=String('name'), V=String('Alice'))
    a = pdf.make_indirect(Dictionary(T=String('a'), FT=Name.Tx, Kids=Array()))
    b = text(0, 200, T=String('b'), V=String('Bob'), Parent=a)
    a.Kids.append(b)
    def states(on):
        def look(ops):
            s = pdf.make_stream(ops); s.Type = Name.XObject; s.Subtype = Name.Form; s.BBox = Array([0, 0, 20, 20])
            return s
        return Dictionary(N=Dictionary({'/' + on: look(b'0 g 2 2 16 16 re f'), '/Off': look(b'0 G 2 2 16 16 re S')}))
    radio = pdf.make_indirect(Dictionary(FT=Name.Btn, Ff=49152, T=String('choice'), V=Name.One, Kids=Array()))
    radio.Kids.append(widget(0, [20, 150, 40, 170], Parent=radio, AS=Name.One, AP=states('One')))
    radio.Kids.append(widget(1, [20, 150, 40, 170], Parent=radio, AS=Name.Off, AP=states('Two')))
    other = text(1, 240, FT=Name.Tx, T=String('other'), V=String('Zed'))
    pdf.Root.AcroForm = Dictionary(Fields=Array([name, a, radio, other]), NeedAppearances=True,
                                   DA=String('/Helv 0 Tf 0 g'), DR=Dictionary(Font=Dictionary(Helv=helv)))
pdf.save(sys.argv[2])
)PY";

// The form as qpdf reads it: whether viewers make the appearances, the
// default appearance, and each field's full name, page and value.
constexpr char kFormFacts[] = R"PY(
import json, subprocess, sys
form = json.loads(subprocess.run(['qpdf', '--json=2', '--json-key=acroform', sys.argv[1]],
                                 capture_output=True).stdout)['acroform']
import pikepdf
root = pikepdf.open(sys.argv[1]).Root
da = str(root.AcroForm.get('/DA', '')) if '/AcroForm' in root else ''
fonts = sorted(root.AcroForm.DR.Font.keys()) if '/AcroForm' in root and '/DR' in root.AcroForm else []
print(form['needappearances'], da, fonts, sorted((f['fullname'], f['pageposfrom1'], f['value']) for f in form['fields']))
)PY";

// Copied widgets keep their fields: the chain up to the top-level field
// comes along with its kids reduced to those copied, the top-level field
// is listed once, and the form's resources, default appearance and the
// request to make appearances join a destination that lacks them. qpdf
// finds the fields by their full names and poppler draws the copied pages
// as it draws the source's.
TEST(PageCopyTools, CopiedWidgetsKeepTheirFieldsAndShow) {
  for (const char* tool : {"qpdf", "pdftoppm", "pdfinfo", "mutool"}) ORVO_REQUIRE_TOOL(tool);
  ASSERT_EQ(RunCommand("/usr/bin/python3 -c 'import pikepdf'").status, 0) << "python3-pikepdf is missing";
  TempDir dir;
  WriteFileBytes(dir.File("form.py"), kFormFiles);
  WriteFileBytes(dir.File("facts.py"), kFormFacts);
  for (const char* kind : {"source", "dest"}) {
    const CommandResult made = RunCommand("/usr/bin/python3 " + ShellQuote(dir.File("form.py")) + " " + kind +
                                          " " + ShellQuote(dir.File(std::string(kind) + ".pdf")));
    ASSERT_EQ(made.status, 0) << made.output;
  }
  const auto facts = [&](const std::string& path) {
    return RunTool("/usr/bin/python3 " + ShellQuote(dir.File("facts.py")) + " " + ShellQuote(path));
  };
  const auto pictures = [&](const std::string& path) {
    const std::string prefix = path + ".r";
    RunTool("pdftoppm -r 30 " + ShellQuote(path) + " " + ShellQuote(prefix));
    std::vector<std::string> out;
    for (int i = 1; std::filesystem::exists(prefix + "-" + std::to_string(i) + ".ppm"); ++i)
      out.push_back(ReadFileText(prefix + "-" + std::to_string(i) + ".ppm"));
    return out;
  };
  const std::vector<std::string> source = pictures(dir.File("source.pdf"));
  ASSERT_EQ(source.size(), 2u);
  const struct {
    const char* name;
    bool intoDest;
    std::vector<int> pages;
    const char* expected;
  } cases[] = {
      {"first page",
       false,
       {0},
       "True /Helv 0 Tf 0 g ['/Helv'] [('a.b', 1, 'u:Bob'), ('choice', 1, '/One'), ('name', 1, "
       "'u:Alice')]\n"},
      {"both pages, reversed",
       false,
       {1, 0},
       "True /Helv 0 Tf 0 g ['/Helv'] [('a.b', 2, 'u:Bob'), ('choice', 1, '/One'), ('choice', 2, '/One'), "
       "('name', 2, 'u:Alice'), ('other', 1, 'u:Zed')]\n"},
      {"into a form",
       true,
       {0},
       "True /Helv 12 Tf 0 g ['/Helv'] [('a.b', 2, 'u:Bob'), ('choice', 2, '/One'), ('kept', 1, 'u:Here'), "
       "('name', 2, 'u:Alice')]\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string out = dir.File(std::string(c.name) + ".pdf");
    {
      CountingLib lib;
      TPDFDoc* src = PDFDocLoadFromFile(lib, dir.File("source.pdf").c_str());
      TPDFDoc* dst = c.intoDest ? PDFDocLoadFromFile(lib, dir.File("dest.pdf").c_str()) : PDFDocCreate(lib);
      ASSERT_NE(src, nullptr);
      ASSERT_NE(dst, nullptr);
      TPDFDocumentConnection* connection = PDFCreateDocumentConnection(src, dst);
      for (int p : c.pages) PDFSelectPageFromSourceDocument(connection, p);
      PDFCopyPagesToDestinationDocument(connection);
      PDFFreeDocumentConnection(connection);
      PDFDocSaveToFile(dst, out.c_str());
      PDFDocClose(dst);
      PDFDocClose(src);
      EXPECT_EQ(lib.Done(), 0);
    }
    ExpectValidPdf(out);
    EXPECT_EQ(facts(out), c.expected);
    const std::vector<std::string> copied = pictures(out);
    const size_t base = c.intoDest ? 1 : 0;
    ASSERT_EQ(copied.size(), base + c.pages.size());
    for (size_t j = 0; j < c.pages.size(); ++j)
      EXPECT_TRUE(copied[base + j] == source[c.pages[j]]) << "page " << j;
  }
}

// A one-page form shaped like an office suite's export: PDF 1.5, a page
// with a transparency group and a soft-masked fill, and eight top-level
// fields (three text fields, a check box, a combo and a list box, a radio
// group with two widgets and a push button) with their appearances.
constexpr char kOfficeForm[] = R"PY(
import sys, pikepdf
from pikepdf import Name, Dictionary, Array, String
pdf = pikepdf.new()
pdf.add_blank_page(page_size=(400, 500))
page = pdf.pages[0].obj
helv = pdf.make_indirect(Dictionary(Type=Name.Font, Subtype=Name.Type1, BaseFont=Name.Helvetica,
                                    Encoding=Name.WinAnsiEncoding))
zadb = pdf.make_indirect(Dictionary(Type=Name.Font, Subtype=Name.Type1, BaseFont=Name.ZapfDingbats))
def form(ops, w, h, **kw):
    return pdf.make_stream(ops, Type=Name.XObject, Subtype=Name.Form, BBox=[0, 0, w, h], **kw)
mask = form(b'0.5 g 0 0 400 500 re f', 400, 500, Group=Dictionary(S=Name.Transparency, CS=Name.DeviceGray))
page.Group = Dictionary(S=Name.Transparency, CS=Name.DeviceRGB, I=True)
page.Resources = Dictionary(Font=Dictionary(F1=helv), ExtGState=Dictionary(
    G0=Dictionary(Type=Name.ExtGState, SMask=Dictionary(Type=Name.Mask, S=Name.Luminosity, G=mask), ca=0.6)))
page.Contents = pdf.make_stream(b'q /G0 gs 0 0 1 rg 20 420 360 60 re f Q BT /F1 14 Tf 30 440 Td (Order form) Tj ET')
page.Annots = Array()
fields = Array()
def widget(y, h=20, w=160, **kw):
    kw.setdefault('MK', Dictionary(BC=[0, 0, 0], BG=[1, 1, 1]))
    d = pdf.make_indirect(Dictionary(Type=Name.Annot, Subtype=Name.Widget, Rect=[200, y, 200 + w, y + h], F=4,
                                     P=page, **kw))
    page.Annots.append(d)
    return d
def top(d):
    fields.append(d)
    return d
def text(name, y, ff=0):
    return top(widget(y, FT=Name.Tx, T=String(name), Ff=ff, V=String(''), DA=String('/Helv 10 Tf 0 g'),
                      AP=Dictionary(N=form(b'/Tx BMC EMC', 160, 20))))
def states(on):
    return Dictionary(N=Dictionary({'/' + on: form(b'q 0 g BT /ZaDb 12 Tf 3 4 Td (4) Tj ET Q', 16, 16,
                                                   Resources=Dictionary(Font=Dictionary(ZaDb=zadb))),
                                    '/Off': form(b'', 16, 16)}))
text('Name', 380)
text('Email', 350)
text('Notes', 290, 4096)
top(widget(260, 16, 16, FT=Name.Btn, T=String('Agree'), V=Name.Off, AS=Name.Off, DA=String('/ZaDb 0 Tf 0 g'),
           AP=states('Yes')))
top(widget(230, FT=Name.Ch, T=String('Colour'), Ff=131072, Opt=Array([String('Red'), String('Green')]),
           V=String('Red'), DA=String('/Helv 10 Tf 0 g'), AP=Dictionary(N=form(b'/Tx BMC EMC', 160, 20))))
top(widget(170, 50, FT=Name.Ch, T=String('Size'), Opt=Array([String('S'), String('M'), String('L')]),
           DA=String('/Helv 10 Tf 0 g'), AP=Dictionary(N=form(b'/Tx BMC EMC', 160, 50))))
choice = top(pdf.make_indirect(Dictionary(FT=Name.Btn, Ff=49152, T=String('Choice'), V=Name.Off, Kids=Array())))
for i, on in enumerate(('Tea', 'Coffee')):
    choice.Kids.append(widget(130 - 30 * i, 16, 16, Parent=choice, AS=Name.Off, DA=String('/ZaDb 0 Tf 0 g'),
                              AP=states(on)))
top(widget(40, 30, 80, FT=Name.Btn, T=String('Send'), Ff=65536, DA=String('/Helv 10 Tf 0 g'),
           MK=Dictionary(BG=[0.8, 0.8, 0.8], CA=String('Send')), AP=Dictionary(N=form(b'0.8 g 0 0 80 30 re f', 80, 30))))
pdf.Root.AcroForm = Dictionary(Fields=fields, DA=String('/Helv 0 Tf 0 g'),
                               DR=Dictionary(Font=Dictionary(Helv=helv, ZaDb=zadb)))
pdf.save(sys.argv[1], force_version='1.5')
)PY";

// A pdflatex form (hyperref's fields, in object streams, PDF 1.5) with
// three of the office form's names. Its check box draws with
// ZapfDingbats, whose TeX metrics are not installed: any font stands in.
constexpr char kLatexForm[] = R"TEX(\documentclass{article}
\usepackage{hyperref}
\DeclareFontFamily{U}{pzd}{}\DeclareFontShape{U}{pzd}{m}{n}{<->cmsy10}{}
\pdfinfoomitdate=1 \pdftrailerid{} \pdfsuppressptexinfo=-1
\begin{document}
\begin{Form}
\TextField[name=Name,width=4cm]{Name:}\par
\CheckBox[name=Agree]{Agree}\par
\ChoiceMenu[name=Colour,combo]{Colour:}{Red,Green}
\end{Form}
\end{document}
)TEX";

// Each top-level field of the form as pikepdf reads it, "T=V" ("-" for no
// value), then the pages' transparency groups and soft masks.
constexpr char kMergedFacts[] = R"PY(
import sys, pikepdf
pdf = pikepdf.open(sys.argv[1])
for f in pdf.Root.AcroForm.Fields:
    print('%s=%s' % (f.T, f.get('/V', '-')))
groups = sum(1 for p in pdf.pages if str(p.obj.get('/Group', {}).get('/S')) == '/Transparency')
states = [p.Resources.ExtGState for p in pdf.pages if '/ExtGState' in p.Resources]
masks = sum(1 for s in states for k in s.keys() if '/SMask' in s[k])
print('groups', groups, 'masks', masks)
)PY";

// Two copies of an office form, a pdflatex form and a form built here with
// controls, all with fields of the same names, merged into a new document:
// each copied top-level field whose name was taken gets a name of its own,
// so that filling by name reaches every copy and readers keep them apart;
// the sources keep their names, and the merged file states the sources'
// version, which its transparency needs.
TEST(PageCopyTools, MergedFormsKeepEveryFieldApart) {
  for (const char* tool : {"qpdf", "pdflatex", "pdfinfo", "mutool", "pdftoppm"}) ORVO_REQUIRE_TOOL(tool);
  ASSERT_EQ(RunCommand("/usr/bin/python3 -c 'import pikepdf'").status, 0) << "python3-pikepdf is missing";
  TempDir dir;
  WriteFileBytes(dir.File("office.py"), kOfficeForm);
  WriteFileBytes(dir.File("form.tex"), kLatexForm);
  WriteFileBytes(dir.File("facts.py"), kMergedFacts);
  const CommandResult office = RunCommand("/usr/bin/python3 " + ShellQuote(dir.File("office.py")) + " " +
                                          ShellQuote(dir.File("office.pdf")));
  ASSERT_EQ(office.status, 0) << office.output;
  const CommandResult latex = RunCommand("cd " + ShellQuote(dir.path()) +
                                         " && pdflatex -interaction=batchmode -halt-on-error form.tex");
  ASSERT_EQ(latex.status, 0) << latex.output;

  const auto names = [](TPDFDoc* d) {
    std::vector<std::string> out;
    for (int i = 0; i < PDFAcroGetCount(d); ++i) {
      bool wide = false;
      int length = 0;
      const void* text = PDFAcroGetNameByIndex(d, static_cast<uint32_t>(i), &wide, &length);
      std::string name;
      for (int k = 0; k < length; ++k)
        name += wide ? static_cast<char>(static_cast<const uint16_t*>(text)[k])
                     : static_cast<const char*>(text)[k];
      out.push_back(name);
    }
    return out;
  };
  const std::string out = dir.File("merged.pdf");
  {
    CountingLib lib;
    TPDFDoc* dst = PDFDocCreate(lib);
    TPDFDoc* built = PDFDocCreate(lib);
    ASSERT_EQ(PDFDocAppendPage(built, 300, 300), 0);
    TPDFRect box{20, 250, 200, 270};
    PDFPageAppendEditBox(built, 0, &box, "Name");
    box = TPDFRect{20, 200, 36, 216};
    PDFPageAppendCheckBox(built, 0, &box, "Agree", false);
    box = TPDFRect{20, 150, 36, 166};
    PDFPageAppendRadioButton(built, 0, &box, "Tea", "Choice", true);
    box = TPDFRect{60, 150, 76, 166};
    PDFPageAppendRadioButton(built, 0, &box, "Coffee", "Choice", false);
    std::vector<TPDFDoc*> sources = {PDFDocLoadFromFile(lib, dir.File("office.pdf").c_str()),
                                     PDFDocLoadFromFile(lib, dir.File("office.pdf").c_str()),
                                     PDFDocLoadFromFile(lib, dir.File("form.pdf").c_str()), built};
    for (TPDFDoc* src : sources) {
      ASSERT_NE(src, nullptr);
      const std::vector<std::string> before = names(src);
      TPDFDocumentConnection* c = PDFCreateDocumentConnection(src, dst);
      PDFSelectPageFromSourceDocument(c, 0);
      PDFCopyPagesToDestinationDocument(c);
      PDFFreeDocumentConnection(c);
      if (src != built) {
        EXPECT_EQ(names(src), before);
      }
    }
    EXPECT_EQ(PDFDocGetVersion(dst), 5);
    // Filled by name, each text field takes its own name as its value; of
    // the check boxes, only the second office copy's is checked. (pdflatex
    // writes its names in UTF-16.)
    for (const char* field : {"Name", "Email", "Notes", "Name+1", "Email+1", "Notes+1", "Name+2", "Name+3"}) {
      const int index = PDFAcroGetIndexByName(dst, field, 1);
      ASSERT_GE(index, 0) << field;
      PDFAcroSetValueByIndex(dst, static_cast<uint32_t>(index), field);
    }
    const int agree = PDFAcroGetIndexByName(dst, "Agree+1", 1);
    ASSERT_GE(agree, 0);
    PDFAcroSetValueByIndex(dst, static_cast<uint32_t>(agree), "Yes");
    PDFDocSaveToFile(dst, out.c_str());
    PDFDocClose(dst);
    for (TPDFDoc* src : sources) PDFDocClose(src);
    EXPECT_EQ(lib.Done(), 0);
  }
  ExpectValidPdf(out);
  EXPECT_EQ(ReadFileText(out).substr(0, 8), "%PDF-1.5");
  EXPECT_EQ(
      RunTool("/usr/bin/python3 " + ShellQuote(dir.File("facts.py")) + " " + ShellQuote(out)),
      "Name=Name\nEmail=Email\nNotes=Notes\nAgree=/Off\nColour=Red\nSize=-\nChoice=/Off\nSend=-\n"
      "Name+1=Name+1\nEmail+1=Email+1\nNotes+1=Notes+1\nAgree+1=/Yes\nColour+1=Red\nSize+1=-\nChoice+1=/Off\n"
      "Send+1=-\n"
      "Name+2=Name+2\nAgree+2=/Off\nColour+2=-\n"
      "Name+3=Name+3\nAgree+3=/Off\nChoice+2=/Tea\n"
      "groups 2 masks 2\n");
}

// Two one-page forms by pikepdf whose four text fields have the same
// names: the PDFDocEncoding bytes 80 95 8A A0 (bullet, L with stroke,
// minus, euro) in the first, the same characters in UTF-16 in the second.
constexpr char kEncodedNames[] = R"PY(
import sys, pikepdf
from pikepdf import Array, Dictionary, Name, String
def make(path, names):
    pdf = pikepdf.new()
    pdf.add_blank_page(page_size=(200, 200))
    page = pdf.pages[0].obj
    page.Annots = Array()
    for i, t in enumerate(names):
        page.Annots.append(pdf.make_indirect(Dictionary(Type=Name.Annot, Subtype=Name.Widget, FT=Name.Tx,
            T=String(t), V=String(''), Rect=[10, 10 + 30 * i, 150, 30 + 30 * i], F=4, P=page)))
    pdf.Root.AcroForm = Dictionary(Fields=Array(list(page.Annots)))
    pdf.save(path)
make(sys.argv[1], [bytes([b]) for b in (0x80, 0x95, 0x8A, 0xA0)])
make(sys.argv[2], [b'\xfe\xff' + c.encode('utf-16-be') for c in '\u2022\u0141\u2212\u20ac'])
)PY";

// The top-level field names of a file as qpdf and as pikepdf decode them:
// how many, and how many different ones, for each.
constexpr char kDecodedNames[] = R"PY(
import json, subprocess, sys, pikepdf
fields = json.loads(subprocess.run(['qpdf', '--json', sys.argv[1]], check=True,
                                   capture_output=True).stdout)['acroform']['fields']
qpdf = [f['fullname'] for f in fields]
with pikepdf.open(sys.argv[1]) as pdf:
    mine = [str(f.T) for f in pdf.Root.AcroForm.Fields]
print('qpdf', len(qpdf), len(set(qpdf)), 'pikepdf', len(mine), len(set(mine)))
)PY";

// Merged in either order, the two forms give eight fields of eight names:
// a name is taken when it holds the same characters, read in the encoding
// of its string.
TEST(PageCopyTools, MergedNamesCompareAsPdfText) {
  ORVO_REQUIRE_TOOL("qpdf");
  TempDir dir;
  const std::string single = dir.File("single.pdf"), wide = dir.File("wide.pdf");
  PythonOverFiles(kEncodedNames, {single, wide});
  for (const bool singleFirst : {true, false}) {
    SCOPED_TRACE(singleFirst ? "PDFDocEncoding first" : "UTF-16 first");
    const std::string out = dir.File(singleFirst ? "single-first.pdf" : "wide-first.pdf");
    {
      CountingLib lib;
      TPDFDoc* dst = PDFDocCreate(lib);
      for (const std::string& from : singleFirst ? std::vector{single, wide} : std::vector{wide, single}) {
        TPDFDoc* src = PDFDocLoadFromFile(lib, from.c_str());
        ASSERT_NE(src, nullptr);
        TPDFDocumentConnection* c = PDFCreateDocumentConnection(src, dst);
        PDFSelectPageFromSourceDocument(c, 0);
        PDFCopyPagesToDestinationDocument(c);
        PDFFreeDocumentConnection(c);
        PDFDocClose(src);
      }
      PDFDocSaveToFile(dst, out.c_str());
      PDFDocClose(dst);
      EXPECT_EQ(lib.Done(), 0);
    }
    ExpectValidPdf(out);
    EXPECT_EQ(PythonOverFiles(kDecodedNames, {out}), "qpdf 8 8 pikepdf 8 8\n");
  }
}

// The objects a copy of `pages` of `source` must hold, against those the
// copy holds: three counts per line, the objects the selected source pages
// reach as the copy walks (each page counted once per selection), the
// objects the copy's pages reach, and the objects of the copy that its
// pages do not reach beyond catalog, page tree root, Info and AcroForm.
constexpr char kReach[] = R"PY(
import json, re, subprocess, sys

# Objects as qpdf reads them, as they stand in the file (pikepdf would push
# inherited page attributes into the pages as new objects first).
REF = re.compile(r'^(\d+) (\d+) R$')

def load(path, password):
    command = ['qpdf', '--json=2', '--json-key=qpdf'] + (['--password=' + password] if password else [])
    data = json.loads(subprocess.run(command + [path], capture_output=True).stdout)['qpdf'][1]
    objects, streams = {}, set()
    for key, v in data.items():
        if key == 'trailer': continue
        m = REF.match(key[4:])
        number = (int(m[1]), int(m[2]))
        objects[number] = v['stream']['dict'] if 'stream' in v else v['value']
        if 'stream' in v: streams.add(number)
    # A stream's length is the writer's to state: an indirect one is not
    # an object the pages need.
    for number in streams: objects[number] = {k: x for k, x in objects[number].items() if k != '/Length'}
    return objects, data['trailer']['value']

def items(v):
    if isinstance(v, dict): return list(v.items())
    if isinstance(v, list): return [(None, x) for x in v]
    return []

def target(objects, v):
    m = REF.match(v) if isinstance(v, str) else None
    return (int(m[1]), int(m[2])) if m else None

INHERITABLE = ('/Resources', '/MediaBox', '/CropBox', '/Rotate')

# What a page takes from its ancestors comes with its copy, as a direct value.
def inherited(objects, page):
    found, node = [], objects[target(objects, page)]
    missing = [k for k in INHERITABLE if k not in node]
    while missing and target(objects, node.get('/Parent')) in objects:
        node = objects[target(objects, node['/Parent'])]
        for k in [k for k in missing if k in node]:
            v = node[k]
            found.append(objects.get(target(objects, v)) if target(objects, v) else v)
            missing.remove(k)
    return found

def walk(objects, starts):
    seen, stack = set(), [(p, True) for p in starts]
    stack += [(v, False) for p in starts for v in inherited(objects, p)]
    while stack:
        v, top = stack.pop()
        key = target(objects, v)
        if key is not None:
            if (key in seen and not top) or key not in objects: continue
            v = objects[key]
            if not top and isinstance(v, dict) and v.get('/Type') in ('/Page', '/Pages', '/Catalog'): continue
            seen.add(key)
        page = top and isinstance(v, dict) and v.get('/Type') == '/Page'
        for k, x in items(v):
            if k != '/Parent' and not (page and k == '/B'): stack.append((x, False))
    return seen

def everything(objects, trailer):
    seen, stack = set(), [trailer]
    while stack:
        v = stack.pop()
        key = target(objects, v)
        if key is not None:
            if key in seen or key not in objects: continue
            seen.add(key)
            v = objects[key]
        stack.extend(x for _, x in items(v))
    return seen

def pages(objects, trailer):
    found, stack = [], [objects[target(objects, trailer['/Root'])]['/Pages']]
    while stack:
        ref = stack.pop()
        node = objects[target(objects, ref)]
        if node.get('/Type') == '/Page': found.append(ref)
        else: stack.extend(reversed(node['/Kids']))
    return found

args = sys.argv[1:]
for i in range(0, len(args), 4):
    src, src_trailer = load(args[i], args[i + 1])
    sel = [int(x) for x in args[i + 2].split(',')]
    out, trailer = load(args[i + 3], '')
    tree = pages(src, src_trailer)
    s = walk(src, [tree[p] for p in sorted(set(sel))])
    o = walk(out, pages(out, trailer))
    catalog = target(out, trailer['/Root'])
    top = {catalog, target(out, out[catalog]['/Pages'])}
    for v in (trailer.get('/Info'), out[catalog].get('/AcroForm')):
        if target(out, v) is not None: top.add(target(out, v))
    print(args[i + 3], len(s) + len(sel) - len(set(sel)), len(o), len(everything(out, trailer) - top - o))
)PY";

// Per page of a file: poppler's size and rotation lines, its text, and the
// path of its rendering (made once per page).
struct PageFacts {
  std::string box, text, picture;
};

std::vector<PageFacts> FactsOf(const std::string& path, const std::string& password, const std::string& dir) {
  const std::string pw = password.empty() ? "" : " -upw " + ShellQuote(password);
  const std::string q = ShellQuote(path);
  std::vector<PageFacts> pages;
  std::istringstream info(RunTool("pdfinfo" + pw + " -f 1 -l 9999 " + q));
  for (std::string line; std::getline(info, line);) {
    if (line.rfind("Page ", 0) != 0) continue;
    std::istringstream fields(line.substr(5));
    size_t n = 0;
    fields >> n;
    if (n == 0) continue;
    if (pages.size() < n) pages.resize(n);
    std::string rest;
    std::getline(fields, rest);
    // Paper names are poppler's rounding of the size; the size itself is what counts.
    pages[n - 1].box += rest.substr(0, rest.find(" pts")) + ";";
  }
  const std::string text = RunTool("pdftotext" + pw + " -enc UTF-8 " + q + " -");
  size_t at = 0;
  for (PageFacts& p : pages) {
    const size_t end = text.find('\f', at);
    p.text = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
    at = end == std::string::npos ? text.size() : end + 1;
  }
  static int serial = 0;
  const std::string prefix = dir + "/r" + std::to_string(++serial);
  RunTool("pdftoppm" + pw + " -r 24 " + q + " " + ShellQuote(prefix));
  const int digits = static_cast<int>(std::to_string(pages.size()).size());
  for (size_t i = 0; i < pages.size(); ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "-%0*zu.ppm", digits, i + 1);
    pages[i].picture = prefix + name;
  }
  return pages;
}

// The sources: Ghostscript's file, MuPDF's, qpdf's object streams, and
// pikepdf's pages that share resources and inherit attributes, plain and
// encrypted; and a destination that has pages of its own. Made once for
// the build tree.
constexpr char kSharedPagesPy[] = R"PY(
import sys, zlib, pikepdf
from pikepdf import Name, Dictionary, Array, Stream
pdf = pikepdf.new()
font = pdf.make_indirect(Dictionary(Type=Name.Font, Subtype=Name.Type1, BaseFont=Name.Helvetica))
img = Stream(pdf, zlib.compress(bytes((x * 37 + y * 11) % 256 for y in range(16) for x in range(16))))
img.Type = Name.XObject; img.Subtype = Name.Image; img.Width = 16; img.Height = 16
img.ColorSpace = Name.DeviceGray; img.BitsPerComponent = 8; img.Filter = Name.FlateDecode
res = pdf.make_indirect(Dictionary(Font=Dictionary(F1=font), XObject=Dictionary(Im1=pdf.make_indirect(img))))
def page(text, **extra):
    c = Stream(pdf, ('q 100 0 0 100 50 50 cm /Im1 Do Q BT /F1 24 Tf 40 250 Td (%s) Tj ET' % text).encode())
    return pdf.make_indirect(Dictionary(Type=Name.Page, Contents=pdf.make_indirect(c), **extra))
root = pdf.Root.Pages
if sys.argv[1] == 'dest':
    p = page('Destination', MediaBox=Array([0, 0, 300, 300]))
    p.Parent = root; root.Kids = Array([p]); root.Count = 1
    root.Rotate = 90; root.CropBox = Array([0, 0, 100, 150]); root.Resources = res
else:
    inner = pdf.make_indirect(Dictionary(Type=Name.Pages, Parent=root, MediaBox=Array([0, 0, 300, 400]),
                                         Resources=res, Kids=Array(), Count=2))
    for p in (page('Shared one'), page('Shared two', Rotate=90)):
        p.Parent = inner; inner.Kids.append(p)
    p3 = page('Shared three', MediaBox=Array([0, 0, 400, 300]), Resources=res)
    p3.Parent = root
    root.Kids = Array([inner, p3]); root.Count = 3; root.CropBox = Array([0, 0, 280, 380]); root.Rotate = 180
pdf.save(sys.argv[2])
)PY";

const ScriptFixtures& CopySources() {
  static const ScriptFixtures made = MakeScriptFixtures(
      "page_copy_sources",
      "set -e\n"
      "ps2pdf pages.ps gs.pdf\n"
      "mutool create -o mutool.pdf a.txt b.txt\n"
      "qpdf --object-streams=generate gs.pdf objstm.pdf\n"
      "/usr/bin/python3 shared.py source shared.pdf\n"
      "qpdf --object-streams=generate --encrypt user owner 128 --use-aes=y -- shared.pdf enc.pdf\n"
      "/usr/bin/python3 shared.py dest dest.pdf\n",
      {"qpdf", "ps2pdf", "mutool", "/usr/bin/python3"},
      {{"pages.ps",
        "%!PS\n/Helvetica findfont 20 scalefont setfont\n"
        "1 1 4 { /n exch def n 3 eq { << /PageSize [400 600] >> setpagedevice } if\n"
        "72 500 moveto (Page ) show n 3 string cvs show\n"
        "newpath 72 72 moveto 300 n 50 mul lineto stroke showpage } for\n"},
       {"a.txt", "%%MediaBox 0 0 300 200\n%%Font F1 Times-Roman\nBT /F1 20 Tf 30 100 Td (Mutool a) Tj ET\n"},
       {"b.txt",
        "%%MediaBox 0 0 200 300\n%%Rotate 90\n%%Font F1 Courier\nBT /F1 20 Tf 30 100 Td (Mutool b) Tj ET\n"},
       {"shared.py", kSharedPagesPy}});
  return made;
}

// Copies of the pages of files from several producers, in new, loaded and
// the same documents and every layout, look and read as their sources do,
// and hold the objects their pages reach and nothing else. One case per
// source.
class PageCopySource : public ::testing::TestWithParam<const char*> {};

TEST_P(PageCopySource, CopiesLookAndReadAsTheirSources) {
  for (const char* tool : {"qpdf", "ps2pdf", "mutool", "pdfinfo", "pdftotext", "pdftoppm"})
    ORVO_REQUIRE_TOOL(tool);
  ASSERT_EQ(RunCommand("/usr/bin/python3 -c 'import pikepdf'").status, 0) << "python3-pikepdf is missing";
  const ScriptFixtures& made = CopySources();
  ORVO_REQUIRE_FIXTURES(made.error);
  TempDir dir;
  const auto q = [&](const std::string& name) { return ShellQuote(dir.File(name)); };
  enum Into { kNew, kLoaded, kSelf };
  enum Layout { kLinearized, kPlain, kPacked };
  struct Scenario {
    const char* name;
    Into into;
    Layout layout;
  };
  const Scenario scenarios[] = {{"all", kNew, kLinearized},
                                {"reverse", kNew, kPlain},
                                {"twice", kLoaded, kPacked},
                                {"one", kNew, kPacked},
                                {"self", kSelf, kLinearized}};
  const std::vector<PageFacts> destFacts = FactsOf(made.Path("dest.pdf"), "", dir.path());
  std::string reachArgs;
  int serial = 0;
  const std::string source = made.Path(std::string(GetParam()) + ".pdf");
  const std::string password = std::string(GetParam()) == "enc" ? "user" : "";
  const std::vector<PageFacts> facts = FactsOf(source, password, dir.path());
  const int n = static_cast<int>(facts.size());
  ASSERT_GT(n, 1) << source;
  for (const Scenario& s : scenarios) {
    SCOPED_TRACE(std::string(source) + " " + s.name);
    std::vector<int> pages;
    if (std::string(s.name) == "all" || s.into == kSelf)
      for (int i = 0; i < n; ++i) pages.push_back(i);
    else if (std::string(s.name) == "reverse")
      for (int i = n; i > 0; --i) pages.push_back(i - 1);
    else if (std::string(s.name) == "twice")
      pages = {n - 1, 0, n - 1};
    else
      pages = {1};
    const std::string out = dir.File("out" + std::to_string(++serial) + ".pdf");
    {
      Recorder raised;
      CountingLib lib(RecordError, &raised);
      TPDFDoc* src = PDFDocLoadFromFile(lib, source.c_str());
      ASSERT_NE(src, nullptr) << std::hex << raised.code;
      if (!password.empty()) {
        ASSERT_EQ(PDFDocCheckPassword(src, password.c_str()), 1);
      }
      TPDFDoc* dst = s.into == kSelf     ? src
                     : s.into == kLoaded ? PDFDocLoadFromFile(lib, made.Path("dest.pdf").c_str())
                                         : PDFDocCreate(lib);
      ASSERT_NE(dst, nullptr);
      TPDFDocumentConnection* c = PDFCreateDocumentConnection(src, dst);
      for (int p : pages) PDFSelectPageFromSourceDocument(c, p);
      PDFCopyPagesToDestinationDocument(c);
      PDFFreeDocumentConnection(c);
      PDFDocSetLinearized(dst, s.layout == kLinearized);
      PDFDocSetPacked(dst, s.layout == kPacked);
      PDFDocSaveToFile(dst, out.c_str());
      if (dst != src) PDFDocClose(dst);
      PDFDocClose(src);
      EXPECT_EQ(raised.calls, 0) << std::hex << raised.code;
      EXPECT_EQ(lib.Done(), 0);
    }
    // A copy into an encrypted document keeps its security; into any
    // other, the copy of an encrypted source is saved without it.
    const std::string selfPassword = s.into == kSelf ? password : "";
    if (selfPassword.empty())
      ExpectValidPdf(out);
    else
      EXPECT_EQ(RunCommand("qpdf --password=" + selfPassword + " --check " + ShellQuote(out)).status, 0);
    const std::vector<PageFacts> copied = FactsOf(out, selfPassword, dir.path());
    const size_t base = s.into == kLoaded ? destFacts.size() : s.into == kSelf ? facts.size() : 0;
    ASSERT_EQ(copied.size(), base + pages.size());
    for (size_t j = 0; j < pages.size(); ++j) {
      const PageFacts& from = facts[pages[j]];
      const PageFacts& to = copied[base + j];
      EXPECT_EQ(to.box, from.box) << "page " << j;
      EXPECT_EQ(to.text, from.text) << "page " << j;
      EXPECT_EQ(ReadFileBytes(to.picture), ReadFileBytes(from.picture)) << "page " << j;
    }
    for (size_t j = 0; j < base; ++j) {
      const PageFacts& kept = s.into == kLoaded ? destFacts[j] : facts[j];
      EXPECT_EQ(ReadFileBytes(copied[j].picture), ReadFileBytes(kept.picture)) << "kept page " << j;
    }
    if (s.into == kNew) {
      std::string list;
      for (int p : pages) list += (list.empty() ? "" : ",") + std::to_string(p);
      reachArgs += " " + ShellQuote(source) + " " + ShellQuote(password) + " " + list + " " + ShellQuote(out);
    }
  }
  WriteFileBytes(dir.File("reach.py"), kReach);
  const CommandResult reach = RunCommand("/usr/bin/python3 " + q("reach.py") + reachArgs);
  ASSERT_EQ(reach.status, 0) << reach.output;
  std::istringstream lines(reach.output);
  int checked = 0;
  for (std::string line; std::getline(lines, line); ++checked) {
    std::istringstream fields(line);
    std::string path;
    int expected = -1, held = -1, stray = -1;
    fields >> path >> expected >> held >> stray;
    EXPECT_EQ(held, expected) << line;
    EXPECT_EQ(stray, 0) << line;
  }
  EXPECT_GT(checked, 0) << reach.output;
}

INSTANTIATE_TEST_SUITE_P(Sources, PageCopySource,
                         ::testing::Values("gs", "mutool", "objstm", "shared", "enc"),
                         [](const auto& info) { return std::string(info.param); });

// Every producer's pages copied into a new document, all of them and a
// subset out of order: the copies read as the pages they came from (see
// producer_files.h), reals checked for what the copy takes along.
TEST(PageCopyTools, CopiesOfEveryProducersPagesReadAsTheirSources) {
  const ScriptFixtures& made = ProducerFixtures();
  ORVO_REQUIRE_FIXTURES(made.error);
  for (const char* tool : {"qpdf", "mutool", "pdfinfo", "pdftotext", "pdftoppm"}) ORVO_REQUIRE_TOOL(tool);
  TempDir dir;
  std::vector<SameAsSourceJob> jobs;
  for (const ProducerFile& file : ProducerFiles()) {
    const std::string source = made.Path(file.name);
    const int n = std::stoi(RunTool("qpdf --show-npages " + ShellQuote(source)));
    ASSERT_GT(n, 0) << file.name;
    struct Copy {
      const char* kind;
      std::vector<int> pages;
      bool linearized;
    };
    std::vector<int> all(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) all[static_cast<size_t>(i)] = i;
    const Copy copies[] = {{"copy-linearized", all, true},
                           {"copy-plain", n > 1 ? std::vector<int>{n - 1, 0} : std::vector<int>{0}, false}};
    for (const Copy& copy : copies) {
      SCOPED_TRACE(std::string(file.name) + " " + copy.kind);
      const std::string out = dir.File(std::string(copy.kind) + "-" + file.name);
      Recorder raised;
      CountingLib lib(RecordError, &raised);
      TPDFDoc* src = PDFDocLoadFromFile(lib, source.c_str());
      ASSERT_NE(src, nullptr) << std::hex << raised.code;
      TPDFDoc* dst = PDFDocCreate(lib);
      TPDFDocumentConnection* c = PDFCreateDocumentConnection(src, dst);
      std::string list;
      for (int p : copy.pages) {
        PDFSelectPageFromSourceDocument(c, p);
        list += (list.empty() ? "" : ",") + std::to_string(p);
      }
      PDFCopyPagesToDestinationDocument(c);
      PDFFreeDocumentConnection(c);
      PDFDocSetLinearized(dst, copy.linearized ? 1 : 0);
      PDFDocSaveToFile(dst, out.c_str());
      PDFDocClose(dst);
      PDFDocClose(src);
      EXPECT_EQ(raised.calls, 0) << std::hex << raised.code;
      EXPECT_EQ(lib.Done(), 0);
      jobs.push_back({copy.kind, source, out, list});
    }
  }
  const size_t reals = ExpectSameAsSource(jobs, dir.path());
  EXPECT_GT(reals, 100u);
}

}  // namespace
}  // namespace orvo::test

// Copying pages between documents: what the copies share and point at,
// what stays behind, hostile sources, files of other producers checked by
// independent tools, and every allocation failing.
#include "document/page_copy.h"

#include <map>
#include <sstream>

#include "document/pages.h"
#include "document/save.h"
#include "orvopdf/doc.h"
#include "orvopdf/page.h"
#include "reader_fixture.h"
#include "save_fixture.h"
#include "security/security_api.h"
#include "support/doc_file.h"
#include "support/tools.h"

namespace orvo::test {
namespace {

// Three pages: 0 and 1 under an inner node that gives them MediaBox and
// Resources; 2 under the root with its own, and an indirect Contents array.
// Page 0 carries a field widget, links to pages 1 and 2 (the second with a
// pop-up), a stray pointer to the catalog and an article bead; page 1 the
// widget of another field. Page 2 names its font B.
std::string ThreePageSource() {
  PdfBuilder b;
  b.Set(1, "<</Type /Catalog /Pages 2 0 R /AcroForm <</Fields [20 0 R 21 0 R]>> /Threads [41 0 R]>>");
  b.Set(2, "<</Type /Pages /Kids [3 0 R 6 0 R] /Count 3>>");
  b.Set(3,
        "<</Type /Pages /Parent 2 0 R /Kids [4 0 R 5 0 R] /Count 2 /MediaBox [0 0 300 400]"
        " /Resources 10 0 R>>");
  b.Set(4, "<</Type /Page /Parent 3 0 R /Contents 11 0 R /Annots [30 0 R 31 0 R 20 0 R] /B [40 0 R]>>");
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
  b.Set(30, "<</Type /Annot /Subtype /Link /Rect [0 0 10 10] /Dest [5 0 R /Fit] /Stray 1 0 R /P 4 0 R>>");
  b.Set(31, "<</Type /Annot /Subtype /Text /Rect [0 0 10 10] /Dest [6 0 R /Fit] /Popup 32 0 R>>");
  b.Set(32, "<</Type /Annot /Subtype /Popup /Rect [0 0 50 50] /Parent 31 0 R>>");
  b.Set(40, "<</Type /Bead /T 41 0 R /N 40 0 R /V 40 0 R /P 4 0 R /R [0 0 10 10]>>");
  b.Set(41, "<</Type /Thread /F 40 0 R>>");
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
  ASSERT_EQ(annots->arr.count, 3u);
  TCosObj* link = cos::ArrayItem(annots, 0);
  TCosObj* note = cos::ArrayItem(annots, 1);
  TCosObj* widget = cos::ArrayItem(annots, 2);
  EXPECT_EQ(TextOf(Raw(link, "Dest")), "[ 0 65535 R/Fit]");
  EXPECT_EQ(TextOf(Raw(link, "Stray")), "0 65535 R");
  EXPECT_EQ(V(link, "P"), zero);
  EXPECT_EQ(cos::ArrayItem(V(note, "Dest"), 0), first);
  EXPECT_EQ(V(V(note, "Popup"), "Parent"), note);
  EXPECT_EQ(V(widget, "P"), zero);

  // The widget that is a field of its own is listed once; the other
  // field's page was not selected.
  TCosObj* fields = V(V(dst->root, "AcroForm"), "Fields");
  ASSERT_EQ(fields->type, CosTypeArray);
  ASSERT_EQ(fields->arr.count, 1u);
  EXPECT_EQ(cos::ArrayItem(fields, 0), widget);

  // Every object made: three pages, the Contents array, three streams, the
  // font, three annotations and the pop-up, and the new AcroForm.
  EXPECT_EQ(dst->entryCount, before + 13);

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

}  // namespace
}  // namespace orvo::test

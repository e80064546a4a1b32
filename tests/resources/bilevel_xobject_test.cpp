// Bilevel pages as image XObjects with JBIG2Decode and CCITTFaxDecode data,
// decoded by other readers: poppler's image extraction, and the page drawn
// by MuPDF at one pixel per point (poppler smooths images it draws, so its
// rendering is no pixel-exact witness).
#include <gtest/gtest.h>

#include <cstring>

#include "content/content_fixture.h"
#include "content/page_paint_box.h"
#include "content/resource_use.h"
#include "document/save.h"
#include "orvopdf/doc.h"
#include "orvopdf/image.h"
#include "orvopdf/page.h"
#include "orvopdf/pbx.h"
#include "resources/bilevel_fixture.h"
#include "resources/image.h"
#include "resources/image_xobject.h"
#include "support/counting_alloc.h"
#include "support/doc_file.h"

namespace orvo::test {
namespace {

class BilevelXObjectTest : public ContentTest {
 protected:
  uint32_t Append(const Page& p, TPDFImageCompression compression) {
    TPDFImage* image = PDFImageCreate(lib, p.width, p.height, 1, 1);
    EXPECT_NE(image, nullptr);
    std::memcpy(image->pixels, p.rows.data(), p.rows.size());
    const uint32_t index = PDFImageAppendToDoc(image, doc, compression);
    PDFImageFree(image);
    return index;
  }
};

TEST_F(BilevelXObjectTest, CodedPagesDecodeThroughPdfReaders) {
  ORVO_REQUIRE_TOOL("pdfimages");
  ORVO_REQUIRE_TOOL("mutool");
  uint32_t placed = 0;
  struct Case {
    const char* name;
    Page page;
    TPDFImageCompression compression;
    const char* encoding;  // as pdfimages -list names it
    uint64_t allowedError;
  };
  const Page text = TextPage(700, 300, 12, 11, &placed);
  const Page noise = Page::Noise(301, 97, 0.2, 12);
  const std::vector<Case> cases = {
      {"text as JBIG2", text, PDFImageCompressionJBIG2, "jbig2", 0},
      {"text as CCITT", text, PDFImageCompressionCCITT, "ccitt", 0},
      {"noise as JBIG2", noise, PDFImageCompressionJBIG2, "jbig2", noise.width * noise.height / 200},
      {"noise as CCITT", noise, PDFImageCompressionCCITT, "ccitt", 0},
  };
  uint32_t height = 0;
  for (const Case& c : cases) height += c.page.height;
  ASSERT_GE(PDFDocAppendPage(doc, 700, height), 0);
  TPBX* pbx = PDFPageCreatePaintBox(doc, 0, 72);
  uint32_t y = 0;
  for (const Case& c : cases) {
    const uint32_t index = Append(c.page, c.compression);
    PBXShowImage(pbx, index, 0, y, c.page.width, c.page.height, 0);
    y += c.page.height;
  }
  PBXClose(pbx, 0);
  ASSERT_EQ(Delivered(), 0u);

  TempDir dir;
  const std::string pdf = dir.File("bilevel.pdf");
  WriteFileBytes(pdf, SerializeWholeDocument(doc));
  EXPECT_EQ(RunCommand("qpdf --check " + ShellQuote(pdf)).status, 0);
  // The filters, in the order drawn.
  const std::string list = RunTool("pdfimages -list " + ShellQuote(pdf));
  size_t at = 0;
  for (const Case& c : cases) {
    at = list.find(std::string(" ") + c.encoding + " ", at);
    EXPECT_NE(at, std::string::npos) << c.name << "\n" << list;
    if (at != std::string::npos) ++at;
  }
  // poppler's decoders, one file per image.
  RunTool("pdfimages " + ShellQuote(pdf) + " " + ShellQuote(dir.File("img")));
  RunTool("mutool draw -q -A 0 -r 72 -c gray -o " + ShellQuote(dir.File("mupdf.pgm")) + " " +
          ShellQuote(pdf));
  const Page mupdf = ReadPbm(ReadFileBytes(dir.File("mupdf.pgm")));
  y = 0;
  for (size_t k = 0; k < cases.size(); ++k) {
    const Case& c = cases[k];
    SCOPED_TRACE(c.name);
    char name[32];
    std::snprintf(name, sizeof name, "img-%03zu.pbm", k);
    const Page extracted = ReadPbm(ReadFileBytes(dir.File(name)));
    ASSERT_EQ(extracted.width, c.page.width);
    ASSERT_EQ(extracted.height, c.page.height);
    EXPECT_LE(DifferingPixels(extracted, c.page), c.allowedError);
    EXPECT_LE(DifferingPixels(Crop(mupdf, 0, y, c.page), c.page), c.allowedError);
    y += c.page.height;
  }
}

// From pixels to a saved document: every allocation on the way may fail.
TEST(BilevelXObjectMemory, FailsCleanlyAtEveryAllocation) {
  uint32_t placed = 0;
  const Page text = TextPage(80, 60, 4, 13, &placed);
  for (const TPDFImageCompression compression : {PDFImageCompressionJBIG2, PDFImageCompressionCCITT}) {
    SCOPED_TRACE(compression);
    EXPECT_GT(SweepAllocationFailures([&](TPDFLib* lib) {
                res::ImagePtr image(res::ImageCreate(lib, text.width, text.height, 1, 1));
                std::memcpy(image->pixels, text.rows.data(), text.rows.size());
                TPDFDoc* doc = doc::Create(lib);
                struct Closer {
                  TPDFDoc* d;
                  ~Closer() { doc::Close(d); }
                } closer{doc};
                doc::AppendPage(doc, 100, 100);
                const uint32_t index = res::AppendToDoc(image.get(), doc, compression);
                content::PaintBoxPtr pbx(content::PagePaintBox(doc::PageEntry(doc, 0), 72));
                content::ShowImage(pbx.get(), index, 0, 0, 80, 60, 0);
                content::Close(pbx.get(), true);
                pbx.release();
                uint32_t size = 0;
                MemFree(lib, doc::SaveToBuffer(doc, &size));
              }),
              0);
  }
}

}  // namespace
}  // namespace orvo::test

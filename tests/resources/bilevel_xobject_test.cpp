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

// One pixel of each `n` × `n` block: the one nearest to its centre.
Page Shrink(const Page& p, uint32_t n) {
  Page small(p.width / n, p.height / n);
  for (uint32_t y = 0; y < small.height; ++y)
    for (uint32_t x = 0; x < small.width; ++x) small.Set(x, y, p.Black(n * x + n / 2, n * y + n / 2));
  return small;
}

// A glyph-like shape: a frame with bars, one 8-connected component.
void Blob(Page& p, uint32_t x, uint32_t y, uint32_t w, uint32_t h) {
  p.Fill(x, y, w, 2);
  p.Fill(x, y + h - 2, w, 2);
  for (uint32_t i = 0; i + 1 < w; i += 7 + w % 5) p.Fill(x + i, y, 2, h);
  p.Fill(x + w - 2, y, 2, h);
}

template <uint32_t W>
Page WideBlob() {
  Page p(W + 20, 40);
  Blob(p, 10, 10, W, 20);
  return p;
}

// Widths rising and falling by more than any short step, repeated shapes,
// and heights that differ, up to beyond the short height codes.
Page MixOfSizes() {
  const uint32_t widths[] = {3, 1000, 10, 75, 74, 200, 76, 150, 1200, 8, 100, 1000, 75, 2, 400, 3000};
  const uint32_t heights[] = {12, 20, 2, 76, 300, 28, 80, 12};
  Page p(3100, 800);
  uint32_t x = 5;
  uint32_t y = 5;
  uint32_t k = 0;
  for (const uint32_t w : widths) {
    if (x + w + 5 > p.width) {
      x = 5;
      y += 310;
    }
    Blob(p, x, y, w, heights[k++ % std::size(heights)]);
    x += w + 7;
  }
  return p;
}

// Dots whose positions need the long codes of every position table: first
// offsets beyond ±2048 from strip to strip, offsets within a strip below
// -15 and beyond 1670, and a step of many strips.
Page FarApartDots() {
  Page p(6000, 700);
  const uint32_t dots[][2] = {{10, 0},  {3000, 2},   {5500, 8}, {20, 9},     {2600, 11}, {100, 16},
                              {50, 17}, {5990, 300}, {10, 302}, {4000, 640}, {3980, 642}};
  for (const auto& d : dots) p.Set(d[0], d[1], true);
  return p;
}

// One page of the table below.
struct TableLinePage {
  const char* name;
  Page (*make)();
  uint64_t allowedError;  // against the source, as jbig2dec decodes it
};

void PrintTo(const TableLinePage& page, std::ostream* os) { *os << page.name; }

// Pages whose coding reaches the outer lines of the code tables: shapes of
// every width and height, alone and mixed, far-apart positions, more
// shapes than one dictionary holds and a dictionary too large for the
// short size codes. Each page is one image drawn at one pixel per point;
// poppler, MuPDF and Ghostscript must draw exactly what jbig2dec decodes
// from the stream taken from the file. One case per page: each reader's
// run over a large page is the bulk of the work.
class BilevelTableLine : public BilevelXObjectTest, public ::testing::WithParamInterface<TableLinePage> {};

TEST_P(BilevelTableLine, DecodesInEveryReader) {
  for (const char* tool : {"pdftoppm", "mutool", "gs", "jbig2dec"}) ORVO_REQUIRE_TOOL(tool);
  const Page page = GetParam().make();
  ASSERT_GE(PDFDocAppendPage(doc, page.width, page.height), 0);
  TPBX* pbx = PDFPageCreatePaintBox(doc, 0, 72);
  PBXShowImage(pbx, Append(page, PDFImageCompressionJBIG2), 0, 0, page.width, page.height, 0);
  PBXClose(pbx, 0);
  ASSERT_EQ(Delivered(), 0u);
  TempDir dir;
  const std::string pdf = dir.File("coded.pdf");
  WriteFileBytes(pdf, SerializeWholeDocument(doc));
  EXPECT_EQ(RunCommand("qpdf --check " + ShellQuote(pdf)).status, 0);
  const std::string q = ShellQuote(pdf);
  // poppler smooths an image it draws at less than four times its size.
  EXPECT_EQ(RunCommand("pdftoppm -r 288 -gray -aa no -aaVector no -singlefile " + q + " " +
                       ShellQuote(dir.File("poppler")))
                .output,
            "");
  RunTool("mutool draw -q -A 0 -r 72 -c gray -o " + ShellQuote(dir.File("mupdf.pgm")) + " " + q);
  EXPECT_EQ(RunCommand("gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=pgmraw -r72 -o " +
                       ShellQuote(dir.File("gs.pgm")) + " " + q)
                .output,
            "");
  // The image stream as stored.
  PythonOverFiles(
      "import pikepdf, sys\n"
      "pdf = pikepdf.open(sys.argv[1])\n"
      "(x,) = pdf.pages[0].images.values()\n"
      "assert x.Filter == '/JBIG2Decode' and '/DecodeParms' not in x\n"
      "open(sys.argv[1][:-4] + '.jb2', 'wb').write(x.read_raw_bytes())\n",
      {pdf});
  const Page decoded = DecodeJBIG2(ReadFileBytes(dir.File("coded.jb2")), dir);
  ASSERT_EQ(decoded.width, page.width);
  ASSERT_EQ(decoded.height, page.height);
  EXPECT_LE(DifferingPixels(decoded, page), GetParam().allowedError);
  for (const std::string file : {"poppler.pgm", "mupdf.pgm", "gs.pgm"}) {
    SCOPED_TRACE(file);
    Page drawn = ReadPbm(ReadFileBytes(dir.File(file)));
    if (file[0] == 'p') drawn = Shrink(drawn, 4);
    ASSERT_EQ(drawn.width, page.width);
    ASSERT_EQ(drawn.height, page.height);
    EXPECT_EQ(DifferingPixels(drawn, decoded), 0u);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Pages, BilevelTableLine,
    ::testing::Values(
        TableLinePage{"wide75", WideBlob<75>, 0}, TableLinePage{"wide100", WideBlob<100>, 0},
        TableLinePage{"wide200", WideBlob<200>, 0}, TableLinePage{"wide1000", WideBlob<1000>, 0},
        TableLinePage{"mixed_sizes", MixOfSizes, 0}, TableLinePage{"far_apart_dots", FarApartDots, 0},
        // More shapes than one dictionary holds.
        TableLinePage{"many_shapes", [] { return ManyShapesPage(70000); }, 0},
        // Many distinct shapes: a collective bitmap whose coded
        // size needs the long size code.
        TableLinePage{"noise", [] { return Page::Noise(1200, 1200, 0.25, 21); }, 1200 * 1200 / 200}),
    [](const auto& info) { return std::string(info.param.name); });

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
                ScopedClose closer{doc};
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

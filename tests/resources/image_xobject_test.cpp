// Image XObjects: records placed on pages and checked by rendering with
// poppler, their dictionaries read back by qpdf and pikepdf, masks, the
// refusals, the JPEG quality, and memory on the whole road from a file to
// a saved document.
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>

#include "content/content_fixture.h"
#include "content/page_paint_box.h"
#include "content/resource_use.h"
#include "cos/stream_decode.h"
#include "document/save.h"
#include "orvopdf/doc.h"
#include "orvopdf/image.h"
#include "orvopdf/page.h"
#include "orvopdf/pbx.h"
#include "orvopdf/ul.h"
#include "resources/image.h"
#include "resources/image_fixture.h"
#include "resources/image_loaders.h"
#include "resources/image_xobject.h"
#include "support/doc_file.h"

namespace orvo::test {
namespace {

// A record of 2 x 2 flat cells of `cell` pixels; `values` gives each
// cell's samples (device components of bits each, most significant first).
TPDFImage* Cells(TPDFLib* lib, int32_t bits, TPDFColorDevice device, uint32_t cell,
                 const std::vector<std::vector<uint32_t>>& values) {
  TPDFImage* image = PDFImageCreate(lib, 2 * cell, 2 * cell, bits, device);
  std::memset(image->pixels, 0, res::PixelBytes(image));
  for (uint32_t y = 0; y < image->height; ++y) {
    uint8_t* row = PDFImageGetScanLine(image, y);
    for (uint32_t x = 0; x < image->width; ++x) {
      const std::vector<uint32_t>& v = values[(y / cell) * 2 + x / cell];
      for (int32_t c = 0; c < device; ++c) {
        const uint32_t sample = v[c];
        const size_t bit = (static_cast<size_t>(x) * device + c) * bits;
        if (bits == 16) {
          row[bit / 8] = static_cast<uint8_t>(sample >> 8);
          row[bit / 8 + 1] = static_cast<uint8_t>(sample);
        } else if (bits == 8) {
          row[bit / 8] = static_cast<uint8_t>(sample);
        } else {
          row[bit / 8] |= static_cast<uint8_t>(sample << (8 - bits - bit % 8));
        }
      }
    }
  }
  return image;
}

struct Swatch {
  int r, g, b;
};

class ImageXObjectTest : public ContentTest {
 protected:
  // The colour poppler renders at the centre of cell i of the image drawn
  // at x0 (a 200 x 200 point square at the top of the page).
  static std::string CellColor(const Raster& r, int x0, int i) {
    return r.At(x0 + 50 + 100 * (i % 2), 50 + 100 * (i / 2));
  }
  static bool Near(const std::string& got, const Swatch& want, int tolerance) {
    int r, g, b;
    if (std::sscanf(got.c_str(), "%d,%d,%d", &r, &g, &b) != 3) return false;
    return std::abs(r - want.r) <= tolerance && std::abs(g - want.g) <= tolerance &&
           std::abs(b - want.b) <= tolerance;
  }
  std::string Script(const std::string& body, const std::string& pdf) {
    return PythonOverFiles("import pikepdf, sys\npdf = pikepdf.open(sys.argv[1])\n" + body, {pdf});
  }
};

TEST_F(ImageXObjectTest, PlacedImagesRenderWithTheirPixels) {
  struct Case {
    const char* what;
    int32_t bits;
    TPDFColorDevice device;
    TPDFImageCompression compression;
    std::vector<std::vector<uint32_t>> values;
    std::vector<Swatch> rendered;
    int tolerance;
  };
  const std::vector<Case> cases = {
      {"rgb flate",
       8,
       3,
       0,
       {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {40, 80, 120}},
       {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {40, 80, 120}},
       0},
      {"gray flate",
       8,
       1,
       0,
       {{0}, {255}, {64}, {200}},
       {{0, 0, 0}, {255, 255, 255}, {64, 64, 64}, {200, 200, 200}},
       0},
      {"bilevel flate",
       1,
       1,
       0,
       {{0}, {1}, {1}, {0}},
       {{0, 0, 0}, {255, 255, 255}, {255, 255, 255}, {0, 0, 0}},
       0},
      {"16-bit gray flate",
       16,
       1,
       0,
       {{0}, {0xFFFF}, {0x8000}, {0x00FF}},
       {{0, 0, 0}, {255, 255, 255}, {128, 128, 128}, {0, 0, 0}},
       1},
      {"rgb dct",
       8,
       3,
       1,
       {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {40, 80, 120}},
       {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {40, 80, 120}},
       20},
      // Other depths are stored as 8-bit samples.
      {"16-bit gray dct",
       16,
       1,
       1,
       {{0}, {0xFFFF}, {0x8000}, {0x00FF}},
       {{0, 0, 0}, {255, 255, 255}, {128, 128, 128}, {0, 0, 0}},
       6},
      {"4-bit rgb dct",
       4,
       3,
       1,
       {{15, 0, 0}, {0, 15, 0}, {8, 8, 8}, {3, 6, 9}},
       {{255, 0, 0}, {0, 255, 0}, {136, 136, 136}, {51, 102, 153}},
       20},
      {"gray dct",
       8,
       1,
       1,
       {{0}, {255}, {64}, {200}},
       {{0, 0, 0}, {255, 255, 255}, {64, 64, 64}, {200, 200, 200}},
       6},
      // No ink is white, black ink black; cyan and magenta as poppler
      // shows ink on paper. The JPEG's samples are the record's as they
      // stand, so both methods look the same.
      {"cmyk flate",
       8,
       4,
       0,
       {{0, 0, 0, 0}, {0, 0, 0, 255}, {255, 0, 0, 0}, {0, 255, 0, 0}},
       {{255, 255, 255}, {35, 31, 32}, {0, 172, 239}, {236, 0, 139}},
       12},
      {"cmyk dct",
       8,
       4,
       1,
       {{0, 0, 0, 0}, {0, 0, 0, 255}, {255, 0, 0, 0}, {0, 255, 0, 0}},
       {{255, 255, 255}, {35, 31, 32}, {0, 172, 239}, {236, 0, 139}},
       12},
  };
  const double pageWidth = 200.0 * cases.size();
  ASSERT_GE(PDFDocAppendPage(doc, pageWidth, 200), 0);
  TPBX* pbx = PDFPageCreatePaintBox(doc, 0, 72);
  for (size_t k = 0; k < cases.size(); ++k) {
    TPDFImage* image = Cells(lib, cases[k].bits, cases[k].device, 8, cases[k].values);
    const uint32_t index = PDFImageAppendToDoc(image, doc, cases[k].compression);
    EXPECT_EQ(index, k) << cases[k].what;
    PDFImageFree(image);
    PBXShowImage(pbx, index, 200.0 * k, 0, 200, 200, 0);
  }
  PBXClose(pbx, 0);
  ASSERT_EQ(Delivered(), 0u);
  const Raster r = Render(doc, 1, 72);
  ASSERT_EQ(r.width, static_cast<int>(pageWidth));
  for (size_t k = 0; k < cases.size(); ++k)
    for (int i = 0; i < 4; ++i)
      EXPECT_TRUE(Near(CellColor(r, 200 * static_cast<int>(k), i), cases[k].rendered[i], cases[k].tolerance))
          << cases[k].what << " cell " << i << ": " << CellColor(r, 200 * static_cast<int>(k), i);
}

TEST_F(ImageXObjectTest, MasksPaintWhereTheirBitsAreZero) {
  // A stencil mask painted in red, and a blue image cut by the same mask.
  TPDFImage* bits = Cells(lib, 1, 1, 8, {{0}, {1}, {1}, {0}});
  TPDFImage* blue = Cells(lib, 8, 3, 8, {{0, 0, 255}, {0, 0, 255}, {0, 0, 255}, {0, 0, 255}});
  const uint32_t mask = PDFImageAppendToDocAsMask(bits, doc, 0);
  const uint32_t masked = PDFImageAppendToDocWithMask(blue, doc, 0, mask);
  ASSERT_EQ(Delivered(), 0u);
  EXPECT_EQ(doc->images->count, 2u);
  EXPECT_EQ(static_cast<TPDFImageEntry*>(doc->images->items[0])->isMask, 1);
  EXPECT_EQ(static_cast<TPDFImageEntry*>(doc->images->items[1])->isMask, 0);
  // An image masked by a plain image is refused; the list is unchanged.
  EXPECT_EQ(PDFImageAppendToDocWithMask(blue, doc, 0, masked), 0xFFFFFFFFu);
  EXPECT_EQ(Delivered(), 0x40010u);
  EXPECT_EQ(doc->images->count, 2u);

  ASSERT_GE(PDFDocAppendPage(doc, 400, 200), 0);
  TPBX* pbx = PDFPageCreatePaintBox(doc, 0, 72);
  TPDFColor red;
  PBXSetFillColor(pbx, ULRGBToColor(&red, 1, 0, 0));
  PBXShowImage(pbx, mask, 0, 0, 200, 200, 0);
  PBXShowImage(pbx, masked, 200, 0, 200, 200, 0);
  PBXClose(pbx, 0);
  PDFImageFree(bits);
  PDFImageFree(blue);
  const Raster r = Render(doc, 1, 72);
  const char* paint[4] = {"painted", "clear", "clear", "painted"};
  for (int i = 0; i < 4; ++i) {
    const bool painted = std::string(paint[i]) == "painted";
    EXPECT_EQ(CellColor(r, 0, i), painted ? "255,0,0" : "255,255,255") << "stencil cell " << i;
    EXPECT_EQ(CellColor(r, 200, i), painted ? "0,0,255" : "255,255,255") << "masked cell " << i;
  }

  TempDir dir;
  const std::string pdf = dir.File("masks.pdf");
  WriteFileBytes(pdf, SerializeWholeDocument(doc));
  EXPECT_EQ(Script("for n in sorted(pdf.pages[0].Resources.XObject.keys()):\n"
                   "    x = pdf.pages[0].Resources.XObject[n]\n"
                   "    print(n, x.get('/ImageMask'), x.get('/ColorSpace'), x.get('/BitsPerComponent'),\n"
                   "          x.get('/Mask') is not None and x.Mask.get('/ImageMask'))\n",
                   pdf),
            "/Img0 True None 1 False\n/Img1 None /DeviceRGB 8 True\n");
}

TEST_F(ImageXObjectTest, RefusalsLeaveTheListAsItWas) {
  TPDFImage* rgb = Cells(lib, 8, 3, 1, {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}, {0, 0, 0}});
  TPDFImage* bilevel = Cells(lib, 1, 1, 1, {{0}, {1}, {1}, {0}});
  // No list yet: every mask index is out of range.
  EXPECT_EQ(PDFImageAppendToDocWithMask(rgb, doc, 0, 0), 0xFFFFFFFFu);
  EXPECT_EQ(Delivered(), 0x00007u);
  EXPECT_EQ(doc->images, nullptr);
  struct Case {
    TPDFImage* image;
    TPDFImageCompression compression;
    bool asMask;
    TPDFErrorCode code;
  } cases[] = {
      {rgb, 2, false, 0x4000E}, {rgb, 3, false, 0x4000E}, {bilevel, 1, false, 0x4000F},
      {rgb, 0, true, 0x4000D},  {rgb, 4, false, 0x00007}, {rgb, -1, false, 0x00007},
  };
  for (const Case& c : cases) {
    const uint32_t index = c.asMask ? PDFImageAppendToDocAsMask(c.image, doc, c.compression)
                                    : PDFImageAppendToDoc(c.image, doc, c.compression);
    EXPECT_EQ(index, 0xFFFFFFFFu);
    EXPECT_EQ(Delivered(), c.code) << c.compression;
  }
  // A record whose caller emptied it: an XObject with a side of 0 would
  // take its page down in every reader.
  for (uint32_t* side : {&rgb->width, &rgb->height}) {
    const uint32_t kept = *side;
    *side = 0;
    EXPECT_EQ(PDFImageAppendToDoc(rgb, doc, 0), 0xFFFFFFFFu);
    EXPECT_EQ(Delivered(), 0x00007u);
    *side = kept;
  }
  EXPECT_EQ(doc->images, nullptr);
  // The first append makes the list with room for one; indexes count up.
  EXPECT_EQ(PDFImageAppendToDoc(rgb, doc, 0), 0u);
  EXPECT_EQ(doc->images->capacity, 1u);
  EXPECT_EQ(PDFImageAppendToDoc(rgb, doc, 1), 1u);
  EXPECT_EQ(PDFImageAppendToDocAsMask(bilevel, doc, 0), 2u);
  EXPECT_EQ(PDFImageAppendToDocWithMask(rgb, doc, 0, 3), 0xFFFFFFFFu);
  EXPECT_EQ(Delivered(), 0x00007u);
  EXPECT_EQ(PDFImageAppendToDoc(rgb, nullptr, 0), 0xFFFFFFFFu);
  EXPECT_EQ(Delivered(), 0x10002u);
  PDFImageFree(rgb);
  PDFImageFree(bilevel);
}

// The dictionary of every method, keys in their order. The bilevel methods'
// data comes from their encoders; only the dictionary is checked here.
TEST_F(ImageXObjectTest, DictionariesDescribeEachMethod) {
  TPDFImage* bilevel = Cells(lib, 1, 1, 5, {{0}, {1}, {1}, {0}});
  TPDFImage* cmyk = Cells(lib, 8, 4, 1, {{0, 0, 0, 0}, {1, 1, 1, 1}, {2, 2, 2, 2}, {3, 3, 3, 3}});
  struct Case {
    TPDFImage* image;
    TPDFImageCompression compression;
    const char* text;
  } cases[] = {
      {bilevel, 3,
       "<</Filter[/CCITTFaxDecode]/DecodeParms[<</K -1/Columns 10/Rows 10/BlackIs1 false>>]/BitsPerComponent "
       "1"
       "/Type/XObject/Length 0/ColorSpace/DeviceGray/Subtype/Image/Width 10/Height 10>>"},
      {bilevel, 2,
       "<</Filter/JBIG2Decode/BitsPerComponent 1/Type/XObject/Length 0/ColorSpace/DeviceGray/Subtype/Image"
       "/Width 10/Height 10>>"},
      {cmyk, 1,
       "<</Filter/DCTDecode/BitsPerComponent 8/Type/XObject/Length 0/ColorSpace/DeviceCMYK/Subtype/Image"
       "/Width 2/Height 2>>"},
  };
  for (const Case& c : cases) {
    cos::CosPtr stream(cos::StreamNew(doc, false, 5));
    res::DescribeXObject(stream.get(), c.image, c.compression);
    std::string text = ObjectText(cos::DictOf(stream.get()));
    text.erase(std::remove(text.begin(), text.end(), ' '), text.end());
    std::string want = c.text;
    want.erase(std::remove(want.begin(), want.end(), ' '), want.end());
    EXPECT_EQ(text, want);
  }
  // Flate: the encoder's Filter comes first.
  const uint32_t index = PDFImageAppendToDoc(cmyk, doc, 0);
  ASSERT_EQ(Delivered(), 0u);
  TCosObj* xobject = static_cast<TPDFImageEntry*>(doc->images->items[index])->xobject;
  std::string text = ObjectText(cos::DictOf(xobject));
  EXPECT_EQ(text.find("/Filter"), 2u) << text;
  EXPECT_NE(text.find("/ColorSpace/DeviceCMYK"), std::string::npos) << text;
  PDFImageFree(bilevel);
  PDFImageFree(cmyk);
}

TEST_F(ImageXObjectTest, DctUsesTheDocumentsQuality) {
  TPDFImage* image = Cells(lib, 8, 3, 8, {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {40, 80, 120}});
  PDFImageAppendToDoc(image, doc, 1);  // the default, 65
  PDFDocSetJpegImageQuality(doc, 100);
  PDFImageAppendToDoc(image, doc, 1);
  PDFDocSetJpegImageQuality(doc, 0);
  PDFImageAppendToDoc(image, doc, 1);
  PDFDocSetJpegImageQuality(doc, 1);
  PDFImageAppendToDoc(image, doc, 1);
  ASSERT_EQ(Delivered(), 0u);
  PDFImageFree(image);
  TempDir dir;
  std::vector<std::string> files;
  for (uint32_t i = 0; i < 4; ++i) {
    TCosObj* xobject = static_cast<TPDFImageEntry*>(doc->images->items[i])->xobject;
    files.push_back(dir.File("q" + std::to_string(i) + ".jpg"));
    WriteFileBytes(files.back(), DataOf(xobject));
  }
  // The first entry of each quantisation table: the standard tables' 16
  // and 17 scaled by 200 - 2 * 65 = 70 percent, then 1 (scale 0, clamped),
  // then 5000 percent (quality 0 counts as 1) for both 0 and 1, beyond
  // baseline's 8-bit entries, which are not forced.
  const std::string out = PythonOverFiles(
      "import sys\nfrom PIL import Image\n"
      "for f in sys.argv[1:]:\n"
      "    q = Image.open(f).quantization\n"
      "    print(q[0][0], q[1][0], max(q[0]), max(q[1]))\n",
      files);
  EXPECT_EQ(out, "11 12 85 69\n1 1 1 1\n800 850 6050 4950\n800 850 6050 4950\n");
  EXPECT_EQ(DataOf(static_cast<TPDFImageEntry*>(doc->images->items[2])->xobject),
            DataOf(static_cast<TPDFImageEntry*>(doc->images->items[3])->xobject));
}

TEST_F(ImageXObjectTest, OneStepAppendsLoadStoreAndFreeTheRecord) {
  const ImageFixtures& f = GetImageFixtures();
  ORVO_REQUIRE_FIXTURES(f.files.error);
  const Bytes png = f.files.Read("palette.png");
  EXPECT_EQ(PDFImageAppendToDocFromBuffer(doc, png.data(), static_cast<uint32_t>(png.size()), 0, 0), 0u);
  EXPECT_EQ(PDFImageAppendToDocFromFile(doc, f.files.Path("multi.tif").c_str(), 1, 1), 1u);
  TULStream* stream = ULStreamFileNew(lib, f.files.Path("rgb24.bmp").c_str(), 0);
  EXPECT_EQ(PDFImageAppendToDocFromStream(doc, stream, 0, 0), 2u);
  ULStreamClose(stream);
  EXPECT_EQ(PDFImageAppendToDocFromFile(doc, f.files.Path("unknown.bin").c_str(), 0, 0), 0xFFFFFFFFu);
  EXPECT_EQ(Delivered(), 0x00013u);
  // The Flate data decodes to the loader's pixels.
  const ExpectedImage expected = ReadExpected(f.files, "palette.png.x");
  core::StreamPtr decoded(
      cos::StreamDecode(lib, static_cast<TPDFImageEntry*>(doc->images->items[0])->xobject));
  EXPECT_EQ(Bytes(decoded->buffer, decoded->buffer + decoded->size), expected.pixels);
  ASSERT_GE(PDFDocAppendPage(doc, 300, 100), 0);
  TPBX* pbx = PDFPageCreatePaintBox(doc, 0, 72);
  for (uint32_t i = 0; i < 3; ++i) PBXShowImage(pbx, i, 100.0 * i, 0, 100, 100, 0);
  PBXClose(pbx, 1);
  TempDir dir;
  const std::string pdf = dir.File("steps.pdf");
  WriteFileBytes(pdf, SerializeWholeDocument(doc));
  ORVO_REQUIRE_TOOL("qpdf");
  const CommandResult check = RunCommand("qpdf --check " + ShellQuote(pdf));
  EXPECT_EQ(check.status, 0) << check.output;
  EXPECT_EQ(Script("for n in sorted(pdf.pages[0].Resources.XObject.keys()):\n"
                   "    x = pdf.pages[0].Resources.XObject[n]\n"
                   "    print(n, x.Filter, x.ColorSpace, x.Width, x.Height)\n",
                   pdf),
            "/Img0 /FlateDecode /DeviceRGB 37 23\n/Img1 /DCTDecode /DeviceGray 37 23\n"
            "/Img2 /FlateDecode /DeviceRGB 37 23\n");
}

// An opaque red page of RGB with alpha, stored by every method that takes
// colour: red as readers draw it, not the black of the same bytes as inks.
TEST_F(ImageXObjectTest, TiffWithAnAlphaSampleRendersInItsColour) {
  const ImageFixtures& f = GetImageFixtures();
  ORVO_REQUIRE_FIXTURES(f.files.error);
  const std::string tiff = f.files.Path("red_rgba.tif");
  ASSERT_GE(PDFDocAppendPage(doc, 400, 200), 0);
  TPBX* pbx = PDFPageCreatePaintBox(doc, 0, 72);
  for (TPDFImageCompression compression : {0, 1}) {
    const uint32_t index = PDFImageAppendToDocFromFile(doc, tiff.c_str(), 0, compression);
    ASSERT_EQ(Delivered(), 0u);
    PBXShowImage(pbx, index, 200.0 * compression, 0, 200, 200, 0);
  }
  PBXClose(pbx, 0);
  const Raster r = Render(doc, 1, 72);
  for (int k = 0; k < 2; ++k)
    EXPECT_TRUE(Near(r.At(100 + 200 * k, 100), {255, 0, 0}, 8)) << r.At(100 + 200 * k, 100);
}

// A BMP header with no pixel data behind it (a palette of `colors`).
Bytes HeaderOnlyBmp(int32_t width, int32_t height, uint16_t bits, uint32_t compression,
                    const std::vector<Swatch>& colors) {
  Bytes b(54 + 4 * colors.size(), 0);
  auto put = [&](size_t at, uint32_t v, int n) {
    for (int i = 0; i < n; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
  };
  b[0] = 'B';
  b[1] = 'M';
  put(10, static_cast<uint32_t>(b.size()), 4);
  put(14, 40, 4);
  put(18, static_cast<uint32_t>(width), 4);
  put(22, static_cast<uint32_t>(height), 4);
  put(26, 1, 2);
  put(28, bits, 2);
  put(30, compression, 4);
  put(46, static_cast<uint32_t>(colors.size()), 4);
  for (size_t i = 0; i < colors.size(); ++i) {
    b[54 + 4 * i] = static_cast<uint8_t>(colors[i].b);
    b[55 + 4 * i] = static_cast<uint8_t>(colors[i].g);
    b[56 + 4 * i] = static_cast<uint8_t>(colors[i].r);
  }
  return b;
}

// A few header bytes may declare an image up to the decoding limit, and
// rows the file leaves out are made once, by the loader: no method of
// storing them makes the image again, not even the bilevel coder that cuts
// the page into shapes, and whose one shape is here the whole page. The
// stored images are drawn as the rows the file left out mean.
TEST_F(ImageXObjectTest, ShortFilesCostTheirImageOnceOnTheWayToTheDocument) {
  constexpr uint32_t kLimit = 8u << 20;
  // zlib's state and output, libjpeg's state, the document's records.
  constexpr int64_t kOverhead = 1 << 20;
  lib.get()->decodeLimit = kLimit;
  const Swatch black{0, 0, 0}, white{255, 255, 255}, red{255, 0, 0};
  const Bytes rgb = HeaderOnlyBmp(1024, 2730, 24, 0, {});
  const Bytes rle = HeaderOnlyBmp(1024, -2730, 8, 1, {red});
  // Narrow enough that the bilevel page's one shape is a symbol readers
  // take at any height.
  const Bytes dark = HeaderOnlyBmp(64, 1048575, 1, 0, {black, white});
  const Bytes light = HeaderOnlyBmp(8192, 8191, 1, 0, {white, black});
  struct Case {
    const char* what;
    const Bytes* file;
    TPDFImageCompression compression;
    int copies;  // of the record, beside it
    Swatch rendered;
  };
  const std::vector<Case> cases = {
      {"24-bit, Flate", &rgb, 0, 0, black},
      {"24-bit, DCT", &rgb, 1, 0, black},
      {"RLE8, Flate", &rle, 0, 0, red},
      {"1-bit black, Flate", &dark, 0, 0, black},
      {"1-bit black, CCITT", &dark, 3, 0, black},
      {"1-bit black, JBIG2", &dark, 2, 0, black},
      {"1-bit white, JBIG2", &light, 2, 0, white},
  };
  ASSERT_GE(PDFDocAppendPage(doc, 50.0 * cases.size(), 50), 0);
  TPBX* pbx = PDFPageCreatePaintBox(doc, 0, 72);
  for (size_t k = 0; k < cases.size(); ++k) {
    const Case& c = cases[k];
    SCOPED_TRACE(c.what);
    const int64_t before = Stats().liveBytes;
    Stats().peakBytes = before;
    const uint32_t index = PDFImageAppendToDocFromBuffer(
        doc, c.file->data(), static_cast<uint32_t>(c.file->size()), 0, c.compression);
    ASSERT_EQ(Delivered(), 0u);
    // The record is what the header declares, close to the limit.
    const int64_t record = c.file == &rgb || c.file == &rle ? 3 * 1024 * 2730
                           : c.file == &dark                ? 8 * 1048575
                                                            : 1024 * 8191;
    EXPECT_LE(Stats().peakBytes - before, (1 + c.copies) * record + kOverhead);
    PBXShowImage(pbx, index, 50.0 * k, 0, 50, 50, 0);
  }
  PBXClose(pbx, 0);
  // Samples of another depth reach the JPEG coder as 8-bit ones a row at
  // a time: the whole image converted would be four times this record.
  TPDFImage* narrow = Cells(lib, 2, 3, 512, {{3, 0, 0}, {0, 3, 0}, {0, 0, 3}, {1, 2, 3}});
  const int64_t before = Stats().liveBytes;
  Stats().peakBytes = before;
  PDFImageAppendToDoc(narrow, doc, 1);
  EXPECT_EQ(Delivered(), 0u);
  EXPECT_LE(Stats().peakBytes - before, kOverhead);
  PDFImageFree(narrow);
  lib.get()->decodeLimit = 1u << 30;
  const Raster r = Render(doc, 1, 72);
  for (size_t k = 0; k < cases.size(); ++k)
    EXPECT_TRUE(Near(r.At(25 + 50 * static_cast<int>(k), 25), cases[k].rendered, 2))
        << cases[k].what << ": " << r.At(25 + 50 * static_cast<int>(k), 25);
}

// A compression the image cannot take is known from the file's header: the
// one-step appends refuse it, with the code of the append of a loaded
// record, before a pixel is read or room for them is made.
TEST_F(ImageXObjectTest, OneStepAppendsRefuseACompressionBeforeThePixels) {
  const ImageFixtures& f = GetImageFixtures();
  ORVO_REQUIRE_FIXTURES(f.files.error);
  // The decoders' state: libpng's and libtiff's through the context.
  constexpr int64_t kOverhead = 256 << 10;
  const Bytes bilevel = HeaderOnlyBmp(8192, 8191, 1, 0, {{0, 0, 0}, {255, 255, 255}});
  const Bytes rgb = HeaderOnlyBmp(1024, 2730, 24, 0, {});
  const Bytes png = f.files.Read("tall.png");
  const Bytes jpeg = f.files.Read("square_progressive.jpg");
  const Bytes tiff = f.files.Read("plain.tif");
  const Bytes white = f.files.Read("plain1.tif");
  struct Case {
    const char* what;
    const Bytes* file;
    TPDFImageCompression compression;
    TPDFErrorCode code;
  } cases[] = {
      {"1-bit BMP, DCT", &bilevel, 1, 0x4000F}, {"24-bit BMP, JBIG2", &rgb, 2, 0x4000E},
      {"24-bit BMP, CCITT", &rgb, 3, 0x4000E},  {"24-bit BMP, no method", &rgb, 4, 0x00007},
      {"PNG, JBIG2", &png, 2, 0x4000E},         {"progressive JPEG, CCITT", &jpeg, 3, 0x4000E},
      {"RGB TIFF, JBIG2", &tiff, 2, 0x4000E},   {"1-bit TIFF, DCT", &white, 1, 0x4000F},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const int64_t before = Stats().liveBytes;
    Stats().peakBytes = before;
    EXPECT_EQ(PDFImageAppendToDocFromBuffer(doc, c.file->data(), static_cast<uint32_t>(c.file->size()), 0,
                                            c.compression),
              0xFFFFFFFFu);
    EXPECT_EQ(Delivered(), c.code);
    EXPECT_LE(Stats().peakBytes - before, kOverhead);
    EXPECT_EQ(res::ImageCount(doc), 0u);
  }
  // Each file is one that the method suits.
  for (const auto& [file, compression] : std::vector<std::pair<const Bytes*, TPDFImageCompression>>{
           {&bilevel, 2}, {&rgb, 1}, {&png, 0}, {&jpeg, 1}, {&tiff, 0}, {&white, 3}}) {
    PDFImageAppendToDocFromBuffer(doc, file->data(), static_cast<uint32_t>(file->size()), 0, compression);
    EXPECT_EQ(Delivered(), 0u);
  }
  EXPECT_EQ(res::ImageCount(doc), 6u);
}

TEST(ImageXObjectMemory, EveryAllocationFailureFromFileToSavedDocumentIsClean) {
  const ImageFixtures& f = GetImageFixtures();
  ORVO_REQUIRE_FIXTURES(f.files.error);
  struct Case {
    const char* file;
    TPDFImageCompression compression;
  } cases[] = {{"palette.png", 0}, {"rgb.jpg", 1}, {"pal8.bmp", 1}, {"multi.tif", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const Bytes data = f.files.Read(c.file);
    SweepAllocationFailures([&](TPDFLib* lib) {
      TPDFDoc* doc = doc::Create(lib);
      ScopedClose closer{doc};
      doc::AppendPage(doc, 100, 100);
      const uint32_t index =
          res::AppendToDocFromBuffer(doc, data.data(), static_cast<uint32_t>(data.size()), 0, c.compression);
      content::PaintBoxPtr pbx(content::PagePaintBox(doc::PageEntry(doc, 0), 72));
      content::ShowImage(pbx.get(), index, 0, 0, 100, 100, 0);
      content::Close(pbx.get(), true);
      pbx.release();
      uint32_t size = 0;
      MemFree(lib, doc::SaveToBuffer(doc, &size));
    });
  }
}

}  // namespace
}  // namespace orvo::test

// Images from bitmap objects: device-dependent bitmaps made from pixels, DIB
// sections with their own colour tables and row order, bitmaps still held
// by a drawing context, and the metafile path's choice of compression.
#include <gtest/gtest.h>

#include <cstring>

#include "content/metafile_ops.h"
#include "core/atoms.h"
#include "core/stream.h"
#include "cos/stream_decode.h"
#include "document/document.h"
#include "orvopdf/doc.h"
#include "orvopdf/image.h"
#include "orvopdf/platform.h"
#include "platform/bitmap.h"
#include "platform/device_context.h"
#include "resources/image.h"
#include "resources/image_loaders.h"
#include "support/counting_alloc.h"
#include "support/tools.h"

namespace orvo::test {
namespace {

// The last error code Record received. Each check sets it to 0 first, so a code left over from an
// earlier call cannot satisfy the expectation.
TPDFErrorCode g_delivered = 0;
// The error callback given to CountingLib. It only stores the delivered code.
void* Record(TPDFLib*, TPDFErrorCode code, void*) {
  g_delivered = code;
  return nullptr;
}

// Copies res::PixelBytes(image) bytes of the record, so that a whole image compares in one
// EXPECT_EQ.
Bytes Pixels(const TPDFImage* image) { return Bytes(image->pixels, image->pixels + res::PixelBytes(image)); }

// Three by two pixels, top row first.
constexpr uint8_t kRgb[2][3][3] = {{{255, 0, 0}, {0, 255, 0}, {0, 0, 255}},
                                   {{10, 20, 30}, {0, 0, 0}, {255, 255, 255}}};

// Flattens kRgb into row-major red, green, blue bytes. For three by two pixels that is 18 bytes,
// the layout a colour record is expected to hold.
Bytes RgbRecordBytes() {
  Bytes b;
  for (const auto& row : kRgb)
    for (const auto& px : row) b.insert(b.end(), px, px + 3);
  return b;
}

TEST(ImageBitmap, ColourBitmapsBecomeRgbRecords) {
  CountingLib lib(Record);
  // Each pixel is written blue first, `step` bytes apart. At 32 bits the fourth byte stays 0. Rows
  // are 16 bytes, more than the 12 that three 32-bit pixels need.
  for (int bits : {24, 32}) {
    SCOPED_TRACE(bits);
    const int step = bits / 8;
    uint8_t pixels[2][16] = {};
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 3; ++x) {
        // For the red pixel (255, 0, 0) this puts 0 in byte 0 and 255 in byte 2.
        pixels[y][x * step] = kRgb[y][x][2];
        pixels[y][x * step + 1] = kRgb[y][x][1];
        pixels[y][x * step + 2] = kRgb[y][x][0];
      }
    HBITMAP bitmap = PlatformCreateBitmap(lib, 3, 2, bits, pixels, sizeof pixels[0]);
    ASSERT_NE(bitmap, nullptr);
    TPDFImage* image = PDFImageLoadFromHandle(lib, bitmap);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->bitsPerComponent, 8);
    EXPECT_EQ(image->colorDevice, 3);
    EXPECT_EQ(Pixels(image), RgbRecordBytes());
    PDFImageFree(image);
    PlatformDeleteBitmap(bitmap);
  }
  // Refusals by the maker and by the loader.
  const uint8_t row[4] = {};
  struct Case {
    int32_t width, bits;
    uint32_t stride;
  } refused[] = {{3, 8, 4}, {3, 24, 8}, {0, 24, 12}, {-1, 24, 12}};
  for (const Case& c : refused) {
    g_delivered = 0;
    EXPECT_EQ(PlatformCreateBitmap(lib, c.width, 1, c.bits, row, c.stride), nullptr);
    EXPECT_EQ(g_delivered, 0x0000Bu);
  }
  g_delivered = 0;
  EXPECT_EQ(PDFImageLoadFromHandle(lib, nullptr), nullptr);
  EXPECT_EQ(g_delivered, 0x0000Cu);
  EXPECT_EQ(lib.Done(), 0);
}

// A 1-bit DIB section of 10 x 3 pixels whose rows hold `top`, `middle`,
// `bottom` (stored in the order `topDown` says), with colour table `table`.
HBITMAP Section(TPDFLib* lib, bool topDown, platform::ColorRef zero, platform::ColorRef one,
                const uint8_t rows[3][2]) {
  // The header plus 8 bytes for two colour entries. alignas(8) keeps the cast to BitmapInfo
  // aligned.
  alignas(8) uint8_t block[sizeof(platform::BitmapInfoHeader) + 8] = {};
  auto* info = reinterpret_cast<platform::BitmapInfo*>(block);
  info->bmiHeader.biSize = sizeof(platform::BitmapInfoHeader);
  info->bmiHeader.biWidth = 10;
  // A negative height marks rows stored top-down, as in a DIB header.
  info->bmiHeader.biHeight = topDown ? -3 : 3;
  info->bmiHeader.biPlanes = 1;
  info->bmiHeader.biBitCount = 1;
  auto quad = [](platform::ColorRef c) {
    // Only black and white pass through here, and their bytes are all 0 or all 255, so the order
    // of the three bytes cannot change the result.
    return platform::RgbQuad{static_cast<uint8_t>(c >> 16), static_cast<uint8_t>(c >> 8),
                             static_cast<uint8_t>(c), 0};
  };
  info->bmiColors[0] = quad(zero);
  (&info->bmiColors[0])[1] = quad(one);
  void* bits = nullptr;
  HBITMAP bitmap = platform::CreateDIBSection(lib, nullptr, info, platform::kDibRgbColors, &bits);
  for (int y = 0; y < 3; ++y)
    std::memcpy(static_cast<uint8_t*>(bits) + 4 * (topDown ? y : 2 - y), rows[y], 2);
  return bitmap;
}

TEST(ImageBitmap, BilevelBitmapsComeOutWithZeroBlack) {
  CountingLib lib(Record);
  constexpr platform::ColorRef kBlack = platform::Rgb(0, 0, 0), kWhite = platform::Rgb(255, 255, 255);
  // The width is 10, so the low 6 bits of each second byte are padding. For example 0xC0 has
  // pixels 1, 1 there.
  const uint8_t rows[3][2] = {{0x3F, 0xC0}, {0xA5, 0x40}, {0x00, 0x80}};
  // The bits as they stand, and inverted (the pad bits past the width with
  // them), for a table that maps 0 to white.
  Bytes same, inverted;
  for (const auto& r : rows) {
    same.insert(same.end(), r, r + 2);
    // The pad bits are expected to flip as well: 0x3F becomes 0xC0 and 0xC0 becomes 0x3F.
    inverted.push_back(static_cast<uint8_t>(~r[0]));
    inverted.push_back(static_cast<uint8_t>(~r[1]));
  }
  struct Case {
    const char* what;
    bool topDown;
    platform::ColorRef zero, one;
    const Bytes* want;
  } cases[] = {
      {"black first, bottom-up", false, kBlack, kWhite, &same},
      {"black first, top-down", true, kBlack, kWhite, &same},
      {"white first", false, kWhite, kBlack, &inverted},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HBITMAP bitmap = Section(lib, c.topDown, c.zero, c.one, rows);
    ASSERT_NE(bitmap, nullptr);
    TPDFImage* image = PDFImageLoadFromHandle(lib, bitmap);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->bitsPerComponent, 1);
    EXPECT_EQ(image->colorDevice, 1);
    EXPECT_EQ(Pixels(image), *c.want);
    PDFImageFree(image);
    EXPECT_TRUE(platform::DeleteObject(bitmap));
  }
  // A monochrome bitmap that its drawer still holds selected: its colours
  // are read through the drawer's context, so nothing is inverted.
  uint8_t mono[3][2];
  std::memcpy(mono, rows, sizeof mono);
  HBITMAP bitmap = PlatformCreateBitmap(lib, 10, 3, 1, mono, 2);
  HDC drawer = PlatformCreateDC(lib);
  EXPECT_EQ(platform::SelectObject(drawer, bitmap), nullptr);
  TPDFImage* image = PDFImageLoadFromHandle(lib, bitmap);
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(Pixels(image), same);
  PDFImageFree(image);
  // Deleting fails while the bitmap is selected. That is why the context is deleted before
  // PlatformDeleteBitmap.
  EXPECT_FALSE(platform::DeleteObject(bitmap));  // still selected
  PlatformDeleteDC(drawer);
  PlatformDeleteBitmap(bitmap);
  EXPECT_EQ(lib.Done(), 0);
}

TEST(ImageBitmap, TheMetafilePathStoresColourBitmapsAsTheDocumentSays) {
  CountingLib lib(Record);
  g_delivered = 0;
  TPDFDoc* doc = PDFDocCreate(lib);
  uint8_t pixels[2][12] = {};
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x)
      for (int c = 0; c < 3; ++c) pixels[y][x * 4 + c] = kRgb[y][x][2 - c];
  HBITMAP bitmap = PlatformCreateBitmap(lib, 3, 2, 32, pixels, 12);
  // The return is the entry's index in doc->images, which filter(i) reads back.
  EXPECT_EQ(PDFImageAppendToDocFromHandle(doc, bitmap), 0u);
  // The setting applies only to later appends: the first entry stays FlateDecode and the second is
  // DCTDecode.
  PDFDocSetEMFColorImagesAsJpeg(doc, 1);
  EXPECT_EQ(PDFImageAppendToDocFromHandle(doc, bitmap), 1u);
  // One check covers both appends and the setter.
  ASSERT_EQ(g_delivered, 0u);
  auto filter = [&](uint32_t i) {
    TCosObj* xobject = static_cast<TPDFImageEntry*>(doc->images->items[i])->xobject;
    TCosObj* f = cos::DictValueByName(xobject, core::StringToAtom(lib, "Filter"));
    return std::string(core::AtomToString(lib, f->atom));
  };
  EXPECT_EQ(filter(0), "FlateDecode");
  EXPECT_EQ(filter(1), "DCTDecode");
  // Only the Flate entry is decoded and compared exactly, because a DCT stream is lossy.
  core::StreamPtr decoded(
      cos::StreamDecode(lib, static_cast<TPDFImageEntry*>(doc->images->items[0])->xobject));
  EXPECT_EQ(Bytes(decoded->buffer, decoded->buffer + decoded->size), RgbRecordBytes());
  // Released before the document closes, so nothing is still counted when lib.Done() runs.
  decoded.reset();
  PDFDocClose(doc);

  PlatformDeleteBitmap(bitmap);
  EXPECT_EQ(lib.Done(), 0);
}

TEST(ImageBitmap, EveryAllocationFailureOnTheMetafilePathIsClean) {
  SweepAllocationFailures([](TPDFLib* lib) {
    TPDFDoc* doc = doc::Create(lib);
    // Owners' destructor deletes the bitmap and then closes the document on every exit from the
    // lambda that runs destructors.
    struct Owners {
      TPDFDoc* doc;
      HBITMAP bitmap = nullptr;
      ~Owners() {
        platform::DeleteObject(bitmap);
        doc::Close(doc);
      }
    } owners{doc};
    // A compatible bitmap of 17 x 9 with no context. The result is not checked, so bitmapImage
    // also sees whatever a failed creation gives.
    owners.bitmap = platform::CreateCompatibleBitmap(lib, nullptr, 17, 9);
    // Calls the metafile table's bitmap entry directly, the same path the Filter choice above goes
    // through.
    content::kMetafileOps.bitmapImage(doc, owners.bitmap);
  });
}

}  // namespace
}  // namespace orvo::test

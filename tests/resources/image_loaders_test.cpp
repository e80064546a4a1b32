// The image loaders over files other producers made: every format and kind
// against the pixels those producers meant, refusals with their codes, and
// the dispatch, file, buffer, stream and page-count entry points.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "core/stream.h"
#include "orvopdf/image.h"
#include "orvopdf/ul.h"
#include "resources/image.h"
#include "resources/image_fixture.h"
#include "resources/image_loaders.h"
#include "support/counting_alloc.h"

namespace orvo::test {
namespace {

TPDFErrorCode g_delivered = 0;
void* Record(TPDFLib*, TPDFErrorCode code, void*) {
  g_delivered = code;
  return nullptr;
}

// The first difference between the record and what it should hold, or "".
// Bits past a 1-bit row's width are not part of the image.
std::string Difference(const TPDFImage* image, const ExpectedImage& e, int tolerance) {
  char buf[160];
  if (image->width != e.width || image->height != e.height || image->colorDevice != e.device ||
      image->bitsPerComponent != e.bits) {
    std::snprintf(buf, sizeof buf, "shape %ux%u device %d bits %d, expected %ux%u %d %d", image->width,
                  image->height, image->colorDevice, image->bitsPerComponent, e.width, e.height, e.device,
                  e.bits);
    return buf;
  }
  if (e.pixels.size() != static_cast<size_t>(image->rowBytes) * image->height) return "expected size differs";
  const uint32_t usedBits =
      image->width * static_cast<uint32_t>(image->colorDevice * image->bitsPerComponent);
  for (uint32_t y = 0; y < image->height; ++y) {
    for (uint32_t i = 0; i < image->rowBytes; ++i) {
      const size_t at = static_cast<size_t>(y) * image->rowBytes + i;
      int got = image->pixels[at], want = e.pixels[at];
      if (i == image->rowBytes - 1 && usedBits % 8 != 0) {
        const int mask = (0xFF00 >> (usedBits % 8)) & 0xFF;
        got &= mask;
        want &= mask;
      }
      if (std::abs(got - want) > tolerance) {
        std::snprintf(buf, sizeof buf, "row %u byte %u: %d, expected %d", y, i, got, want);
        return buf;
      }
    }
  }
  return "";
}

TEST(ImageLoaders, EveryFormatAndKindGivesTheProducersPixels) {
  const ImageFixtures& f = GetImageFixtures();
  ORVO_REQUIRE_FIXTURES(f.files.error);
  ASSERT_FALSE(f.cases.empty());
  CountingLib lib(Record);
  for (const ImageCase& c : f.cases) {
    SCOPED_TRACE(c.file + " page " + std::to_string(c.page));
    const Bytes data = f.files.Read(c.file);
    g_delivered = 0;
    TPDFImage* image = PDFImageLoadFromBuffer(lib, data.data(), static_cast<uint32_t>(data.size()), c.page);
    if (c.expectation.rfind("0x", 0) == 0) {
      EXPECT_EQ(image, nullptr);
      EXPECT_EQ(g_delivered, std::stoul(c.expectation, nullptr, 16));
      PDFImageFree(image);
      continue;
    }
    ASSERT_NE(image, nullptr) << "error " << std::hex << g_delivered;
    EXPECT_EQ(Difference(image, ReadExpected(f.files, c.expectation), c.tolerance), "");
    PDFImageFree(image);
  }
  EXPECT_EQ(lib.Done(), 0);
}

TEST(ImageLoaders, FilesStreamsAndPageCountsReachTheSameLoaders) {
  const ImageFixtures& f = GetImageFixtures();
  ORVO_REQUIRE_FIXTURES(f.files.error);
  CountingLib lib(Record);
  // From a file, and from a stream positioned at the image (the first byte
  // is peeked, not consumed).
  TPDFImage* fromFile = PDFImageLoadFromFile(lib, f.files.Path("multi.tif").c_str(), 1);
  ASSERT_NE(fromFile, nullptr);
  EXPECT_EQ(Difference(fromFile, ReadExpected(f.files, "multi1.x"), 0), "");
  PDFImageFree(fromFile);
  const Bytes png = f.files.Read("palette.png");
  TULStream* stream = ULStreamMemReadOnlyNew(lib, png.data(), static_cast<uint32_t>(png.size()));
  TPDFImage* fromStream = PDFImageLoadFromStream(lib, stream, 0);
  ASSERT_NE(fromStream, nullptr);
  EXPECT_EQ(Difference(fromStream, ReadExpected(f.files, "palette.png.x"), 0), "");
  PDFImageFree(fromStream);
  ULStreamClose(stream);

  EXPECT_EQ(PDFImageGetTIFFCountFromFile(lib, f.files.Path("multi.tif").c_str()), 4u);
  const Bytes tiff = f.files.Read("rgb.tif");
  EXPECT_EQ(PDFImageGetTIFFCountFromBuffer(lib, tiff.data(), static_cast<uint32_t>(tiff.size())), 1u);
  g_delivered = 0;
  EXPECT_EQ(PDFImageGetTIFFCountFromBuffer(lib, png.data(), static_cast<uint32_t>(png.size())), 0u);
  EXPECT_EQ(g_delivered, 0x0000Fu);
  g_delivered = 0;
  EXPECT_EQ(PDFImageLoadFromFile(lib, f.files.Path("no-such-file.png").c_str(), 0), nullptr);
  EXPECT_EQ(g_delivered, 0x00003u);
  EXPECT_EQ(lib.Done(), 0);
}

// Loaders must leave nothing behind and fail with "Not Enough Memory" when
// any allocation fails, whichever library is decoding.
TEST(ImageLoaders, EveryAllocationFailureWhileLoadingIsClean) {
  const ImageFixtures& f = GetImageFixtures();
  ORVO_REQUIRE_FIXTURES(f.files.error);
  for (const char* name : {"palette.png", "rgb.jpg", "multi.tif", "pal4.bmp", "rle8.bmp"}) {
    SCOPED_TRACE(name);
    const Bytes data = f.files.Read(name);
    SweepAllocationFailures([&](TPDFLib* lib) {
      res::ImageFree(res::LoadFromBuffer(lib, data.data(), static_cast<uint32_t>(data.size()), 0));
    });
  }
}

}  // namespace
}  // namespace orvo::test

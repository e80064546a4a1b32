// The raster image record: its layout, its accessors and refusals.
#include <gtest/gtest.h>

#include "orvopdf/image.h"
#include "resources/image.h"
#include "support/counting_alloc.h"

namespace orvo::test {
namespace {

TPDFErrorCode g_delivered = 0;
void* Record(TPDFLib*, TPDFErrorCode code, void*) {
  g_delivered = code;
  return nullptr;
}

TEST(ImageRecord, RowBytesAndScanLinesFollowTheLayout) {
  CountingLib lib(Record);
  struct Case {
    uint32_t width;
    int32_t bits;
    TPDFColorDevice device;
    uint32_t rowBytes;
  } cases[] = {{9, 1, 1, 2}, {3, 8, 3, 9}, {5, 16, 4, 40}, {3, 4, 1, 2}, {7, 2, 3, 6}};
  for (const Case& c : cases) {
    TPDFImage* image = PDFImageCreate(lib, c.width, 3, c.bits, c.device);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->rowBytes, c.rowBytes) << c.width << "x" << c.bits << "x" << c.device;
    EXPECT_EQ(PDFImageGetWidth(image), c.width);
    EXPECT_EQ(PDFImageGetHeight(image), 3u);
    EXPECT_EQ(PDFImageGetDepth(image), c.bits);
    EXPECT_EQ(PDFImageGetColorDevice(image), c.device);
    EXPECT_EQ(PDFImageGetScanLine(image, 2), image->pixels + 2 * c.rowBytes);
    g_delivered = 0;
    EXPECT_EQ(PDFImageGetScanLine(image, 3), nullptr);
    EXPECT_EQ(g_delivered, 0x00007u);
    PDFImageFree(image);
  }
  PDFImageFree(nullptr);
  EXPECT_EQ(lib.Done(), 0);
}

TEST(ImageRecord, MeaninglessOrOversizedRecordsAreRefused) {
  CountingLib lib(Record);
  struct Case {
    uint32_t width, height;
    int32_t bits;
    TPDFColorDevice device;
    TPDFErrorCode code;
  } cases[] = {
      {4, 4, 8, 2, 0x10023},  // no such colour device
      {4, 4, 3, 3, 0x10023},  // no such depth
      {4, 4, -8, 1, 0x10023},
      // A row of 2^32 samples: wraps to a tiny row in 32-bit arithmetic.
      {0x40000000u, 1, 8, 4, 0x00002},
      // Rows that fit, but not all of them in one block.
      {0x10000, 0x10000, 8, 3, 0x00002},
      // No row or no column: nothing a reader could draw.
      {0, 5, 8, 1, 0x00007},
      {5, 0, 1, 1, 0x00007},
      {0, 0, 8, 3, 0x00007},
  };
  for (const Case& c : cases) {
    g_delivered = 0;
    EXPECT_EQ(PDFImageCreate(lib, c.width, c.height, c.bits, c.device), nullptr);
    EXPECT_EQ(g_delivered, c.code) << c.width << "x" << c.height;
  }
  EXPECT_EQ(lib.Done(), 0);
}

TEST(ImageRecord, CreationFailsCleanlyAtEveryAllocation) {
  SweepAllocationFailures([](TPDFLib* lib) { res::ImageFree(res::ImageCreate(lib, 33, 17, 8, 3)); });
}

}  // namespace
}  // namespace orvo::test

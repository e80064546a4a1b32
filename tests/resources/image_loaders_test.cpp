// The image loaders over files other producers made: every format and kind
// against the pixels those producers meant, refusals with their codes, and
// the dispatch, file, buffer, stream and page-count entry points.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <jpeglib.h>

#include "core/stream.h"
#include "orvopdf/image.h"
#include "orvopdf/pp.h"
#include "orvopdf/ul.h"
#include "resources/image.h"
#include "resources/image_fixture.h"
#include "resources/image_loaders.h"
#include "support/counting_alloc.h"
#include "support/counting_stream.h"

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
    if (c.expectation.rfind("shape:", 0) == 0) {
      char shape[64];
      std::snprintf(shape, sizeof shape, "shape:%ux%ux%dx%d", image->width, image->height, image->colorDevice,
                    image->bitsPerComponent);
      EXPECT_EQ(shape, c.expectation);
      PDFImageFree(image);
      continue;
    }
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

// A caller's stream that hands out a few bytes a call, as a pipe or a
// socket does, gives every loader the bytes the buffer gives it.
TEST(ImageLoaders, StreamsThatDeliverInPiecesLoadAsTheBuffer) {
  const ImageFixtures& f = GetImageFixtures();
  ORVO_REQUIRE_FIXTURES(f.files.error);
  CountingLib lib(Record);
  for (const ImageCase& c : f.cases) {
    if (c.expectation.rfind("0x", 0) == 0) continue;
    SCOPED_TRACE(c.file + " page " + std::to_string(c.page));
    const Bytes data = f.files.Read(c.file);
    TPDFImage* expected =
        PDFImageLoadFromBuffer(lib, data.data(), static_cast<uint32_t>(data.size()), c.page);
    ASSERT_NE(expected, nullptr);
    const uint32_t pages =
        c.file.find(".tif") != std::string::npos
            ? PDFImageGetTIFFCountFromBuffer(lib, data.data(), static_cast<uint32_t>(data.size()))
            : 0;
    for (uint32_t most : {1u, 100u, 512u}) {
      SCOPED_TRACE("at most " + std::to_string(most) + " bytes a read");
      CountingSource source{std::string(data.begin(), data.end())};
      source.mostPerRead = most;
      TULStream* stream = NewCountingStream(lib, &source);
      g_delivered = 0;
      TPDFImage* image = PDFImageLoadFromStream(lib, stream, c.page);
      EXPECT_NE(image, nullptr) << "error " << std::hex << g_delivered;
      if (image != nullptr) {
        EXPECT_EQ(image->width, expected->width);
        EXPECT_EQ(image->height, expected->height);
        EXPECT_EQ(image->colorDevice, expected->colorDevice);
        EXPECT_EQ(image->bitsPerComponent, expected->bitsPerComponent);
        EXPECT_TRUE(image->rowBytes == expected->rowBytes &&
                    std::memcmp(image->pixels, expected->pixels, res::PixelBytes(image)) == 0);
      }
      PDFImageFree(image);
      if (pages != 0) {
        ULStreamSetPosition(stream, 0);
        EXPECT_EQ(PDFImageGetTIFFCountFromStream(lib, stream), pages);
      }
      ULStreamClose(stream);
    }
    PDFImageFree(expected);
  }
  EXPECT_EQ(lib.Done(), 0);
}

// The decoding limit holds what a load may take, the libraries' own
// buffers with the record: a progressive JPEG keeps every coefficient of
// its image until the last scan, a table of row pointers for libpng costs
// eight bytes a row. Memory through the context is counted; libjpeg's own
// is not, so a file whose coefficients alone pass what the record leaves
// of the limit must be refused where the same image in one scan loads.
TEST(ImageLoaders, LoadsTakeNoMoreThanTheDecodingLimit) {
  const ImageFixtures& f = GetImageFixtures();
  ORVO_REQUIRE_FIXTURES(f.files.error);
  CountingLib lib(Record);
  constexpr uint32_t kLimit = 4u << 20;
  // libpng's and libjpeg's state, the loaders' row buffers.
  constexpr int64_t kOverhead = 256 << 10;
  lib.get()->decodeLimit = kLimit;
  struct Case {
    const char* file;
    TPDFErrorCode code;
    uint64_t recordBytes;
  } cases[] = {
      {"tall.png", 0, 1000000},
      {"square.jpg", 0, 3u << 20},
      {"square_progressive.jpg", 0x00011, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const Bytes data = f.files.Read(c.file);
    const int64_t before = Stats().liveBytes;
    Stats().peakBytes = before;
    g_delivered = 0;
    TPDFImage* image = PDFImageLoadFromBuffer(lib, data.data(), static_cast<uint32_t>(data.size()), 0);
    EXPECT_EQ(g_delivered, c.code);
    EXPECT_LE(Stats().peakBytes - before, static_cast<int64_t>(c.recordBytes) + kOverhead);
    if (c.code == 0 && image != nullptr) EXPECT_EQ(res::PixelBytes(image), c.recordBytes);
    PDFImageFree(image);
  }
  // Under the default limit the progressive file loads.
  lib.get()->decodeLimit = 1u << 30;
  const Bytes data = f.files.Read("square_progressive.jpg");
  TPDFImage* image = PDFImageLoadFromBuffer(lib, data.data(), static_cast<uint32_t>(data.size()), 0);
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->width, 1024u);
  PDFImageFree(image);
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

// A caller's stream over a file's bytes that raises, from inside the
// library decoding them, on a read reaching past `budget` bytes or on any
// write.
struct RaisingSource {
  const Bytes* data;
  uint32_t position = 0;
  uint32_t budget = 0;
};
constexpr TPDFErrorCode kClientCode = 0x00016;

uint32_t SourceRead(TPDFLib* lib, void* h, void* to, uint32_t length) {
  auto* s = static_cast<RaisingSource*>(h);
  // A read that would pass the budget raises (rather than reading short,
  // which the libraries take as damaged data).
  if (static_cast<uint64_t>(s->position) + length > s->budget) PPCallException(lib, kClientCode);
  const uint32_t size = static_cast<uint32_t>(s->data->size());
  const uint32_t n = std::min(length, size - std::min(s->position, size));
  std::memcpy(to, s->data->data() + s->position, n);
  s->position += n;
  return n;
}
uint32_t SourceWrite(TPDFLib* lib, void*, const void*, uint32_t) {
  PPCallException(lib, kClientCode);
  return 0;
}
uint32_t SourceGetPosition(TPDFLib*, void* h) { return static_cast<RaisingSource*>(h)->position; }
uint32_t SourceSetPosition(TPDFLib*, void* h, uint32_t p) {
  return static_cast<RaisingSource*>(h)->position = p;
}
uint32_t SourceSize(TPDFLib*, void* h) {
  return static_cast<uint32_t>(static_cast<RaisingSource*>(h)->data->size());
}
int SourceReadChar(TPDFLib* lib, void* h) {
  uint8_t b;
  return SourceRead(lib, h, &b, 1) == 1 ? b : -1;
}
int SourceLookChar(TPDFLib*, void* h) {
  auto* s = static_cast<RaisingSource*>(h);
  return s->position < s->data->size() ? (*s->data)[s->position] : -1;
}

// A raise in the caller's stream crosses none of the decoding libraries: it
// comes out of the loader (and the JPEG encoder) with the caller's code.
TEST(ImageLoaders, CallerStreamsThatRaiseInsideTheLibrariesFailWithTheirCode) {
  const ImageFixtures& f = GetImageFixtures();
  ORVO_REQUIRE_FIXTURES(f.files.error);
  CountingLib lib(Record);
  for (const char* name : {"rgb.jpg", "palette.png", "multi.tif", "rle8.bmp"}) {
    const Bytes data = f.files.Read(name);
    for (uint32_t budget : {0u, 40u, static_cast<uint32_t>(data.size() / 2)}) {
      SCOPED_TRACE(std::string(name) + " after " + std::to_string(budget));
      RaisingSource source{&data, 0, budget};
      TULStream* stream =
          ULStreamCustomNew(lib, SourceRead, SourceWrite, SourceGetPosition, SourceSetPosition, SourceSize,
                            SourceReadChar, SourceLookChar, &source);
      g_delivered = 0;
      TPDFImage* image = PDFImageLoadFromStream(lib, stream, 0);
      EXPECT_EQ(image, nullptr);
      EXPECT_EQ(g_delivered, kClientCode);
      PDFImageFree(image);
      ULStreamClose(stream);
    }
  }
  TPDFImage* image = PDFImageCreate(lib, 64, 64, 8, 3);
  std::memset(image->pixels, 90, res::PixelBytes(image));
  RaisingSource sink{nullptr, 0, 0};
  TULStream* out = ULStreamCustomNew(lib, SourceRead, SourceWrite, SourceGetPosition, SourceSetPosition,
                                     nullptr, nullptr, nullptr, &sink);
  g_delivered = 0;
  PDFImageEncodeJPEG(image, out, 65);
  EXPECT_EQ(g_delivered, kClientCode);
  ULStreamClose(out);
  // A stream that takes nothing is libjpeg's failed write.
  const char byte = 0;
  TULStream* readOnly = ULStreamMemReadOnlyNew(lib, &byte, 1);
  g_delivered = 0;
  PDFImageEncodeJPEG(image, readOnly, 65);
  EXPECT_EQ(g_delivered, 0x00011u);
  ULStreamClose(readOnly);
  PDFImageFree(image);
  EXPECT_EQ(lib.Done(), 0);
}

// libjpeg itself writes a JPEG of two components, which has no colour
// space an image can be stored in.
TEST(ImageLoaders, JpegOfAnUnknownColourSpaceIsRefused) {
  jpeg_compress_struct c{};
  jpeg_error_mgr e{};
  c.err = jpeg_std_error(&e);
  jpeg_create_compress(&c);
  unsigned char* out = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&c, &out, &size);
  c.image_width = 8;
  c.image_height = 8;
  c.input_components = 2;
  c.in_color_space = JCS_UNKNOWN;
  jpeg_set_defaults(&c);
  jpeg_start_compress(&c, TRUE);
  JSAMPLE row[16] = {};
  JSAMPROW rows[1] = {row};
  while (c.next_scanline < c.image_height) jpeg_write_scanlines(&c, rows, 1);
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  CountingLib lib(Record);
  g_delivered = 0;
  EXPECT_EQ(PDFImageLoadFromBuffer(lib, out, static_cast<uint32_t>(size), 0), nullptr);
  EXPECT_EQ(g_delivered, 0x00012u);
  std::free(out);
  EXPECT_EQ(lib.Done(), 0);
}

}  // namespace
}  // namespace orvo::test

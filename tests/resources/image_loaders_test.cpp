// The image loaders over files other producers made: every format and kind
// against the pixels those producers meant, refusals with their codes, and
// the dispatch, file, buffer, stream and page-count entry points.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <jpeglib.h>
#include <zlib.h>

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
    if (c.code == 0 && image != nullptr) {
      EXPECT_EQ(res::PixelBytes(image), c.recordBytes);
    }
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

// A PNG chunk: its length (the body's unless `claimed` says otherwise),
// type, body and CRC.
void PutPngChunk(std::string& png, const char* type, const std::string& body, int64_t claimed = -1) {
  const auto length = static_cast<uint32_t>(claimed < 0 ? body.size() : claimed);
  for (int shift = 24; shift >= 0; shift -= 8) png += static_cast<char>(length >> shift);
  const std::string typed = type + body;
  png += typed;
  const auto crc = static_cast<uint32_t>(
      crc32(0, reinterpret_cast<const Bytef*>(typed.data()), static_cast<uInt>(typed.size())));
  for (int shift = 24; shift >= 0; shift -= 8) png += static_cast<char>(crc >> shift);
}

// The signature and the header of a 1 x 1 8-bit gray image.
std::string PngStart() {
  std::string png("\x89PNG\r\n\x1a\n", 8);
  PutPngChunk(png, "IHDR", std::string("\0\0\0\1\0\0\0\1\x08\0\0\0\0", 13));
  return png;
}

// The one row of that image: filter byte 0 and the gray level.
void PutPngPixel(std::string& png, uint8_t gray) {
  const Bytef raw[2] = {0, gray};
  Bytef packed[64];
  uLongf size = sizeof packed;
  compress(packed, &size, raw, sizeof raw);
  PutPngChunk(png, "IDAT", std::string(reinterpret_cast<const char*>(packed), size));
}

// A chunk costs at most the bytes the file holds of it: one that claims
// more than is left, or more than a chunk may hold, fails before anything
// is made for it, and chunks the image does not need are passed over
// without being read into memory or inflated.
TEST(ImageLoaders, PngChunksCostNoMoreThanTheFileHolds) {
  CountingLib lib(Record);
  auto load = [&](const std::string& png, uint64_t* requested, uint64_t* calls) {
    CountingSource source{png};
    TULStream* stream = NewCountingStream(lib, &source);
    const int64_t before = Stats().requestedBytes;
    g_delivered = 0;
    TPDFImage* image = PDFImageLoadFromStream(lib, stream, 0);
    *requested = static_cast<uint64_t>(Stats().requestedBytes - before);
    *calls = source.calls;
    ULStreamClose(stream);
    return image;
  };
  // libpng's state and row buffers.
  constexpr uint64_t kOverhead = 128 << 10;
  // A chunk header that claims nearly 2 GiB and is the file's last bytes.
  for (const char* type : {"tEXt", "zTXt", "iTXt", "pCAL", "sCAL", "sPLT", "iCCP", "eXIf", "prVt", "IDAT"}) {
    for (const bool afterImage : {false, true}) {
      SCOPED_TRACE(std::string(type) + (afterImage ? " after the image" : ""));
      std::string png = PngStart();
      if (afterImage) PutPngPixel(png, 0x80);
      for (int shift = 24; shift >= 0; shift -= 8) png += static_cast<char>(0x7FFFFFFFu >> shift);
      png += type;
      uint64_t requested = 0, calls = 0;
      EXPECT_EQ(load(png, &requested, &calls), nullptr);
      EXPECT_EQ(g_delivered, 0x0000Eu);
      EXPECT_LE(requested, kOverhead);
      EXPECT_LE(calls, 64u);
    }
  }
  // Chunks the file holds: a text of 1 MiB, and texts that inflate to
  // 4 MB each, are passed over; a text beyond what a chunk may hold (the
  // decoding limit, when it is below libpng's own cap) is refused.
  std::string text(1 << 20, 'x');
  text[0] = 'k';
  text[1] = '\0';
  std::string inflating;
  {
    const std::string zeros(4000000, '\0');
    std::string packed(compressBound(static_cast<uLong>(zeros.size())), '\0');
    uLongf size = static_cast<uLongf>(packed.size());
    compress2(reinterpret_cast<Bytef*>(packed.data()), &size, reinterpret_cast<const Bytef*>(zeros.data()),
              static_cast<uLong>(zeros.size()), 9);
    packed.resize(size);
    inflating = std::string("k\0\0", 3) + packed;
  }
  struct Case {
    const char* what;
    const std::string* body;
    const char* type;
    int copies;
    uint32_t decodeLimit;
    bool loads;
  } cases[] = {
      {"text", &text, "tEXt", 1, 1u << 30, true},
      {"texts that inflate", &inflating, "zTXt", 40, 1u << 30, true},
      {"text beyond the chunk limit", &text, "tEXt", 1, 1u << 19, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    lib.get()->decodeLimit = c.decodeLimit;
    std::string png = PngStart();
    for (int k = 0; k < c.copies; ++k) PutPngChunk(png, c.type, *c.body);
    PutPngPixel(png, 0x80);
    PutPngChunk(png, "IEND", "");
    uint64_t requested = 0, calls = 0;
    TPDFImage* image = load(png, &requested, &calls);
    EXPECT_EQ(image != nullptr, c.loads) << std::hex << g_delivered;
    if (image != nullptr) {
      EXPECT_EQ(image->pixels[0], 0x80);
    } else {
      EXPECT_EQ(g_delivered, c.loads ? 0u : 0x0000Eu);
    }
    EXPECT_LE(requested, kOverhead);
    PDFImageFree(image);
  }
  lib.get()->decodeLimit = 1u << 30;
  EXPECT_EQ(lib.Done(), 0);
}

// A BMP of `bits` per pixel: the headers, a palette of `colors` (blue,
// green, red, 0 each) and `pixels`, which may be fewer than the rows need.
std::string Bmp(int32_t width, int32_t height, uint16_t bits, const std::string& colors,
                const std::string& pixels) {
  std::string b(54, '\0');
  auto put = [&](size_t at, uint32_t v, int n) {
    for (int i = 0; i < n; ++i) b[at + i] = static_cast<char>(v >> (8 * i));
  };
  b[0] = 'B';
  b[1] = 'M';
  put(10, static_cast<uint32_t>(54 + colors.size()), 4);
  put(14, 40, 4);
  put(18, static_cast<uint32_t>(width), 4);
  put(22, static_cast<uint32_t>(height), 4);
  put(26, 1, 2);
  put(28, bits, 2);
  put(46, static_cast<uint32_t>(colors.size() / 4), 4);
  return b + colors + pixels;
}

// What a bottom-up BMP's rows of `stride` bytes give, by the format's
// rules, for a record of `rowBytes` a row.
Bytes BmpPixels(uint32_t width, uint32_t height, uint16_t bits, const std::string& colors,
                const std::string& pixels, uint32_t stride, uint32_t rowBytes) {
  Bytes out(static_cast<size_t>(rowBytes) * height);
  auto at = [&](size_t i) -> uint8_t { return i < pixels.size() ? static_cast<uint8_t>(pixels[i]) : 0; };
  auto color = [&](uint32_t index, int c) -> uint8_t {
    return static_cast<uint8_t>(colors[4 * index + 2 - c]);
  };
  for (uint32_t i = 0; i < height; ++i) {
    uint8_t* row = out.data() + static_cast<size_t>(height - 1 - i) * rowBytes;
    const size_t in = static_cast<size_t>(i) * stride;
    for (uint32_t x = 0; x < width; ++x) {
      uint8_t* px = row + 3 * static_cast<size_t>(x);
      if (bits == 1) {
        if (x % 8 == 0) row[x / 8] = static_cast<uint8_t>(colors[0] != 0 ? ~at(in + x / 8) : at(in + x / 8));
      } else if (bits == 4 || bits == 8) {
        const uint8_t b = at(in + x * bits / 8);
        const uint32_t index = bits == 8 ? b : x % 2 == 0 ? b >> 4 : b & 15;
        for (int c = 0; c < 3; ++c) px[c] = color(index, c);
      } else if (bits == 16) {
        const uint32_t v = at(in + 2 * x) | at(in + 2 * x + 1) << 8;
        px[0] = static_cast<uint8_t>(((v >> 10) & 31) * 255 / 31);
        px[1] = static_cast<uint8_t>(((v >> 5) & 31) * 255 / 31);
        px[2] = static_cast<uint8_t>((v & 31) * 255 / 31);
      } else {
        const size_t p = in + static_cast<size_t>(x) * (bits / 8);
        px[0] = at(p + 2);
        px[1] = at(p + 1);
        px[2] = at(p);
      }
    }
  }
  return out;
}

// Rows go from the file into the record, whatever the depth: a row buffer
// beside it would be as large again for an image of one row, which a
// header of a few bytes may declare. The pixels are those of the format's
// rules, for rows longer than any piece they are read in, and for rows the
// file leaves out.
TEST(ImageLoaders, BmpRowsGoFromTheFileIntoTheRecord) {
  CountingLib lib(Record);
  // The loader's own records; a row buffer would be the width or more.
  constexpr int64_t kOverhead = 32 << 10;
  uint32_t seed = 7;
  auto random = [&] { return static_cast<char>((seed = seed * 1103515245u + 12345u) >> 16); };
  for (const uint16_t bits : {1, 4, 8, 16, 24, 32}) {
    std::string colors;
    if (bits <= 8) {
      for (uint32_t k = 0; k < (1u << bits); ++k) colors += {random(), random(), random(), '\0'};
      if (bits == 1) colors = std::string("\xFF\xFF\xFF\0\0\0\0\0", 8);  // white first: inverted
    }
    struct Case {
      uint32_t width, height;
      bool data;
    } cases[] = {{1000001, 1, false}, {40003, 3, true}, {40003, 3, false}};
    for (const Case& c : cases) {
      SCOPED_TRACE("bits " + std::to_string(bits) + " width " + std::to_string(c.width) +
                   (c.data ? " with rows" : " without rows"));
      const uint32_t stride = static_cast<uint32_t>((uint64_t{c.width} * bits + 31) / 32 * 4);
      std::string pixels;
      // The last row of the file half there.
      if (c.data)
        for (size_t k = 0; k < static_cast<size_t>(stride) * c.height - stride / 2; ++k) pixels += random();
      const std::string file =
          Bmp(static_cast<int32_t>(c.width), static_cast<int32_t>(c.height), bits, colors, pixels);
      const int64_t before = Stats().liveBytes;
      Stats().peakBytes = before;
      g_delivered = 0;
      TPDFImage* image = PDFImageLoadFromBuffer(lib, file.data(), static_cast<uint32_t>(file.size()), 0);
      ASSERT_NE(image, nullptr) << std::hex << g_delivered;
      EXPECT_LE(Stats().peakBytes - before, static_cast<int64_t>(res::PixelBytes(image)) + kOverhead);
      ExpectedImage e;
      e.width = c.width;
      e.height = c.height;
      e.device = bits == 1 ? 1 : 3;
      e.bits = bits == 1 ? 1 : 8;
      e.pixels = BmpPixels(c.width, c.height, bits, colors, pixels, stride, image->rowBytes);
      EXPECT_EQ(Difference(image, e, 0), "");
      PDFImageFree(image);
    }
  }
  EXPECT_EQ(lib.Done(), 0);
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

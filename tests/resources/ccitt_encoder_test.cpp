// Group 4 coding of bilevel rows, decoded by libtiff.
#include <gtest/gtest.h>

#include <cstring>
#include <utility>

#include "core/stream.h"
#include "orvopdf/image.h"
#include "orvopdf/ul.h"
#include "resources/bilevel_fixture.h"
#include "resources/ccitt_encoder.h"
#include "resources/jbig2_encoder.h"
#include "support/counting_alloc.h"

namespace orvo::test {
namespace {

Bytes EncodeG4(TPDFLib* lib, const Page& p) {
  core::StreamPtr s(core::StreamMemNew(lib, 0));
  res::CCITTEncodeRows(lib, p.rows.data(), p.width, p.height, p.rowBytes, s.get());
  return StreamBytes(s.get());
}

struct PatternCase {
  const char* name;
  Page page;
};

std::vector<PatternCase> Patterns() {
  std::vector<PatternCase> cases;
  cases.push_back({"all white", Page(61, 7)});
  cases.push_back({"all black", Page::Draw(61, 7, [](uint32_t, uint32_t) { return true; })});
  cases.push_back(
      {"pixel checkerboard", Page::Draw(37, 11, [](uint32_t x, uint32_t y) { return (x + y) % 2 == 0; })});
  cases.push_back({"3-pixel checkerboard",
                   Page::Draw(50, 12, [](uint32_t x, uint32_t y) { return (x / 3 + y / 3) % 2 == 1; })});
  // Runs of 5 starting at every phase of a byte, shifting row by row: the
  // changes move by 0..3 pixels (vertical codes) or further (horizontal).
  for (uint32_t shift : {1u, 2u, 3u, 4u, 7u}) {
    cases.push_back({"slanted stripes", Page::Draw(83, 20, [shift](uint32_t x, uint32_t y) {
                       return (x + shift * y) % 11 < 5;
                     })});
    cases.push_back({"slanted stripes leftwards", Page::Draw(83, 20, [shift](uint32_t x, uint32_t y) {
                       return (x + 400 - shift * y) % 11 < 5;
                     })});
  }
  cases.push_back({"width 1", Page::Noise(1, 40, 0.5, 1)});
  cases.push_back({"width 9", Page::Noise(9, 30, 0.5, 2)});
  cases.push_back({"first pixel black", Page::Draw(20, 4, [](uint32_t x, uint32_t y) { return x < 1 + y; })});
  // Long runs: make-up codes of both colours, the shared extended ones and
  // runs above 2560 that need several make-up codes.
  {
    Page p(6000, 6);
    p.Fill(12, 1, 2560 + 128 + 12);
    p.Fill(0, 2, 5999);
    p.Fill(1800, 3, 2000);
    p.Fill(5, 4, 64);
    p.Fill(70, 4, 1728);
    p.Fill(1, 5, 5998);
    cases.push_back({"long runs", p});
  }
  cases.push_back({"noise", Page::Noise(300, 200, 0.5, 3)});
  cases.push_back({"sparse noise", Page::Noise(517, 123, 0.03, 4)});
  cases.push_back({"dense noise", Page::Noise(129, 77, 0.97, 5)});
  return cases;
}

TEST(CCITTEncoder, EveryPatternDecodesBitForBitWithLibtiff) {
  CountingLib lib;
  TempDir dir;
  for (const PatternCase& c : Patterns()) {
    SCOPED_TRACE(c.name);
    const Bytes g4 = EncodeG4(lib, c.page);
    const Page back = DecodeG4WithLibtiff(g4, c.page.width, c.page.height, dir.File("g4.tif"));
    EXPECT_EQ(TiffMessages(), "");
    ASSERT_EQ(back.width, c.page.width);
    EXPECT_EQ(DifferingPixels(back, c.page), 0u);
  }
  EXPECT_EQ(lib.Done(), 0);
}

TEST(CCITTEncoder, RenderedTextDecodesBitForBit) {
  ORVO_REQUIRE_TOOL("gs");
  CountingLib lib;
  TempDir dir;
  const Page page = RenderedTextPage(dir);
  ASSERT_GT(page.width, 0u);
  const Page back = DecodeG4WithLibtiff(EncodeG4(lib, page), page.width, page.height, dir.File("text.tif"));
  EXPECT_EQ(TiffMessages(), "");
  EXPECT_EQ(DifferingPixels(back, page), 0u);
  EXPECT_EQ(lib.Done(), 0);
}

TEST(CCITTEncoder, KnownCodesAndByteBoundary) {
  CountingLib lib;
  // All white: one V0 per row, so 8 rows are the byte FF.
  EXPECT_EQ(EncodeG4(lib, Page(100, 8)), Bytes({0xFF}));
  // One row with a white run of 2560 + 128 + 12 before a black pixel:
  // horizontal 001, make-up 2560 (000000011111), make-up 128 (10010),
  // terminating 12 (001000), black 1 (010), then V0 for the end of the
  // row; the last byte is padded with 0 bits.
  Page p(2710, 1);
  p.Set(2700, 0, true);
  EXPECT_EQ(EncodeG4(lib, p), Bytes({0x20, 0x3F, 0x22, 0x14}));
  // A change two pixels right of the one above is VR2 (000011).
  Page q(16, 2);
  q.Fill(4, 0, 12);
  q.Fill(6, 1, 10);
  // Row 1: horizontal, white 4 (1011), black 12 (0000111). Row 2: VR2, V0.
  EXPECT_EQ(EncodeG4(lib, q), Bytes({0x36, 0x1C, 0x38}));
  EXPECT_EQ(lib.Done(), 0);
}

TEST(CCITTEncoder, NothingForAnEmptyImageAndPaddingBitsIgnored) {
  CountingLib lib;
  EXPECT_TRUE(EncodeG4(lib, Page(0, 10)).empty());
  EXPECT_TRUE(EncodeG4(lib, Page(10, 0)).empty());
  // Bits past the width are black in the input: they must not leak in.
  Page p = Page::Noise(13, 9, 0.5, 6);
  Page dirty = p;
  for (uint32_t y = 0; y < p.height; ++y) dirty.rows[y * p.rowBytes + 1] &= 0xF8;
  EXPECT_EQ(EncodeG4(lib, dirty), EncodeG4(lib, p));
  EXPECT_EQ(lib.Done(), 0);
}

TEST(CCITTEncoder, VeryWideRowsDecode) {
  CountingLib lib;
  TempDir dir;
  Page p = Page::Noise(100003, 3, 0.001, 7);
  p.Fill(0, 1, 100003);
  const Page back = DecodeG4WithLibtiff(EncodeG4(lib, p), p.width, p.height, dir.File("wide.tif"));
  EXPECT_EQ(TiffMessages(), "");
  EXPECT_EQ(DifferingPixels(back, p), 0u);
  EXPECT_EQ(lib.Done(), 0);
}

TEST(CCITTEncoder, SpansAgreeWithAPixelWalk) {
  const uint8_t row[] = {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x0F, 0xFF, 0xFF};
  EXPECT_EQ(res::CCITTFind0Span(row, 0, 96), 76u);
  EXPECT_EQ(res::CCITTFind0Span(row, 3, 40), 37u);
  EXPECT_EQ(res::CCITTFind0Span(row, 76, 96), 0u);
  EXPECT_EQ(res::CCITTFind1Span(row, 76, 96), 20u);
  EXPECT_EQ(res::CCITTFind1Span(row, 77, 90), 13u);
  EXPECT_EQ(res::CCITTFind1Span(row, 5, 96), 0u);
  // Rows of long runs, every start against ends at and off byte and word
  // boundaries; the row holds exactly the bytes the end needs.
  std::mt19937 rng(10);
  for (int trial = 0; trial < 40; ++trial) {
    const uint32_t end = 1 + rng() % 300;
    Bytes bits((end + 7) / 8);
    bool black = rng() % 2 == 0;
    for (uint32_t x = 0; x < end;) {
      const uint32_t run = 1 + rng() % 90;
      for (uint32_t i = x; i < x + run && i < end; ++i)
        if (black) bits[i / 8] |= static_cast<uint8_t>(0x80u >> (i % 8));
      x += run;
      black = !black;
    }
    for (uint32_t start = 0; start <= end; ++start) {
      uint32_t zeros = 0, ones = 0;
      auto bit = [&](uint32_t i) { return (bits[i / 8] >> (7 - i % 8)) & 1; };
      while (start + zeros < end && bit(start + zeros) == 0) ++zeros;
      while (start + ones < end && bit(start + ones) == 1) ++ones;
      ASSERT_EQ(res::CCITTFind0Span(bits.data(), start, end), zeros) << start << " " << end;
      ASSERT_EQ(res::CCITTFind1Span(bits.data(), start, end), ones) << start << " " << end;
    }
  }
}

TPDFErrorCode g_delivered = 0;
void* Record(TPDFLib*, TPDFErrorCode code, void*) {
  g_delivered = code;
  return nullptr;
}

// Both exported coders over an image record: they write what the row
// coders write for its pixels, and take 1-bit gray records only.
TEST(BilevelEncoders, TakeOneBitGrayRecordsOnly) {
  CountingLib lib(Record);
  const Page p = Page::Noise(29, 17, 0.3, 9);
  TPDFImage* image = PDFImageCreate(lib, p.width, p.height, 1, 1);
  ASSERT_NE(image, nullptr);
  std::memcpy(image->pixels, p.rows.data(), p.rows.size());
  TPDFImage* color = PDFImageCreate(lib, 4, 4, 8, 3);
  ASSERT_NE(color, nullptr);
  using Exported = void (*)(TPDFImage*, TULStream*);
  using Rows = void (*)(TPDFLib*, const uint8_t*, uint32_t, uint32_t, uint32_t, TULStream*);
  const std::pair<Exported, Rows> coders[] = {
      {PDFImageEncodeCCITT, res::CCITTEncodeRows},
      {PDFImageEncodeJBIG2, [](TPDFLib* l, const uint8_t* r, uint32_t w, uint32_t h, uint32_t n,
                               TULStream* s) { res::JBIG2EncodeRows(l, r, w, h, n, s); }},
  };
  for (const auto& [exported, rows] : coders) {
    core::StreamPtr a(core::StreamMemNew(lib, 0));
    core::StreamPtr b(core::StreamMemNew(lib, 0));
    g_delivered = 0;
    exported(image, a.get());
    EXPECT_EQ(g_delivered, 0u);
    rows(lib, p.rows.data(), p.width, p.height, p.rowBytes, b.get());
    EXPECT_FALSE(StreamBytes(a.get()).empty());
    EXPECT_EQ(StreamBytes(a.get()), StreamBytes(b.get()));
    exported(color, a.get());
    EXPECT_EQ(g_delivered, 0x4000Eu);
    g_delivered = 0;
    exported(image, nullptr);
    EXPECT_EQ(g_delivered, 0x10002u);
  }
  PDFImageFree(color);
  PDFImageFree(image);
  EXPECT_EQ(lib.Done(), 0);
}

TEST(CCITTEncoder, FailsCleanlyAtEveryAllocation) {
  const Page p = Page::Noise(70, 20, 0.4, 8);
  EXPECT_GT(SweepAllocationFailures([&](TPDFLib* lib) { EncodeG4(lib, p); }), 0);
}

}  // namespace
}  // namespace orvo::test

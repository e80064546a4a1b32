// The JBIG2 coder, decoded by jbig2dec: symbol reuse on text-like pages,
// the pixel error of approximate matching, and pages of every shape.
#include <gtest/gtest.h>

#include "core/stream.h"
#include "orvopdf/image.h"
#include "resources/bilevel_fixture.h"
#include "resources/jbig2_encoder.h"
#include "support/counting_alloc.h"

namespace orvo::test {
namespace {

Bytes EncodeJBIG2(TPDFLib* lib, const Page& p, res::JBIG2Summary* summary = nullptr) {
  core::StreamPtr s(core::StreamMemNew(lib, 0));
  res::JBIG2EncodeRows(lib, p.rows.data(), p.width, p.height, p.rowBytes, s.get(), summary);
  return StreamBytes(s.get());
}

TEST(JBIG2Encoder, TextPagesReuseShapesAndDecodeExactly) {
  CountingLib lib;
  TempDir dir;
  uint32_t placed = 0;
  const Page page = TextPage(700, 400, 12, 1, &placed);
  res::JBIG2Summary summary{};
  const Bytes jb2 = EncodeJBIG2(lib, page, &summary);
  EXPECT_EQ(summary.components, placed);
  EXPECT_LE(summary.symbols, 12u);
  EXPECT_LT(summary.symbols, summary.components);
  const Page back = DecodeJBIG2(jb2, dir);
  ASSERT_EQ(back.width, page.width);
  ASSERT_EQ(back.height, page.height);
  EXPECT_EQ(DifferingPixels(back, page), 0u);
  // Far smaller than the raw rows.
  EXPECT_LT(jb2.size(), page.rows.size() / 4);
  EXPECT_EQ(lib.Done(), 0);
}

TEST(JBIG2Encoder, RenderedTextMakesFarFewerSymbolsThanComponents) {
  ORVO_REQUIRE_TOOL("gs");
  CountingLib lib;
  TempDir dir;
  const Page page = RenderedTextPage(dir);
  ASSERT_GT(page.width, 0u);
  res::JBIG2Summary summary{};
  const Bytes jb2 = EncodeJBIG2(lib, page, &summary);
  // Some 60 lines of some 80 glyphs, drawn from about 50 shapes.
  EXPECT_GT(summary.components, 4000u);
  EXPECT_LT(summary.symbols * 10, summary.components);
  const Page back = DecodeJBIG2(jb2, dir);
  ASSERT_EQ(back.width, page.width);
  EXPECT_LE(DifferingPixels(back, page), uint64_t{page.width} * page.height / 2000);
  EXPECT_EQ(lib.Done(), 0);
}

TEST(JBIG2Encoder, ScatteredPixelsMatchOnlyTallEnoughSymbols) {
  CountingLib lib;
  TempDir dir;
  struct Case {
    uint32_t glyph;  // Glyph(k): k % 4 == 3 is shorter than 13 rows
    uint32_t symbols;
    uint64_t error;
  };
  for (const Case& c : {Case{0, 1, 1}, Case{3, 2, 0}}) {
    SCOPED_TRACE(c.glyph);
    const Page g = Glyph(c.glyph);
    Page page(60, 30);
    Stamp(page, g, 2, 2);
    Stamp(page, g, 30, 2);
    // One isolated pixel of the second copy turns white.
    page.Set(30 + 1, 2 + g.height / 2, false);
    ASSERT_TRUE(g.Black(1, g.height / 2));
    res::JBIG2Summary summary{};
    const Page back = DecodeJBIG2(EncodeJBIG2(lib, page, &summary), dir);
    EXPECT_EQ(summary.components, 2u);
    EXPECT_EQ(summary.symbols, c.symbols);
    EXPECT_EQ(DifferingPixels(back, page), c.error);
  }
  EXPECT_EQ(lib.Done(), 0);
}

TEST(JBIG2Encoder, AComponentTakesWhatItsBoxCovers) {
  CountingLib lib;
  TempDir dir;
  // An L and, inside its box but not touching it, a dot; a second dot
  // outside the box stays a component of its own.
  Page page(40, 30);
  page.Fill(2, 2, 2, 20);
  page.Fill(2, 20, 20, 2);
  page.Fill(12, 6, 1, 1);
  page.Fill(30, 6, 1, 1);
  res::JBIG2Summary summary{};
  const Page back = DecodeJBIG2(EncodeJBIG2(lib, page, &summary), dir);
  EXPECT_EQ(summary.components, 2u);
  EXPECT_EQ(summary.symbols, 2u);
  EXPECT_EQ(DifferingPixels(back, page), 0u);
  EXPECT_EQ(lib.Done(), 0);
}

TEST(JBIG2Encoder, PagesOfEveryShapeDecodeWithinSmallError) {
  CountingLib lib;
  TempDir dir;
  struct Case {
    const char* name;
    Page page;
  };
  std::vector<Case> cases;
  cases.push_back({"one pixel", Page::Draw(1, 1, [](uint32_t, uint32_t) { return true; })});
  cases.push_back({"one pixel in the last byte",
                   Page::Draw(13, 3, [](uint32_t x, uint32_t y) { return x == 12 && y == 2; })});
  cases.push_back({"all black", Page::Draw(203, 101, [](uint32_t, uint32_t) { return true; })});
  cases.push_back({"checkerboard (one component)",
                   Page::Draw(120, 90, [](uint32_t x, uint32_t y) { return (x + y) % 2 == 0; })});
  cases.push_back({"isolated dots",
                   Page::Draw(121, 77, [](uint32_t x, uint32_t y) { return x % 2 == 0 && y % 2 == 0; })});
  cases.push_back({"one pixel high components",
                   Page::Draw(90, 40, [](uint32_t x, uint32_t y) { return y % 3 == 0 && x % 7 < 4; })});
  cases.push_back({"comb", Page::Draw(300, 200, [](uint32_t x, uint32_t y) {
                     return y < 3 || (x % 4 == 0 && y < 190);
                   })});
  cases.push_back({"spiral", Page::Draw(161, 161, [](uint32_t x, uint32_t y) {
                     const int32_t dx = static_cast<int32_t>(x) - 80, dy = static_cast<int32_t>(y) - 80;
                     const int32_t r = std::max(std::abs(dx), std::abs(dy));
                     return r % 4 == 0 && !(dx == r && dy > -r && dy < -r + 3);
                   })});
  cases.push_back({"sparse noise", Page::Noise(640, 480, 0.02, 2)});
  cases.push_back({"noise", Page::Noise(300, 200, 0.3, 3)});
  cases.push_back({"dense noise", Page::Noise(257, 129, 0.5, 4)});
  // Pairs of dots, one per strip of rows, whose steps walk through every
  // line of the position tables: strip steps of 1 to 80 strips and more,
  // first offsets of either sign up to beyond 2048, and offsets within a
  // strip from -40 to beyond 1670 (the second dot two rows lower, so the
  // two stay apart however close their columns are).
  {
    const int32_t firstSteps[] = {3000, -3000, 2048, -2048, 1500, -1500, 1024, -1024, 600, -600, 512,   -512,
                                  300,  -300,  256,  -256,  128,  -128,  100,  -100,  64,  -64,  50,    -50,
                                  33,   -33,   32,   -32,   5,    -5,    1,    -1,    0,   2047, -2047, 127};
    const int32_t inStrip[] = {-40, -16, -15, -8,  -7,  -6,  -5,  -4,  -3,   -2,   -1,  0,
                               1,   2,   3,   4,   19,  20,  21,  22,  37,   38,   69,  70,
                               133, 134, 261, 262, 389, 390, 645, 646, 1669, 1670, 2500};
    std::vector<uint32_t> strips;
    for (uint32_t dt = 1; dt <= 80; ++dt) strips.push_back(dt);
    strips.push_back(300);
    uint32_t height = 0;
    for (uint32_t dt : strips) height += 4 * dt;
    Page p(8200, height);
    int32_t x = 4000;
    uint32_t y = 0;
    for (size_t k = 0; k < strips.size(); ++k) {
      if (k > 0) y += 4 * strips[k];
      x += firstSteps[k % std::size(firstSteps)];
      p.Set(static_cast<uint32_t>(x), y, true);
      p.Set(static_cast<uint32_t>(x + 3 + inStrip[k % std::size(inStrip)]), y + 2, true);
    }
    cases.push_back({"coded positions", p});
  }
  {
    uint32_t placed = 0;
    cases.push_back({"many shapes", TextPage(1500, 700, 400, 6, &placed)});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    res::JBIG2Summary summary{};
    const Bytes jb2 = EncodeJBIG2(lib, c.page, &summary);
    EXPECT_GT(summary.components, 0u);
    const Page back = DecodeJBIG2(jb2, dir);
    ASSERT_EQ(back.width, c.page.width);
    ASSERT_EQ(back.height, c.page.height);
    EXPECT_LE(DifferingPixels(back, c.page), uint64_t{c.page.width} * c.page.height / 200);
  }
  EXPECT_EQ(lib.Done(), 0);
}

TEST(JBIG2Encoder, BlankEmptyAndLargePages) {
  CountingLib lib;
  TempDir dir;
  // A blank page is the page information segment alone.
  const Bytes blank = EncodeJBIG2(lib, Page(100, 50));
  EXPECT_EQ(blank.size(), 30u);
  const Page back = DecodeJBIG2(blank, dir);
  EXPECT_EQ(back.width, 100u);
  EXPECT_EQ(DifferingPixels(back, Page(100, 50)), 0u);
  // Nothing at all for an empty page.
  EXPECT_TRUE(EncodeJBIG2(lib, Page(0, 5)).empty());
  EXPECT_TRUE(EncodeJBIG2(lib, Page(5, 0)).empty());
  // Sides beyond 16 bits are coded like any other: the segments carry
  // 32-bit sizes and positions.
  for (const Page& p : {Page::Noise(70001, 3, 0.3, 7), Page::Noise(3, 70001, 0.3, 8)}) {
    const Page big = DecodeJBIG2(EncodeJBIG2(lib, p), dir);
    ASSERT_EQ(big.width, p.width);
    ASSERT_EQ(big.height, p.height);
    EXPECT_EQ(DifferingPixels(big, p), 0u);
  }
  EXPECT_EQ(lib.Done(), 0);
}

TEST(JBIG2Encoder, VeryWidePage) {
  CountingLib lib;
  TempDir dir;
  uint32_t placed = 0;
  const Page page = TextPage(65535, 60, 20, 9, &placed);
  res::JBIG2Summary summary{};
  const Page back = DecodeJBIG2(EncodeJBIG2(lib, page, &summary), dir);
  EXPECT_EQ(summary.components, placed);
  EXPECT_EQ(DifferingPixels(back, page), 0u);
  EXPECT_EQ(lib.Done(), 0);
}

// The matcher looks a component up among the symbols of its size and
// pixels: the comparisons grow with the components, not with components
// times symbols, on pages of many distinct shapes as on text.
TEST(JBIG2Encoder, ComparisonsGrowWithThePage) {
  CountingLib lib;
  struct Case {
    const char* name;
    Page small, large;  // the large page has four times the pixels
  };
  uint32_t placed = 0;
  const Case cases[] = {
      {"noise", Page::Noise(400, 400, 0.3, 31), Page::Noise(800, 800, 0.3, 32)},
      {"sparse noise", Page::Noise(400, 400, 0.1, 33), Page::Noise(800, 800, 0.1, 34)},
      {"text of many shapes", TextPage(700, 400, 400, 35, &placed), TextPage(1400, 800, 400, 36, &placed)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    res::JBIG2Summary small{}, large{};
    EncodeJBIG2(lib, c.small, &small);
    EncodeJBIG2(lib, c.large, &large);
    ASSERT_GT(small.symbols, 200u);
    const double components = double(large.components) / small.components;
    EXPECT_GT(components, 3.5);
    // Comparing with every symbol would grow about sixteenfold.
    EXPECT_LT(double(large.comparisons) / small.comparisons, components * 1.5)
        << small.comparisons << " then " << large.comparisons;
    EXPECT_LT(large.comparisons, uint64_t{large.components} * 8);
  }
  EXPECT_EQ(lib.Done(), 0);
}

// More distinct shapes than one text region can name are written as
// several dictionaries, each with its own region.
TEST(JBIG2Encoder, MoreShapesThanOneDictionaryHolds) {
  CountingLib lib;
  TempDir dir;
  const Page page = ManyShapesPage(70000);
  res::JBIG2Summary summary{};
  const Page back = DecodeJBIG2(EncodeJBIG2(lib, page, &summary), dir);
  EXPECT_EQ(summary.components, 70000u);
  EXPECT_EQ(summary.symbols, 70000u);
  ASSERT_EQ(back.width, page.width);
  EXPECT_EQ(DifferingPixels(back, page), 0u);
  EXPECT_EQ(lib.Done(), 0);
}

// The page is cut into shapes a band of rows at a time, each band at most
// a sixty-fourth of the decoding limit: what the coder works on beside the
// caller's rows stays within a few bands, where a page of one shape would
// take a copy of the page and a symbol as large. Shapes that cross from
// one band into the next are coded as two, and the page decodes as it was.
TEST(JBIG2Encoder, PagesAreCutIntoShapesABandAtATime) {
  CountingLib lib;
  TempDir dir;
  uint32_t placed = 0;
  struct Case {
    const char* what;
    Page page;
    uint32_t bandRows;
    uint32_t components;  // at least; 0: the bands of a page of one shape
  };
  const Case cases[] = {
      {"black page", Page::Draw(1000, 3010, [](uint32_t, uint32_t) { return true; }), 40, 0},
      {"text", TextPage(700, 400, 12, 3, &placed), 25, placed + 1},
      {"noise", Page::Noise(300, 300, 0.3, 5), 7, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const uint32_t band = c.page.rowBytes * c.bandRows;
    lib.get()->decodeLimit = 64 * band;
    const int64_t before = Stats().liveBytes;
    Stats().peakBytes = before;
    res::JBIG2Summary summary{};
    const Bytes jb2 = EncodeJBIG2(lib, c.page, &summary);
    const int64_t peak = Stats().peakBytes - before;
    const Page back = DecodeJBIG2(jb2, dir);
    ASSERT_EQ(back.height, c.page.height);
    EXPECT_EQ(DifferingPixels(back, c.page), 0u);
    if (c.components != 0) {
      EXPECT_GE(summary.components, c.components);
      continue;
    }
    // The band worked on, the symbols of a whole band and of the last,
    // the coded output.
    EXPECT_LE(peak, 3 * band + (64 << 10));
    EXPECT_EQ(summary.symbols, 2u);
    EXPECT_EQ(summary.components, (c.page.height + c.bandRows - 1) / c.bandRows);
  }
  lib.get()->decodeLimit = 1u << 30;
  EXPECT_EQ(lib.Done(), 0);
}

TEST(JBIG2Encoder, FailsCleanlyAtEveryAllocation) {
  uint32_t placed = 0;
  const Page page = TextPage(120, 60, 5, 10, &placed);
  EXPECT_GT(SweepAllocationFailures([&](TPDFLib* lib) { EncodeJBIG2(lib, page); }), 0);
}

}  // namespace
}  // namespace orvo::test

// Text output and text boxes as the content stream shows them: operator
// text, font selection, spacing in text-space units, runs of the two
// TrueType forms, decoration, line breaking and code pages.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "content/metafile_player.h"
#include "content/page_paint_box.h"
#include "content/paths.h"
#include "content/state_ops.h"
#include "content/text.h"
#include "content/text_box.h"
#include "content_fixture.h"
#include "platform/code_pages.h"
#include "platform/emf_file.h"
#include "resources/standard_fonts.h"
#include "resources/truetype_fonts.h"
#include "support/emf_writer.h"

namespace orvo::test {
namespace {

constexpr const char* kDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

class TextTest : public ContentTest {
 protected:
  void SetUp() override {
    ContentTest::SetUp();
    doc::AppendPage(doc, 612, 792);
    helvetica = res::AppendStandardFont(doc, 0, 1);
    pbx = content::PagePaintBox(doc::PageEntry(doc, 0), 72);
    start = pbx->out->size;
  }
  void TearDown() override {
    content::FreePaintBox(pbx);
    ContentTest::TearDown();
  }
  // What the paint box wrote since the last call.
  std::string Written() {
    std::string s(reinterpret_cast<const char*>(pbx->out->buffer) + start, pbx->out->size - start);
    start = pbx->out->size;
    return s;
  }
  uint32_t TrueType() { return res::AppendTrueTypeFromFile(doc, kDejaVu); }
  TPBX* pbx = nullptr;
  uint32_t helvetica = 0;
  uint32_t start = 0;
};

TEST_F(TextTest, FirstTextWritesMatrixFontAndLiteralInOrder) {
  content::SetActiveFont(pbx, helvetica, 10, 0, false, false);
  content::TextOut(pbx, 10, 100, 0, "a(b)");
  // Helvetica's ascent is 728: the baseline lies 7.28 points below y = 100.
  EXPECT_EQ(Written(), "BT\n10 0 0 10 10 684.72 Tm\n/Fnt0 1 Tf\n(a\\(b\\)) Tj\n");
  content::TextOut(pbx, 10, 120, 0, "x");
  EXPECT_EQ(Written(), "10 0 0 10 10 664.72 Tm\n(x) Tj\n") << "the font stays selected";
  content::StateStore(pbx);
  content::StateRestore(pbx);
  content::TextOut(pbx, 10, 140, 0, "y");
  EXPECT_EQ(Written(), "ET\nq\nQ\nBT\n10 0 0 10 10 644.72 Tm\n(y) Tj\n")
      << "a font chosen before the state was saved is still chosen after it";
  content::SetActiveFont(pbx, res::AppendStandardFont(doc, 4, 1), 10, 0, false, false);
  content::StateStore(pbx);
  content::TextOut(pbx, 10, 140, 0, "y");
  content::StateRestore(pbx);
  content::TextOut(pbx, 10, 140, 0, "y");
  EXPECT_EQ(Written(),
            "ET\nq\nBT\n10 0 0 10 10 645.87 Tm\n/Fnt1 1 Tf\n(y) Tj\nET\nQ\nBT\n10 0 0 10 10 645.87 Tm\n"
            "/Fnt1 1 Tf\n(y) Tj\n")
      << "a font chosen inside a saved state is chosen again after it";
}

TEST_F(TextTest, SpacingIsWrittenInTextSpaceUnitsOfTheSize) {
  content::SetActiveFont(pbx, helvetica, 20, 0, false, false);
  content::SetCharacterSpacing(pbx, 2);
  content::SetCharacterSpacing(pbx, 2);
  content::SetWordSpacing(pbx, 5);
  EXPECT_EQ(Written(), "BT\n0.1 Tc\n0.25 Tw\n") << "2 and 5 points at size 20, each written once";
  content::SetActiveFont(pbx, helvetica, 10, 0, false, false);
  content::TextOut(pbx, 0, 0, 0, "a b");
  EXPECT_EQ(Written(), "10 0 0 10 0 784.72 Tm\n0.2 Tc\n0.5 Tw\n/Fnt0 1 Tf\n(a b) Tj\n")
      << "a new size rescales the spacing";
  // The width counts what the spacing adds: 2 + 2 + 2 and one 5.
  const double natural = (556 + 278 + 556) * 10 / 1000.0;
  EXPECT_DOUBLE_EQ(content::TextWidth(pbx, "a b"), natural + 6 + 5);
}

TEST_F(TextTest, UserUnitDividesOnlyTheMatrix) {
  content::FreePaintBox(pbx);
  TCosObj* stream = cos::StreamNew(doc, true, 1);
  pbx = content::NewPaintBox({doc, stream, nullptr, nullptr, 612, 792, 72, 0, 2, 10});
  start = 0;
  content::SetActiveFont(pbx, helvetica, 10, 0, false, false);
  content::SetCharacterSpacing(pbx, 1);
  content::TextOut(pbx, 10, 100, 0, "a");
  EXPECT_EQ(Written(), "BT\n0.1 Tc\n5 0 0 5 5 342.36 Tm\n/Fnt0 1 Tf\n(a) Tj\n");
}

TEST_F(TextTest, UnicodeRunsSwitchBetweenTheTwoForms) {
  const uint32_t tt = TrueType();
  content::SetActiveFont(pbx, tt, 10, 0, false, false);
  // A, omega, y with diaeresis (outside WinAnsi), euro (0x80), line feed.
  const uint16_t text[] = {'A', 0x03C9, 0x00FF, 0x20AC, '\n'};
  content::UnicodeTextOut(pbx, 0, 0, 0, text, 5);
  const std::string s = Written();
  const size_t literal = s.find("/Fnt0 1 Tf\n(A) Tj\n/Fnt1 1 Tf\n<");
  ASSERT_NE(literal, std::string::npos) << s;
  const std::string hex = s.substr(literal + 30, 8);
  EXPECT_EQ(hex.find_first_not_of("0123456789abcdef"), std::string::npos) << s;
  EXPECT_NE(s.find("> Tj\n/Fnt0 1 Tf\n(\x80\\n) Tj\n"), std::string::npos) << s;
}

TEST_F(TextTest, UnicodeNeedsATrueTypeFont) {
  content::SetActiveFont(pbx, helvetica, 10, 0, false, false);
  const uint16_t omega = 0x03C9;
  EXPECT_EQ(Raised([&] { content::UnicodeTextOut(pbx, 0, 0, 0, &omega, 1); }), err::kUnicodeTrueTypeOnly);
  EXPECT_EQ(Raised([&] { content::UnicodeWidth(pbx, &omega, 1); }), err::kUnicodeTrueTypeOnly);
  EXPECT_EQ(Raised([&] { content::SetActiveFont(pbx, 7, 10, 0, false, false); }), err::kOutOfBound);
}

TEST_F(TextTest, UnderlineIsARectangleBelowTheBaseline) {
  content::SetActiveFont(pbx, helvetica, 10, 0, true, false);
  content::TextOut(pbx, 10, 100, 0, "ab");
  // 11.12 points, truncated to four decimals like every content number.
  EXPECT_EQ(Written(), "BT\n10 0 0 10 10 684.72 Tm\n/Fnt0 1 Tf\n(ab) Tj\nET\n10 681.72 " +
                           std::string("11.12") + " 0.5 re\nf\n");
  // Tilted text keeps its lines where they lie at angle 0, measured along
  // and across the baseline from its origin: the underline 2.5 to 3 points
  // below it, the strikeout 2.5 to 3 above.
  content::SetActiveFont(pbx, helvetica, 10, 0, true, true);
  for (double angle : {0.0, 30.0, 90.0, 180.0, 250.0}) {
    SCOPED_TRACE(angle);
    content::TextOut(pbx, 100, 100, angle, "ab");
    const std::string out = Written();
    double tm[6];
    const size_t tmAt = out.rfind('\n', out.find(" Tm\n")) + 1;
    ASSERT_EQ(std::sscanf(out.c_str() + tmAt, "%lf %lf %lf %lf %lf %lf", &tm[0], &tm[1], &tm[2], &tm[3],
                          &tm[4], &tm[5]),
              6)
        << out;
    const double c = tm[0] / 10, sn = tm[1] / 10;
    // The corners of the two rectangles, in order.
    std::vector<std::pair<double, double>> corners;
    size_t at = out.find("ET\n") + 3;
    for (size_t end; (end = out.find('\n', at)) != std::string::npos; at = end + 1) {
      double v[4];
      const std::string line = out.substr(at, end - at);
      if (std::sscanf(line.c_str(), "%lf %lf %lf %lf re", &v[0], &v[1], &v[2], &v[3]) == 4)
        corners.insert(corners.end(), {{v[0], v[1]}, {v[0] + v[2], v[1] + v[3]}});
      else if (std::sscanf(line.c_str(), "%lf %lf", &v[0], &v[1]) == 2)
        corners.emplace_back(v[0], v[1]);
    }
    ASSERT_FALSE(corners.empty()) << out;
    const size_t half = corners.size() / 2;
    for (size_t line = 0; line < 2; ++line) {
      double lowest = 1e9, highest = -1e9, first = 1e9, last = -1e9;
      for (size_t k = line * half; k < (line + 1) * half; ++k) {
        const double dx = corners[k].first - tm[4], dy = corners[k].second - tm[5];
        const double along = dx * c + dy * sn, across = dy * c - dx * sn;
        lowest = std::min(lowest, across), highest = std::max(highest, across);
        first = std::min(first, along), last = std::max(last, along);
      }
      const double bottom = line == 0 ? -3 : 2.5;
      EXPECT_NEAR(lowest, bottom, 0.01) << out;
      EXPECT_NEAR(highest, bottom + 0.5, 0.01) << out;
      EXPECT_NEAR(first, 0, 0.01) << out;
      EXPECT_NEAR(last, 11.12, 0.01) << out;
    }
  }
}

TEST_F(TextTest, CodePageTextIsConvertedBeforeItIsWritten) {
  const uint32_t tt = TrueType();
  content::SetActiveFont(pbx, tt, 10, 204, false, false);
  content::TextOut(pbx, 0, 0, 0, "\xCF\xF0\xE8");  // "При" in code page 1251
  const std::string s = Written();
  EXPECT_NE(s.find("/Fnt0 1 Tf\n<"), std::string::npos) << s;
  EXPECT_EQ(s.find("("), std::string::npos) << "Cyrillic goes to the composite form: " << s;
  const uint16_t units[] = {0x041F, 0x0440, 0x0438};
  EXPECT_DOUBLE_EQ(content::TextWidth(pbx, "\xCF\xF0\xE8"), content::UnicodeWidth(pbx, units, 3));
}

TEST_F(TextTest, AdvancesSplitRunsWhereTheyDifferFromTheFont) {
  content::SetActiveFont(pbx, helvetica, 10, 0, false, false);
  // "aaa" in Helvetica at size 10: 5.56 each at 72 units per inch.
  const double natural[] = {5.56, 5.56, 5.56};
  content::TextOutDx(pbx, 0, 0, 0, "aaa", natural);
  std::string s = Written();
  EXPECT_NE(s.find("(aaa) Tj\n"), std::string::npos) << s;
  EXPECT_EQ(s.find(" Td"), std::string::npos) << s;
  // The second advance is 4 points longer: it ends the first run, and the
  // next run starts where the given advances put it.
  const double given[] = {5.56, 9.56, 5.56};
  content::TextOutDx(pbx, 0, 0, 0, "aaa", given);
  s = Written();
  EXPECT_NE(s.find("(aa) Tj\n1.512 0 Td\n"), std::string::npos) << s;
  EXPECT_NE(s.find("(a) Tj\n"), std::string::npos) << s;
}

TEST(CodePages, CharsetsAndTheBytesIconvRefuses) {
  CountingLib lib;
  const struct {
    uint8_t charset;
    std::string bytes;
    std::vector<uint16_t> units;
  } cases[] = {
      {204, "\xC0\xFF", {0x0410, 0x044F}},
      {0, "\x80\x81\x8D\x9D", {0x20AC, 0x0081, 0x008D, 0x009D}},  // 1252 leaves 0x81.. unassigned
      {128, "\x82\xA0", {0x3042}},                                // Shift-JIS hiragana a
      {161, "\xE1", {0x03B1}},
      {128, "\x82", {0xFFFD}},  // a lead byte without its trail
  };
  for (const auto& c : cases) {
    const uint32_t page = platform::CharsetToCodePage(c.charset);
    auto got = platform::MultiByteToUtf16(lib, page, reinterpret_cast<const uint8_t*>(c.bytes.data()),
                                          static_cast<uint32_t>(c.bytes.size()));
    EXPECT_EQ(std::vector<uint16_t>(got.begin(), got.end()), c.units) << "charset " << int(c.charset);
  }
  EXPECT_FALSE(platform::CharsetActive(0));
  EXPECT_FALSE(platform::CharsetActive(1)) << "the system font's set is 0";
  EXPECT_TRUE(platform::CharsetActive(204));
  EXPECT_EQ(lib.Done(), 0);
}

// Lines a single-byte box writes: the literals of Tj and ' in order.
std::vector<std::string> Lines(const std::string& content) {
  std::vector<std::string> lines;
  for (size_t p = content.find('('); p != std::string::npos; p = content.find('(', p + 1)) {
    const size_t end = content.find(") ", p);
    lines.push_back(content.substr(p + 1, end - p - 1));
    p = end;
  }
  return lines;
}

TEST_F(TextTest, BoxesBreakWrapAndStopAtTheHeight) {
  content::SetActiveFont(pbx, helvetica, 10, 0, false, false);
  const double space = 2.78, letter = 5.56;  // Helvetica "a" and space at size 10
  const struct {
    const char* text;
    double width, height;
    std::vector<std::string> lines;
    uint32_t consumed;
  } cases[] = {
      // Height for 2.5 lines: two lines, the rest left for another box.
      {"aa\naa\naa\naa", 100, 25, {"aa", "aa"}, 6},
      {"aa\r\naa\raa\n\naa", 100, 100, {"aa", "aa", "aa", "", "aa"}, 13},
      // The first word, its space and one more letter fit.
      {"aaa aaa", 3 * letter + space + letter + 0.01, 100, {"aaa ", "aaa"}, 7},
      // A word wider than the box is cut where it stops fitting.
      {"aaaaa", 2 * letter + 0.01, 100, {"aa", "aa", "a"}, 5},
      // A character wider than the box still takes a line of its own.
      {"aaa", 1, 20, {"a", "a"}, 2},
  };
  for (const auto& c : cases) {
    start = pbx->out->size;
    const uint32_t consumed = content::TextOutBox(pbx, {0, 0, c.width, c.height, 10}, c.text);
    const std::string s = Written();
    EXPECT_EQ(consumed, c.consumed) << c.text;
    EXPECT_EQ(Lines(s), c.lines) << c.text << "\n" << s;
    EXPECT_NE(s.find("\n1 TL\n"), std::string::npos) << "10 units of leading at size 10";
    EXPECT_NE(s.find(") Tj\n"), std::string::npos);
    if (c.lines.size() > 1) {
      EXPECT_NE(s.find(") '\n"), std::string::npos);
    }
  }
  EXPECT_EQ(Raised([&] { content::TextOutBox(pbx, {0, 0, 100, 100, 0}, "a"); }), err::kInvalidRectangle);
}

TEST_F(TextTest, UnicodeBoxPlacesEachLineAndCountsUnits) {
  const uint32_t tt = TrueType();
  content::SetActiveFont(pbx, tt, 10, 128, false, false);
  // Four Shift-JIS characters, eight bytes; the box counts UTF-16 units.
  const char* text = "\x82\xA0\x82\xA2\n\x82\xA4\x82\xA6";
  EXPECT_EQ(content::TextOutBox(pbx, {0, 0, 100, 10, 10}, text), 3u);
  const std::string s = Written();
  EXPECT_EQ(s.find(" Tm\n", s.find(" Tm\n") + 1), std::string::npos) << "one line: " << s;
}

// A frame on the displayed page (paint-box units, y downwards): from its
// first corner `length` along text written at `angle` and `depth` down
// across it, as upright text stands.
struct Frame {
  double x, y, angle, length, depth;
  double Cos() const { return std::cos(angle * 3.14159265358979323846 / 180); }
  double Sin() const { return std::sin(angle * 3.14159265358979323846 / 180); }
  // How far a point lies past the start edge and below the top edge.
  double Along(double px, double py) const { return (px - x) * Cos() - (py - y) * Sin(); }
  double Down(double px, double py) const { return (px - x) * Sin() + (py - y) * Cos(); }
  std::vector<std::pair<double, double>> Corners() const {
    const double ax = length * Cos(), ay = -length * Sin(), dx = depth * Sin(), dy = depth * Cos();
    return {{x, y}, {x + ax, y + ay}, {x + ax + dx, y + ay + dy}, {x + dx, y + dy}};
  }
};

class RotatedTextTest : public ContentTest {};

// Text placed from a point on pages with Rotate 0, 90, 180 and 270, by
// every way text reaches a page: rendered at the paint box's resolution,
// its ink lies inside a frame stroked from the same point, up against the
// frame's top and start edges, on the same pixels whatever the rotation;
// and pdftotext finds the words where the point is.
TEST_F(RotatedTextTest, TextFromAPointLandsThereOnEveryRotation) {
  for (const char* tool : {"pdftoppm", "pdftotext", "qpdf"}) ORVO_REQUIRE_TOOL(tool);
  enum class Via { kTextOut, kUnicodeTextOut, kTextBox, kUnicodeBox, kMetafile };
  const struct {
    Via via;
    double angle;
  } cases[] = {
      {Via::kTextOut, 0},        {Via::kTextOut, 30},        {Via::kTextOut, 90},
      {Via::kUnicodeTextOut, 0}, {Via::kUnicodeTextOut, 30}, {Via::kTextBox, 0},
      {Via::kUnicodeBox, 0},     {Via::kMetafile, 0},        {Via::kMetafile, 30},
  };
  const uint32_t helvetica = res::AppendStandardFont(doc, 0, 1);
  const uint32_t dejaVu = res::AppendTrueTypeFromFile(doc, kDejaVu);
  TPDFColor red, blue;
  ULRGBToColor(&red, 1, 0, 0);
  ULRGBToColor(&blue, 0, 0, 1);
  const uint16_t top[] = {'T', 'o', 'p', 0x03C9};  // the omega takes the composite form
  const uint16_t twoLines[] = {'T', 'o', 'p', '\n', 'T', 'o', 'p'};
  for (const auto& c : cases) {
    const Frame f{40, 120, c.angle, 100, 40};
    for (int32_t turns = 0; turns < 4; ++turns) {
      // Displayed 300 x 400 points on every rotation.
      const uint32_t page = turns % 2 == 0 ? doc::AppendPage(doc, 300, 400) : doc::AppendPage(doc, 400, 300);
      doc::SetRotateAngle(doc::PageEntry(doc, page), turns);
      TPBX* pbx = content::PagePaintBox(doc::PageEntry(doc, page), 72);
      content::SetStrokeColor(pbx, &red);
      const auto corners = f.Corners();
      content::MoveTo(pbx, corners[0].first, corners[0].second);
      for (int k : {1, 2, 3, 0}) content::LineTo(pbx, corners[k].first, corners[k].second);
      content::PathOp(pbx, "S");
      content::SetFillColor(pbx, &blue);
      switch (c.via) {
        case Via::kTextOut:
          // Underlined: the line goes with the text.
          content::SetActiveFont(pbx, helvetica, 24, 0, true, false);
          content::TextOut(pbx, f.x, f.y, c.angle, "Top");
          break;
        case Via::kUnicodeTextOut:
          content::SetActiveFont(pbx, dejaVu, 24, 0, false, false);
          content::UnicodeTextOut(pbx, f.x, f.y, c.angle, top, 4);
          break;
        case Via::kTextBox:
          content::SetActiveFont(pbx, helvetica, 14, 0, false, false);
          EXPECT_EQ(content::TextOutBox(pbx, {f.x, f.y, f.length, f.depth, 18}, "Top\nTop"), 7u);
          break;
        case Via::kUnicodeBox:
          content::SetActiveFont(pbx, dejaVu, 14, 0, false, false);
          EXPECT_EQ(content::UnicodeOutBox(pbx, {f.x, f.y, f.length, f.depth, 18}, twoLines, 7), 7u);
          break;
        case Via::kMetafile: {
          // One metafile unit is one paint-box unit; the text is blue.
          EmfWriter w;
          w.CreateFont(0, -24, u"DejaVu Sans", 400, 0, int32_t(c.angle * 10)).Select(0).SetBkMode(1);
          w.SetTextColor(0xFF0000);
          if (c.angle == 0)
            w.TextOut(int32_t(f.x), int32_t(f.y), u"Top", 0, {15, 15, 15});
          else
            w.TextOut(int32_t(f.x), int32_t(f.y), u"Top");
          const std::vector<uint8_t> emf = w.Finish();
          content::PlayMetafile(pbx, platform::EnhMetaFileFromBytes(lib, emf.data(), emf.size()), 0, 0, 1, 1);
          break;
        }
      }
      content::Close(pbx, false);
    }
  }
  TempDir dir;
  const std::string file = dir.File("rotated.pdf");
  WriteChecked(doc, file);
  const std::vector<Raster> pages = RenderPages(file, 72);
  ASSERT_EQ(pages.size(), std::size(cases) * 4);
  const std::vector<Word> words = Words(file);
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Frame f{40, 120, cases[i].angle, 100, 40};
    Ink upright;
    for (int32_t turns = 0; turns < 4; ++turns) {
      SCOPED_TRACE(::testing::Message()
                   << "case " << i << " at " << f.angle << " degrees, Rotate " << turns * 90);
      const int page = static_cast<int>(i * 4 + turns);
      const Raster& r = pages[page];
      ASSERT_EQ(r.width, 300);
      ASSERT_EQ(r.height, 400);
      // The frame is where its corners say: shapes land where they are drawn.
      const Ink frame = InkOf(r, 255, 0, 0);
      double left = 1e9, right = -1e9, upper = 1e9, lower = -1e9;
      for (const auto& [x, y] : f.Corners()) {
        left = std::min(left, x), right = std::max(right, x);
        upper = std::min(upper, y), lower = std::max(lower, y);
      }
      EXPECT_NEAR(frame.left, left, 2);
      EXPECT_NEAR(frame.right, right, 2);
      EXPECT_NEAR(frame.top, upper, 2);
      EXPECT_NEAR(frame.bottom, lower, 2);

      const Ink ink = InkOf(r, 0, 0, 255);
      ASSERT_GT(ink.pixels.size(), 40u) << "the text is on the page";
      double along = 1e9, down = 1e9, worst = 0;
      std::pair<double, double> worstAt;
      for (const auto& [x, y] : ink.pixels) {
        const double a = f.Along(x, y), d = f.Down(x, y);
        along = std::min(along, a), down = std::min(down, d);
        const double outside = std::max({-a, a - f.length, -d, d - f.depth});
        if (outside > worst) worst = outside, worstAt = {x, y};
      }
      EXPECT_LE(worst, 1) << "ink outside the frame at " << worstAt.first << ", " << worstAt.second;
      // The given point is the top of the ascent, where the text starts:
      // the capitals reach up close to it.
      EXPECT_LE(along, 3);
      EXPECT_LE(down, 8);
      if (turns == 0) {
        upright = ink;
      } else {
        EXPECT_NEAR(ink.left, upright.left, 1);
        EXPECT_NEAR(ink.right, upright.right, 1);
        EXPECT_NEAR(ink.top, upright.top, 1);
        EXPECT_NEAR(ink.bottom, upright.bottom, 1);
      }
      if (f.angle == 0) {
        const auto w =
            std::find_if(words.begin(), words.end(), [&](const Word& w) { return w.page == page + 1; });
        ASSERT_NE(w, words.end()) << "pdftotext finds no word";
        EXPECT_EQ(w->text.substr(0, 3), "Top");
        EXPECT_NEAR(w->left, f.x, 2);
        EXPECT_NEAR(w->top, f.y, 3);
      }
    }
  }
}

}  // namespace
}  // namespace orvo::test

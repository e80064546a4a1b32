// Text output and text boxes as the content stream shows them: operator
// text, font selection, spacing in text-space units, runs of the two
// TrueType forms, decoration, line breaking and code pages.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "content/page_paint_box.h"
#include "content/text.h"
#include "content/text_box.h"
#include "content_fixture.h"
#include "platform/code_pages.h"
#include "resources/standard_fonts.h"
#include "resources/truetype_fonts.h"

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
  pbx = content::NewPaintBox({doc, stream, cos::DictNew(doc, true, 1), nullptr, 612, 792, 72, 0, 2, 10});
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

}  // namespace
}  // namespace orvo::test

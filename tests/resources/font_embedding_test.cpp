// What save-time completion takes from the marks: used characters, width
// ranges, composite widths, the ToUnicode CMap, subset tags.
#include "resources/font_embedding.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "document/document.h"
#include "resources/font.h"
#include "resources/font_fixture.h"
#include "resources/truetype_fonts.h"
#include "support/counting_alloc.h"

namespace orvo::test {
namespace {

// Each test gets a fresh document on a counting library. TearDown closes the document and then
// expects lib.Done() to give 0, so anything a test takes from lib must go back before then.
class EmbeddingTest : public ::testing::Test {
 protected:
  void SetUp() override { doc = doc::Create(lib); }
  void TearDown() override {
    doc::Close(doc);
    EXPECT_EQ(lib.Done(), 0);
  }
  TPDFFont* TrueType(const char* path) { return res::FontAt(doc, res::AppendTrueTypeFromFile(doc, path)); }
  // Replaces the font's ansi record with a new one whose firstUsed (255) sits above lastUsed (32),
  // an inverted range that stands for no byte used yet.
  TPDFFontAnsiEmbed* Ansi(TPDFFont* f) {
    f->trueType->ansi = AllocRecord<TPDFFontAnsiEmbed>(lib);
    f->trueType->ansi->firstUsed = 255;
    f->trueType->ansi->lastUsed = 32;
    return f->trueType->ansi;
  }
  // The font name ArialMT is fixed here, so the Registry and CMapName strings expected below carry
  // it.
  std::string CMap(const std::vector<res::ToUnicodeEntry>& entries) {
    ctx::String s = res::ToUnicodeCMap(lib, "ArialMT", entries.data(), entries.size());
    return std::string(s.data(), s.size());
  }
  CountingLib lib;
  TPDFDoc* doc = nullptr;
};

TEST_F(EmbeddingTest, SimpleWidthsCoverTheUsedRangeOnly) {
  TPDFFont* f = TrueType(kLiberationSerif);
  TPDFFontAnsiEmbed* e = Ansi(f);
  uint32_t first = 0, last = 0;
  auto widths = ctx::MakeVector<int32_t>(lib);
  // A font selected but never given a character: nothing to write.
  EXPECT_FALSE(res::SimpleWidths(f, e, &first, &last, &widths));
  // Only the ends of the range are marked. The range 32 through 200 is 169 widths: the two ends
  // come from the font's metrics and the 167 between stay 0.
  e->used[32] = e->used[200] = 1;
  ASSERT_TRUE(res::SimpleWidths(f, e, &first, &last, &widths));
  EXPECT_EQ(first, 32u);
  EXPECT_EQ(last, 200u);
  ASSERT_EQ(widths.size(), 169u);
  EXPECT_EQ(widths.front(), f->metrics.widths[32]);
  EXPECT_EQ(widths.back(), f->metrics.widths[200]);
  for (size_t i = 1; i + 1 < widths.size(); ++i) EXPECT_EQ(widths[i], 0);
  // Bytes go to the subsetter as their characters: 0x80 is the euro, 0xFF
  // is y with diaeresis.
  e->used[0x80] = e->used[0xFF] = 1;
  // Units come out in byte order, not code point order: 0x20AC comes before 200 because byte 0x80
  // comes before byte 200.
  auto units = res::UsedUnits(lib, e);
  EXPECT_EQ(std::vector<uint16_t>(units.begin(), units.end()),
            (std::vector<uint16_t>{32, 0x20AC, 200, 0xFF}));
}

TEST_F(EmbeddingTest, CompositeWidthsAndGlyphsFollowTheMarks) {
  TPDFFont* f = TrueType(kDejaVuSans);
  TPDFTrueTypeFont* t = f->trueType->font;
  TPDFGlyphEntry* omega = res::TTFFindGlyphEntry(t, 0x03C9);
  ASSERT_NE(omega, nullptr);
  omega->used = 1;
  f->trueType->unicode = AllocRecord<TPDFFontUnicodeEmbed>(lib);
  // Glyph 0 stays out of the set while missingUsed is 0, even with omega marked. Once glyph 0 is
  // in, CIDWidths lists it first, ahead of omega's glyph.
  res::GlyphSet set = res::CompositeGlyphs(lib, t, f->trueType->unicode);
  EXPECT_EQ(set[0], 0);
  f->trueType->unicode->missingUsed = 1;
  set = res::CompositeGlyphs(lib, t, f->trueType->unicode);
  EXPECT_EQ(set[0], 1);
  auto w = res::CIDWidths(lib, t, set);
  ASSERT_EQ(w.size(), 2u);
  EXPECT_EQ(w[0].glyph, 0);
  EXPECT_EQ(w[1].glyph, omega->glyph);
  EXPECT_EQ(w[1].width, omega->width);
}

TEST_F(EmbeddingTest, ToUnicodeBlocksCodespaceAndPairs) {
  // Counts occurrences that may overlap, since each search resumes one past the previous hit.
  auto count = [](const std::string& s, const std::string& what) {
    size_t n = 0;
    for (size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + 1)) ++n;
    return n;
  };
  std::vector<res::ToUnicodeEntry> entries;
  // There are 250 one-to-one entries, with glyph g mapped to 0x41 + g, so glyph 1 reads <0001>
  // <0042>. They split into blocks of 100, 100 and 50.
  for (uint16_t g = 1; g <= 250; ++g) entries.push_back({g, 1, {0x41u + g, 0, 0, 0}});
  std::string text = CMap(entries);
  EXPECT_EQ(count(text, "100 beginbfchar\n"), 2u);
  EXPECT_EQ(count(text, "50 beginbfchar\n"), 1u);
  EXPECT_NE(text.find("/Registry (ArialMT+0) /Ordering (T42UV)"), std::string::npos);
  EXPECT_NE(text.find("/CMapName /ArialMT+0 def \n"), std::string::npos);
  EXPECT_NE(text.find("1 begincodespacerange <0000> <ffff> endcodespacerange\n"), std::string::npos);
  EXPECT_NE(text.find("<0001> <0042>\n"), std::string::npos);
  EXPECT_EQ(text.substr(text.size() - 11), "pop end end");

  // Exactly 100 entries fill a single block. An empty list still writes one empty block and the
  // full codespace range.
  entries.resize(100);
  text = CMap(entries);
  EXPECT_EQ(count(text, "beginbfchar"), 1u);
  EXPECT_EQ(count(text, "100 beginbfchar"), 1u);
  text = CMap({});
  EXPECT_NE(text.find("0 beginbfchar\nendbfchar\n"), std::string::npos);
  EXPECT_NE(text.find("<0000> <ffff>"), std::string::npos);

  // A ligature and a character beyond the Basic Multilingual Plane.
  text = CMap({{7, 2, {'f', 'i', 0, 0}}, {9, 1, {0x1F600, 0, 0, 0}}});
  EXPECT_NE(text.find("<0007> <00660069>\n"), std::string::npos);
  EXPECT_NE(text.find("<0009> <d83dde00>\n"), std::string::npos);
}

TEST_F(EmbeddingTest, MarkedGlyphsGiveOneEntryEach) {
  TPDFFont* f = TrueType(kLiberationSerif);
  TPDFTrueTypeFont* t = f->trueType->font;
  // Space and no-break space share no glyph here, but hyphen and soft
  // hyphen may; mark codes and check each glyph appears once.
  for (uint16_t c : {0x41, 0x42, 0x2D, 0xAD, 0x20AC}) {
    TPDFGlyphEntry* e = res::TTFFindGlyphEntry(t, c);
    ASSERT_NE(e, nullptr) << c;
    e->used = 1;
  }
  auto entries = res::MarkedToUnicode(lib, t);
  std::set<uint16_t> glyphs;
  // insert fails on a repeated glyph, so any duplicate fails the check. The first entry must also
  // carry the smallest glyph.
  for (auto& e : entries) EXPECT_TRUE(glyphs.insert(e.glyph).second);
  EXPECT_EQ(entries.front().glyph, *glyphs.begin());
}

// FixedRandom fills every requested byte with g_fill, so the tags below are predictable.
uint8_t g_fill = 0;
void FixedRandom(TPDFLib*, void* buffer, size_t size) { std::memset(buffer, g_fill, size); }

TEST_F(EmbeddingTest, SubsetTagsAreUniqueInTheDocument) {
  char tag[7];
  const uint8_t bytes[] = {0, 25, 250, 26, 233, 1, 2, 3};  // 250 is skipped: it would bias the letters
  // Traced here, letters follow byte mod 26 over the kept bytes: 0, 25, 26, 233, 1 and 2 give A,
  // Z, A, Z (233 mod 26 is 25), B and C. Six letters are reached before byte 3 is read.
  res::TagFromBytes(bytes, sizeof bytes, tag);
  EXPECT_STREQ(tag, "AZAZBC");
  TPDFFont* a = TrueType(kLiberationSerif);
  TPDFFont* b = TrueType(kDejaVuSans);
  // With every random byte 7, each freshly drawn tag is HHHHHH. The four tags (ansi and unicode
  // for both fonts) must still differ, with HHHHHH and HHHHHI each among them once.
  g_fill = 7;
  std::set<std::string> tags;
  for (TPDFFont* f : {a, b}) {
    Ansi(f);
    res::NewSubsetTag(doc, FixedRandom, f->trueType->ansi->tag);
    tags.insert(f->trueType->ansi->tag);
    f->trueType->unicode = AllocRecord<TPDFFontUnicodeEmbed>(lib);
    res::NewSubsetTag(doc, FixedRandom, f->trueType->unicode->tag);
    tags.insert(f->trueType->unicode->tag);
  }
  EXPECT_EQ(tags.size(), 4u);
  EXPECT_EQ(tags.count("HHHHHH"), 1u);
  EXPECT_EQ(tags.count("HHHHHI"), 1u);
}

}  // namespace
}  // namespace orvo::test

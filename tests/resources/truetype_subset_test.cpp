// Subset programs checked by fontTools against their sources: tables,
// checksums, loca against glyf, components, the character map and the
// outlines and advances of every kept glyph.
#include "resources/truetype_subset.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "core/stream.h"
#include "core/text_forms.h"
#include "resources/font.h"
#include "resources/font_fixture.h"
#include "support/counting_alloc.h"

namespace orvo::test {
namespace {

using res::GlyphSet;

// Fixture that loads fonts through a counting library, keeps each loaded font in fonts_ and writes
// subsets of either form out as plain byte vectors.
class SubsetTest : public ::testing::Test {
 protected:
  // Every loaded font is freed before lib.Done() is checked, so fonts the test still holds cannot
  // spoil the expected zero.
  void TearDown() override {
    for (auto* f : fonts_) res::TTFFree(lib, f);
    EXPECT_EQ(lib.Done(), 0);
  }
  // On failure the error code is printed in hex. Only non-null fonts go into fonts_, so TearDown
  // never frees a null pointer.
  TPDFTrueTypeFont* Load(const char* path) {
    TPDFErrorCode code = 0;
    TPDFTrueTypeFont* f = LoadFontBytes(lib, ReadFileBytes(path), &code);
    EXPECT_NE(f, nullptr) << std::hex << code;
    if (f != nullptr) fonts_.push_back(f);
    return f;
  }
  // Runs the fontTools checker; returns its output, empty on success.
  std::string Check(const std::vector<uint8_t>& program, const char* source, const char* form,
                    const std::string& used) {
    // The subset and the used list go to files in a scratch directory. The script gets the subset,
    // the source font, the form name and the list path. A nonzero status returns the script's
    // output, so a failing comparison against "" prints it.
    const std::string dir = MakeScratchDir("subset");
    WriteFileBytes(dir + "/subset.ttf", program);
    WriteFileBytes(dir + "/used.txt", used);
    CommandResult r = RunPython(FontScriptDir() + "/check_subset.py " + dir + "/subset.ttf " + source + " " +
                                form + " " + dir + "/used.txt");
    return r.status == 0 ? std::string() : r.output;
  }
  std::vector<uint8_t> Simple(TPDFTrueTypeFont* f, const std::vector<uint16_t>& units) {
    // The stream is held by a StreamPtr only long enough to copy its bytes out.
    core::StreamPtr s(res::TTFWriteSimpleSubset(lib, f, units.data(), static_cast<uint32_t>(units.size())));
    return StreamBytes(s.get());
  }
  std::vector<uint8_t> Cid(TPDFTrueTypeFont* f, const GlyphSet& set) {
    // The set is indexed by glyph id, and a nonzero byte marks a glyph to keep.
    core::StreamPtr s(res::TTFWriteCIDSubset(lib, f, set));
    return StreamBytes(s.get());
  }

  CountingLib lib;
  std::vector<TPDFTrueTypeFont*> fonts_;
};

// Each unit becomes four lowercase hex digits and a line feed. For example, {65, 0x20AC} gives
// "0041\n20ac\n", the used-list form the checker reads for the simple form.
std::string HexLines(const std::vector<uint16_t>& units) {
  std::string out;
  char buf[16];
  for (uint16_t u : units) {
    std::snprintf(buf, sizeof buf, "%04x\n", u);
    out += buf;
  }
  return out;
}

// Every WinAnsi character, 0x80..0x9F and 0xFF included, in code order.
std::vector<uint16_t> AllWinAnsi() {
  std::vector<uint16_t> units;
  for (uint32_t c = 32; c < 256; ++c) {
    const uint16_t u = res::WinAnsiByteToUnicode(static_cast<uint8_t>(c));
    // Bytes that give 0 are skipped. So are bytes in 0x80..0x9F whose value comes back unchanged
    // as the unit.
    if (u != 0 && !(c >= 0x80 && c <= 0x9F && u == c)) units.push_back(u);
  }
  return units;
}

TEST_F(SubsetTest, SimpleSubsetsPassFontToolsOverLatinFonts) {
  const std::vector<std::vector<uint16_t>> texts = {
      {65, 66},
      {32},
      {32, 0x2026, 0x201C, 0x201D, 0x20AC},  // space, ellipsis, quotes, euro
      AllWinAnsi(),
  };
  for (const char* path : {kDejaVuSans, kLiberationSerif}) {
    TPDFTrueTypeFont* f = Load(path);
    ASSERT_NE(f, nullptr);
    for (const auto& units : texts) {
      std::vector<uint16_t> checked = units;
      if (units.size() == 1) checked.clear();  // the space alone: only the tables are checked
      EXPECT_EQ(Check(Simple(f, units), path, "simple", HexLines(checked)), "")
          << path << " " << units.size();
    }
  }
}

TEST_F(SubsetTest, SimpleSubsetOfTwoLettersHasTheExpectedLayout) {
  TPDFTrueTypeFont* f = Load(kLiberationSerif);
  ASSERT_NE(f, nullptr);
  const std::vector<uint8_t> p = Simple(f, {65, 66});
  const TableSpan maxp = FindTableIn(p, "maxp");
  // numGlyphs sits at offset 4 of maxp and gives five glyphs: ids 0 and 1, then space, A and B at
  // 2, 3 and 4, as the format 0 bytes below show.
  EXPECT_EQ(BE16(p, maxp.offset + 4), 5);
  const TableSpan cmap = FindTableIn(p, "cmap");
  // The cmap header (4 bytes) and two 8-byte encoding records give 20. The format 0 header
  // (format, length, language) adds 6 more before its 256 glyph bytes.
  const uint32_t f0 = cmap.offset + 20 + 6;  // format 0 glyph bytes
  EXPECT_EQ(p[f0 + 65], 3);
  EXPECT_EQ(p[f0 + 66], 4);
  EXPECT_EQ(p[f0 + 32], 2);
  // 282 = 20 + 262, so the format 4 subtable follows the 262-byte format 0 subtable directly.
  const uint32_t f4 = cmap.offset + 282;
  EXPECT_EQ(BE16(p, f4 + 6), 6);  // segCountX2
  // Three segments give searchRange 2*2 = 4, entrySelector 1 and rangeShift 6 - 4 = 2.
  EXPECT_EQ(BE16(p, f4 + 8), 4);
  EXPECT_EQ(BE16(p, f4 + 10), 1);
  EXPECT_EQ(BE16(p, f4 + 12), 2);
  // Three end codes take 6 bytes and reservedPad takes 2, so start codes begin 8 bytes after the
  // end codes. Three start codes put the deltas 6 bytes further on.
  const uint32_t ends = f4 + 14, starts = ends + 8, deltas = starts + 6;
  EXPECT_EQ(BE16(p, ends), 32);
  EXPECT_EQ(BE16(p, ends + 2), 66);
  EXPECT_EQ(BE16(p, ends + 4), 0xFFFF);
  EXPECT_EQ(BE16(p, starts + 2), 65);
  // The deltas map codes to ids: 32 - 30 = 2 for space, 65 - 62 = 3 and 66 - 62 = 4. For the
  // closing segment, 0xFFFF + 1 wraps to 0.
  EXPECT_EQ(static_cast<int16_t>(BE16(p, deltas)), -30);
  EXPECT_EQ(static_cast<int16_t>(BE16(p, deltas + 2)), -62);
  EXPECT_EQ(BE16(p, deltas + 4), 1);
  const TableSpan loca = FindTableIn(p, "loca");
  // Six short offsets (numGlyphs + 1) of two bytes each make 12. The first four being zero means
  // glyphs 0, 1 and 2 take no glyf bytes.
  EXPECT_EQ(loca.length, 12u);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(BE16(p, loca.offset + 2 * i), 0);
  // The same input gives the same program: the parsed font is not changed.
  EXPECT_EQ(Simple(f, {65, 66}), p);
}

TEST_F(SubsetTest, ManyLargeGlyphsGetLongOffsetsAndFormatZeroStaysWithinAByte) {
  // Units beyond WinAnsi reach the simple form only through this call, but
  // they make glyf outgrow short offsets and ids outgrow a byte.
  TPDFTrueTypeFont* f = Load(kDroidFallback);
  ASSERT_NE(f, nullptr);
  std::vector<uint16_t> units = {32};
  // The space plus 2999 CJK units that the font maps to a nonzero glyph make 3000 units.
  for (uint16_t u = 0x4E00; units.size() < 3000; ++u)
    if (res::TTFCodeToGlyph(f, u) != 0) units.push_back(u);
  const std::vector<uint8_t> p = Simple(f, units);
  // indexToLocFormat sits at offset 50 of head; the value 1 selects long loca offsets.
  EXPECT_EQ(BE16(p, FindTableIn(p, "head").offset + 50), 1);
  // The space is erased, so the checked list holds only the CJK units.
  units.erase(units.begin());
  EXPECT_EQ(Check(p, kDroidFallback, "simple", HexLines(units)), "");
}

struct CompositeCase {
  const char* name;
  const char* path;
  uint32_t glyphs;  // every n-th mapped character is used
};

// Lets gtest print a case by its name.
void PrintTo(const CompositeCase& c, std::ostream* os) { *os << c.name; }

// One case per font: fontTools' reading of each is most of the work.
class CompositeSubset : public SubsetTest, public ::testing::WithParamInterface<CompositeCase> {};

TEST_P(CompositeSubset, PassesFontToolsWithIdsKept) {
  const CompositeCase& c = GetParam();
  TPDFTrueTypeFont* f = Load(c.path);
  ASSERT_NE(f, nullptr);
  // One byte per glyph id of the font; a nonzero byte marks a glyph for the CID subset.
  GlyphSet set = ctx::MakeVector<uint8_t>(lib, f->numGlyphs);
  std::string used;
  uint32_t n = 0;
  // Steps through the mapped-character entries with the case's stride and stops once 3000 glyphs
  // are marked.
  for (uint32_t i = 0; i < f->glyphCount && n < 3000; i += c.glyphs) {
    const TPDFGlyphEntry& e = f->glyphs[i];
    // Unmapped entries and glyphs already marked are skipped. Each id therefore appears once in
    // the used list, even when several codes share it.
    if (e.glyph == 0 || set[e.glyph]) continue;
    set[e.glyph] = 1;
    ++n;
    char line[32];
    // Each line holds the glyph id, then the code. For example, id 3 for code 0x41 gives "3
    // u+0041".
    std::snprintf(line, sizeof line, "%u u+%04x\n", e.glyph, e.code);
    used += line;
  }
  EXPECT_EQ(Check(Cid(f, set), c.path, "cid", used), "") << c.path;
}

// Liberation Serif has short offsets: all its mapped glyphs together pass
// 65535 bytes, which the rebuilt offsets must still express.
INSTANTIATE_TEST_SUITE_P(Fonts, CompositeSubset,
                         ::testing::Values(CompositeCase{"dejavu_sans", kDejaVuSans, 7},
                                           CompositeCase{"liberation_serif", kLiberationSerif, 1},
                                           CompositeCase{"droid_fallback", kDroidFallback, 9}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SubsetTest, UsedAccentedLetterKeepsItsComponents) {
  TPDFTrueTypeFont* f = Load(kLiberationSerif);
  ASSERT_NE(f, nullptr);
  // Aacute is a composite in this font; its components must come along
  // and be renumbered in the simple form.
  const uint16_t aacute = res::TTFCodeToGlyph(f, 0xC1);
  // The first 16-bit value of a glyph is its contour count; 0xFFFF reads as -1, the mark of a
  // composite.
  ASSERT_EQ(res::ReadU16(res::TTFGlyphData(f, aacute)), 0xFFFF);
  EXPECT_EQ(Check(Simple(f, {0xC1}), kLiberationSerif, "simple", "00c1\n"), "");
  GlyphSet set = ctx::MakeVector<uint8_t>(lib, f->numGlyphs);
  set[aacute] = 1;
  // Ids are kept in the CID form, so the used list names the font's own id for Aacute.
  EXPECT_EQ(Check(Cid(f, set), kLiberationSerif, "cid", std::to_string(aacute) + " u+00c1\n"), "");
}

TEST_F(SubsetTest, FontWithoutHintingTablesGivesNineAndSevenTables) {
  const std::string dir = MakeScratchDir("nohint");
  const std::string bare = dir + "/bare.ttf";
  // fontTools writes a copy of the font with the three hinting tables deleted; the test stops if
  // that fails.
  ASSERT_EQ(RunPython("-c \"from fontTools.ttLib import TTFont; f=TTFont('" + std::string(kLiberationSerif) +
                      "'); [f.__delitem__(t) for t in ('cvt ','fpgm','prep')]; f.save('" + bare + "')\"")
                .status,
            0);
  TPDFTrueTypeFont* f = Load(bare.c_str());
  ASSERT_NE(f, nullptr);
  const std::vector<uint8_t> simple = Simple(f, {72, 105});
  // The offset-table fields from byte 4 are numTables 9, searchRange 8*16 = 128, entrySelector 3
  // and rangeShift 9*16 - 128 = 16.
  EXPECT_EQ(BE16(simple, 4), 9);
  EXPECT_EQ(BE16(simple, 6), 128);
  EXPECT_EQ(BE16(simple, 8), 3);
  EXPECT_EQ(BE16(simple, 10), 16);
  GlyphSet set = res::MarkedGlyphs(lib, f);
  const std::vector<uint8_t> cid = Cid(f, set);
  // Seven tables give searchRange 4*16 = 64, entrySelector 2 and rangeShift 7*16 - 64 = 48.
  EXPECT_EQ(BE16(cid, 4), 7);
  EXPECT_EQ(BE16(cid, 6), 64);
  EXPECT_EQ(BE16(cid, 8), 2);
  EXPECT_EQ(BE16(cid, 10), 48);
  EXPECT_EQ(Check(simple, bare.c_str(), "simple", "0048\n0069\n"), "");
}

TEST(SubsetMemory, SubsetsSurviveEveryAllocationFailure) {
  const std::vector<uint8_t> bytes = ReadFileBytes(kLiberationSerif);
  // The whole load-and-subset round is handed to SweepAllocationFailures; its result must be above
  // 20.
  EXPECT_GT(SweepAllocationFailures([&](TPDFLib* lib) {
              core::StreamPtr in(
                  core::StreamMemReadOnlyNew(lib, bytes.data(), static_cast<uint32_t>(bytes.size())));
              // Owned and StreamPtr release the font and the streams whichever allocation throws.
              Owned<TPDFTrueTypeFont> f(lib, res::TTFLoadFromStream(lib, in.get()), res::TTFFree);
              // The units are a space, a plain letter, the composite Aacute, and the euro sign,
              // which lies outside Latin-1.
              const uint16_t units[] = {32, 65, 0xC1, 0x20AC};
              core::StreamPtr simple(res::TTFWriteSimpleSubset(lib, f.get(), units, 4));
              // Sets the used flag of glyph entry 40 before MarkedGlyphs builds the set for the
              // CID subset.
              f->glyphs[40].used = 1;
              core::StreamPtr cid(res::TTFWriteCIDSubset(lib, f.get(), res::MarkedGlyphs(lib, f.get())));
            }),
            20);
}

}  // namespace
}  // namespace orvo::test

// The reader against fontTools' reading of the same fonts, and a table of
// malformed fonts made by mutating a real one.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <sstream>

#include "resources/font.h"
#include "resources/font_fixture.h"
#include "resources/truetype_font.h"
#include "support/counting_alloc.h"

namespace orvo::test {
namespace {

// code -> (glyph id, advance in font units) of the font's (3,1) map, and
// its glyph count, as fontTools reads them.
struct ToolView {
  // Code -> (glyph id, advance), filled from the script's output lines.
  std::map<uint32_t, std::pair<uint32_t, uint32_t>> map;
  uint32_t numGlyphs = 0;
  // The script floor-divides the angle, so -12.5 is read as -13.
  int32_t italicAngle = 0;
};

// Writes a fontTools script and runs it. The first line printed is the glyph count and the angle;
// then each (3,1) cmap entry is printed as code, glyph id and advance, sorted by code.
ToolView ReadWithFontTools(const char* path) {
  const std::string script =
      "from fontTools.ttLib import TTFont\n"
      "f = TTFont('" +
      std::string(path) +
      "')\n"
      "print(f['maxp'].numGlyphs, int(f['post'].italicAngle // 1))\n"
      "for c, n in sorted(f['cmap'].getcmap(3, 1).cmap.items()):\n"
      "    print(c, f.getGlyphID(n), f['hmtx'][n][0])\n";
  const std::string dir = MakeScratchDir("reader");
  WriteFileBytes(dir + "/view.py", script);
  CommandResult r = RunPython(dir + "/view.py");
  EXPECT_EQ(r.status, 0) << r.output;
  ToolView v;
  std::istringstream in(r.output);
  in >> v.numGlyphs >> v.italicAngle;
  uint32_t c, g, a;
  while (in >> c >> g >> a) v.map[c] = {g, a};
  return v;
}

TEST(TrueTypeReader, GlyphTableAndWidthsAgreeWithFontTools) {
  for (const char* path : {kDejaVuSans, kLiberationSerif, kDroidFallback}) {
    CountingLib lib;
    TPDFErrorCode code = 0;
    Owned<TPDFTrueTypeFont> f(lib, LoadFontBytes(lib, ReadFileBytes(path), &code), res::TTFFree);
    ASSERT_NE(f.get(), nullptr) << path << std::hex << code;
    const ToolView v = ReadWithFontTools(path);
    EXPECT_EQ(f->numGlyphs, v.numGlyphs);
    uint32_t mapped = 0;
    for (uint32_t i = 0; i < f->glyphCount; ++i) {
      const TPDFGlyphEntry& e = f->glyphs[i];
      if (i > 0) {
        // The reader's glyph table must be strictly increasing by code.
        ASSERT_LT(f->glyphs[i - 1].code, e.code);
      }
      // Entries with glyph 0 are unmapped and have no counterpart to check against.
      if (e.glyph == 0) continue;
      ++mapped;
      auto it = v.map.find(e.code);
      ASSERT_NE(it, v.map.end()) << path << " code " << e.code;
      EXPECT_EQ(e.glyph, it->second.first) << path << " code " << e.code;
      EXPECT_EQ(res::TTFAdvance(f.get(), e.glyph), it->second.second);
      // The stored width is the advance in font units, scaled to 1000 units per em.
      EXPECT_EQ(e.width, res::TTFScale(f.get(), it->second.second));
    }
    uint32_t expected = 0;
    // Only codes below 0xFFFF with a real glyph are counted, matching what the reader's table can
    // hold.
    for (auto& [c, gv] : v.map) expected += (c < 0xFFFF && gv.first != 0);
    EXPECT_EQ(mapped, expected) << path;

    TPDFFontMetrics m{};
    res::TTFFillFontMetrics(&m, f.get());
    EXPECT_EQ(m.italicAngle, v.italicAngle);
    // Byte 0 is expected to have a width of 0.
    EXPECT_EQ(m.widths[0], 0);
    // Bytes are measured as the characters they stand for in WinAnsi.
    auto width = [&](uint32_t u) {
      auto it = v.map.find(u);
      return it == v.map.end() ? 0 : res::TTFScale(f.get(), it->second.second);
    };
    EXPECT_EQ(m.widths[32], width(32)) << path;
    // Bytes 0x80 to 0x9F are measured by the WinAnsi character they stand for, not by their own
    // code point.
    EXPECT_EQ(m.widths[0x80], width(0x20AC)) << path;
    EXPECT_EQ(m.widths[0x93], width(0x201C)) << path;
    EXPECT_EQ(m.widths[0x85], width(0x2026)) << path;
    EXPECT_EQ(m.widths[0xFF], width(0xFF)) << path;
    if (path != kDroidFallback) {
      EXPECT_GT(m.widths[0x80], 0) << path;
    }
    res::TTFFree(lib, f.release());
    EXPECT_EQ(lib.Done(), 0);
  }
}

TEST(TrueTypeReader, ScalingTruncatesTowardZero) {
  TPDFTrueTypeFont f{};
  f.unitsPerEm = 2048;
  // 1139 * 1000 / 2048 is about 556.15, which gives 556.
  EXPECT_EQ(res::TTFScale(&f, 1139), 556);
  EXPECT_EQ(res::TTFScale(&f, 2048), 1000);
  EXPECT_EQ(res::TTFScale(&f, 1), 0);
  // Truncation gives -556 here, where rounding down would give -557.
  EXPECT_EQ(res::TTFScale(&f, -1139), -556);
  f.unitsPerEm = 1000;
  EXPECT_EQ(res::TTFScale(&f, 777), 777);
}

// Offset of the first composite glyph's first component id, through the
// file's own loca and glyf.
uint32_t FirstComponentOffset(const std::vector<uint8_t>& font, uint32_t* glyph) {
  const TableSpan head = FindTableIn(font, "head"), loca = FindTableIn(font, "loca"),
                  glyf = FindTableIn(font, "glyf"), maxp = FindTableIn(font, "maxp");
  // indexToLocFormat at byte 50 of head: 1 means 32-bit loca entries, 0 means 16-bit entries that
  // hold half the offset.
  const bool longOffsets = BE16(font, head.offset + 50) == 1;
  const uint32_t n = BE16(font, maxp.offset + 4);
  for (uint32_t g = 0; g < n; ++g) {
    const uint32_t at = longOffsets ? BE32(font, loca.offset + 4 * g) : 2u * BE16(font, loca.offset + 2 * g);
    const uint32_t next =
        longOffsets ? BE32(font, loca.offset + 4 * g + 4) : 2u * BE16(font, loca.offset + 2 * g + 2);
    // A glyph of at least 10 bytes whose contour count is 0xFFFF (-1) is a composite glyph.
    if (next - at >= 10 && BE16(font, glyf.offset + at) == 0xFFFF) {
      *glyph = g;
      // Past the 10-byte glyph header and the 2-byte component flags lies the first component's
      // glyph index.
      return glyf.offset + at + 12;
    }
  }
  // 0 means the font has no composite glyph.
  return 0;
}

// A collection holding the font once; table offsets move with the header.
std::vector<uint8_t> AsCollection(const std::vector<uint8_t>& font) {
  // A 16-byte collection header placed before the font: tag, version, one font, and that font's
  // offset of 16.
  std::vector<uint8_t> c(16 + font.size(), 0);
  std::copy(font.begin(), font.end(), c.begin() + 16);
  PutBE32(c, 0, 0x74746366);
  PutBE32(c, 4, 0x00010000);
  PutBE32(c, 8, 1);
  PutBE32(c, 12, 16);
  const uint32_t n = BE16(c, 16 + 4);
  // Table records start 12 bytes into the font and are 16 bytes each; the offset field 8 bytes
  // into each record moves by the 16 bytes of the header.
  for (uint32_t i = 0; i < n; ++i) PutBE32(c, 16 + 12 + 16 * i + 8, BE32(c, 16 + 12 + 16 * i + 8) + 16);
  return c;
}

TEST(TrueTypeReader, MalformedFontsAreRefused) {
  const std::vector<uint8_t> good = ReadFileBytes(kLiberationSerif);
  using Mutation = std::function<void(std::vector<uint8_t>&)>;
  struct Case {
    const char* name;
    Mutation mutate;
    uint32_t faceIndex;
  };
  auto table = [&](const char* tag) { return FindTableIn(good, tag); };
  const Case cases[] = {
      {"truncated in the directory", [](auto& f) { f.resize(40); }, 0},
      {"truncated tables", [](auto& f) { f.resize(f.size() / 2); }, 0},
      {"table offset past the end", [&](auto& f) { PutBE32(f, table("hmtx").dirEntry + 8, 0x7FFFFFF0); }, 0},
      {"table length past the end", [&](auto& f) { PutBE32(f, table("glyf").dirEntry + 12, 0x7FFFFFF0); }, 0},
      {"missing glyf", [&](auto& f) { std::memcpy(&f[table("glyf").dirEntry], "xxxx", 4); }, 0},
      {"CFF outlines", [](auto& f) { std::memcpy(&f[0], "OTTO", 4); }, 0},
      {"short maxp", [&](auto& f) { PutBE32(f, table("maxp").dirEntry + 12, 6); }, 0},
      {"numberOfHMetrics 0", [&](auto& f) { PutBE16(f, table("hhea").offset + 34, 0); }, 0},
      {"hmtx shorter than its metrics", [&](auto& f) { PutBE32(f, table("hmtx").dirEntry + 12, 8); }, 0},
      {"unitsPerEm 0", [&](auto& f) { PutBE16(f, table("head").offset + 18, 0); }, 0},
      {"unitsPerEm 15", [&](auto& f) { PutBE16(f, table("head").offset + 18, 15); }, 0},
      {"unitsPerEm 16385", [&](auto& f) { PutBE16(f, table("head").offset + 18, 16385); }, 0},
      {"numGlyphs 0", [&](auto& f) { PutBE16(f, table("maxp").offset + 4, 0); }, 0},
      {"loca format 7", [&](auto& f) { PutBE16(f, table("head").offset + 50, 7); }, 0},
      {"loca going backwards", [&](auto& f) { PutBE16(f, table("loca").offset + 2 * 5, 0xFFF0); }, 0},
      {"loca past glyf",
       [&](auto& f) {
         const uint32_t n = BE16(f, table("maxp").offset + 4);
         PutBE16(f, table("loca").offset + 2 * n, 0xFFFF);
       },
       0},
      {"no format 4 map",
       [&](auto& f) {
         const uint32_t cmap = table("cmap").offset;
         for (uint32_t i = 0; i < BE16(f, cmap + 2); ++i) {
           const uint32_t sub = cmap + BE32(f, cmap + 4 + 8 * i + 4);
           if (BE16(f, sub) == 4) PutBE16(f, sub, 12);
         }
       },
       0},
      {"map records past the table", [&](auto& f) { PutBE16(f, table("cmap").offset + 2, 0x4000); }, 0},
      {"odd segCountX2",
       [&](auto& f) {
         const uint32_t cmap = table("cmap").offset;
         for (uint32_t i = 0; i < BE16(f, cmap + 2); ++i) {
           const uint32_t sub = cmap + BE32(f, cmap + 4 + 8 * i + 4);
           if (BE16(f, sub) == 4) PutBE16(f, sub + 6, BE16(f, sub + 6) + 1);
         }
       },
       0},
      {"cyclic composite",
       [&](auto& f) {
         uint32_t g = 0;
         const uint32_t at = FirstComponentOffset(f, &g);
         PutBE16(f, at, g);
       },
       0},
      {"component outside the font",
       [&](auto& f) {
         uint32_t g = 0;
         PutBE16(f, FirstComponentOffset(f, &g), 0xFFF0);
       },
       0},
      {"collection index past the end", [](auto& f) { f = AsCollection(f); }, 1},
      {"index into a single font", [](auto&) {}, 1},
  };
  // One counting library serves every case, so the Done check at the end covers leaks from all the
  // refusals.
  CountingLib lib;
  for (const Case& c : cases) {
    std::vector<uint8_t> bytes = good;
    c.mutate(bytes);
    TPDFErrorCode code = 0;
    TPDFTrueTypeFont* f = LoadFontBytes(lib, bytes, &code, c.faceIndex);
    EXPECT_EQ(f, nullptr) << c.name;
    res::TTFFree(lib, f);
    // Every mutation must be reported as the same error code, not only as a null font.
    EXPECT_EQ(code, err::kInvalidFontFormat) << c.name;
  }
  // The collection itself is read through its face 0.
  TPDFErrorCode code = 0;
  // Face 0 of the one-font collection loads, so face index 1 failing above is an index error and
  // not a failure to read the collection.
  TPDFTrueTypeFont* f = LoadFontBytes(lib, AsCollection(good), &code, 0);
  EXPECT_NE(f, nullptr) << std::hex << code;
  res::TTFFree(lib, f);
  EXPECT_EQ(lib.Done(), 0);
}

TEST(TrueTypeReader, EveryTruncationLoadsOrFailsCleanly) {
  const std::vector<uint8_t> good = ReadFileBytes(kLiberationSerif);
  CountingLib lib;
  uint32_t loaded = 0;
  // Cuts 997 bytes apart across the whole file, starting from an empty input.
  for (size_t size = 0; size < good.size(); size += 997) {
    std::vector<uint8_t> cut(good.begin(), good.begin() + size);
    TPDFErrorCode code = 0;
    TPDFTrueTypeFont* f = LoadFontBytes(lib, cut, &code);
    if (f != nullptr)
      ++loaded;
    else
      EXPECT_EQ(code, err::kInvalidFontFormat) << size;
    res::TTFFree(lib, f);
  }
  EXPECT_EQ(loaded, 0u);  // the glyf table ends the file's data the reader needs
  EXPECT_EQ(lib.Done(), 0);
}

TEST(TrueTypeReader, LookupOutsideTheGlyphArrayGivesGlyphZero) {
  CountingLib lib;
  TPDFErrorCode code = 0;
  Owned<TPDFTrueTypeFont> f(lib, LoadFontBytes(lib, ReadFileBytes(kDejaVuSans), &code), res::TTFFree);
  ASSERT_NE(f.get(), nullptr);
  // Point a segment with a range offset far past glyphIdArray.
  res::TTFCmap4& c = f->cmap;
  uint32_t s = 0;
  while (s < c.segCountX2 / 2u && c.idRangeOffset[s] == 0) ++s;
  if (s == c.segCountX2 / 2u) s = 0;
  // A range offset this large points far past glyphIdArray; the lookup must give glyph 0 rather
  // than read beyond it.
  c.idRangeOffset[s] = 0xFFFE;
  EXPECT_EQ(res::TTFCmapSegmentLookup(f.get(), c.startCount[s], s), 0);
  EXPECT_EQ(res::TTFCodeToGlyph(f.get(), 0xE000), 0);  // unmapped code: glyph 0
}

}  // namespace
}  // namespace orvo::test

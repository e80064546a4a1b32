// The parsed TrueType font: the raw tables the subsetter copies, the
// format 4 character map in host order, the glyph data and the glyph table
// of character code, glyph id and width.
//
// The reader trusts nothing in the file: every offset, length and count is
// checked against the data it holds, and a font it cannot read safely is
// refused with 0x10024.
#pragma once

#include <cstdint>

#include "orvopdf/types.h"
#include "platform/sfnt.h"

namespace orvo::res {

using TTFTableRecord = platform::SfntTableRecord;
using platform::ReadS16;
using platform::ReadU16;
using platform::ReadU32;
using platform::Tag;
using platform::WriteU16;
using platform::WriteU32;

// A table as it is in the file (big-endian), owned.
struct TTFRawTable {
  uint8_t* data;
  uint32_t length;
};

// The selected format 4 subtable, converted to host order.
struct TTFCmap4 {
  uint16_t version;
  uint16_t numRecords;
  uint16_t platform;
  uint16_t encoding;
  uint16_t format;
  uint16_t length;
  uint16_t language;
  uint16_t segCountX2;
  uint16_t searchRange;
  uint16_t entrySelector;
  uint16_t rangeShift;
  uint16_t* endCount;  // segCount each
  uint16_t* startCount;
  uint16_t* idDelta;
  uint16_t* idRangeOffset;
  uint16_t* glyphIdArray;
  uint32_t glyphIdCount;
};

}  // namespace orvo::res

// One code of the character map: the code (Unicode for a (3,1) map), its
// glyph and the glyph's advance in 1/1000 em. `used` is set by text output
// for glyph-addressed text.
struct TPDFGlyphEntry {
  uint16_t code;
  uint16_t glyph;
  int32_t width;
  uint8_t used;
};

struct TPDFTrueTypeFont {
  uint8_t source;  // 0 read from a stream or file, 1 from an installed face
  uint16_t numTables;
  uint16_t numGlyphs;
  int16_t indexToLocFormat;
  int16_t unitsPerEm;
  uint16_t numberOfHMetrics;
  uint32_t locaLength;
  uint32_t hmtxLength;
  uint32_t fpgmLength;
  uint32_t glyphCount;  // entries of the glyph table
  orvo::res::TTFTableRecord* directory;
  orvo::res::TTFCmap4 cmap;
  orvo::res::TTFRawTable hmtx, head, hhea, maxp, prep, fpgm, post, cvt, name, loca, cmapTable, glyf;
  // numGlyphs + 1 byte offsets into glyf, non-decreasing, the last one at
  // most glyf's length: glyph g is glyf[glyphOffsets[g] .. glyphOffsets[g + 1]).
  uint32_t* glyphOffsets;
  TPDFGlyphEntry* glyphs;  // ascending code, one entry per code
  uint8_t hasFpgm;
  uint8_t hasCvt;
  uint8_t hasPrep;
};

namespace orvo::res {

// Reads the font that starts at the stream's current position; for a
// collection, face `faceIndex` (0 for a single font; an index past the
// collection's end is refused). Raises 0x10024 for a font it cannot use.
TPDFTrueTypeFont* TTFLoadFromStream(TPDFLib* lib, TULStream* stream, uint32_t faceIndex = 0);
void TTFFree(TPDFLib* lib, TPDFTrueTypeFont* font) noexcept;

// The PostScript name record (platform 3, `encoding`, US English, name id
// 6): a pointer into the table and its length in bytes, or null and 0.
const uint8_t* TTFFindPostScriptName(const TTFRawTable& name, uint16_t encoding, uint32_t* length);

// Glyph of `code` inside segment `segment`; 0 outside it, for an index
// outside glyphIdArray, or for a glyph id the font does not have.
uint16_t TTFCmapSegmentLookup(const TPDFTrueTypeFont* font, uint32_t code, uint32_t segment);
// Glyph of a code through the glyph table; 0 when the map has none.
uint16_t TTFCodeToGlyph(const TPDFTrueTypeFont* font, uint32_t code);
// The entry of a code, or null.
TPDFGlyphEntry* TTFFindGlyphEntry(const TPDFTrueTypeFont* font, uint32_t code);
// Smallest code mapped to the glyph; 0 when none.
uint16_t TTFGlyphToCode(const TPDFTrueTypeFont* font, uint16_t glyph);

// Advance (unsigned) and left side bearing of a glyph in font units.
uint16_t TTFAdvance(const TPDFTrueTypeFont* font, uint32_t glyph);
int16_t TTFLeftSideBearing(const TPDFTrueTypeFont* font, uint32_t glyph);
// A value in font units in thousandths of an em, truncated toward zero.
int32_t TTFScale(const TPDFTrueTypeFont* font, int32_t value);

inline uint32_t TTFGlyphLength(const TPDFTrueTypeFont* font, uint32_t glyph) {
  return font->glyphOffsets[glyph + 1] - font->glyphOffsets[glyph];
}
inline const uint8_t* TTFGlyphData(const TPDFTrueTypeFont* font, uint32_t glyph) {
  return font->glyf.data + font->glyphOffsets[glyph];
}
inline bool TTFIsComposite(const TPDFTrueTypeFont* font, uint32_t glyph) {
  return platform::SfntIsComposite(TTFGlyphData(font, glyph), TTFGlyphLength(font, glyph));
}

}  // namespace orvo::res

struct TPDFFontMetrics;

namespace orvo::res {

// Descriptor values and the 256 single-byte widths of a font record. Each
// byte is taken through the WinAnsi code page to its Unicode character and
// measured through the character map; bytes the map does not reach get 0.
void TTFFillFontMetrics(TPDFFontMetrics* metrics, const TPDFTrueTypeFont* font);

}  // namespace orvo::res

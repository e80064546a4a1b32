// The 14 standard fonts: a ready Font dictionary and built-in widths.
#pragma once

#include <cstdint>

#include "resources/font.h"

namespace orvo::res {

struct StandardFontInfo {
  const char* baseFont;
  int16_t ascent;
  int16_t descent;
};

// Ids 0..13; raises 0x00007 for others.
const StandardFontInfo& StandardFont(TPDFLib* lib, int32_t id);
// Width of `code` in the standard font `id` under `encoding` (0..3; Symbol
// and ZapfDingbats ignore it).
int16_t StandardWidth(int32_t id, int32_t encoding, uint8_t code);

// Width of the glyph numbered `glyph` (LatinCodes::GlyphOf) in the Latin
// standard font `id` (0..11).
int16_t StandardGlyphWidth(int32_t id, int32_t glyph);

// The glyphs a simple font shows for its codes, where they are glyphs of
// the standard Latin set: those of a Latin encoding, with the names of an
// encoding's Differences laid over them.
class LatinCodes {
 public:
  // The codes of one of the four Latin encodings (PDF_ENC_*), or, for
  // any other value, no code: a font program's own encoding is not known.
  explicit LatinCodes(int32_t encoding);
  // The code shows the glyph of that name from now on; a name outside the
  // Latin set leaves it showing a glyph that is not known.
  void SetGlyph(uint8_t code, const char* name, uint32_t length);
  // The number of the code's glyph (0 for the space), -1 when not known.
  int32_t GlyphOf(uint8_t code) const { return glyph_[code]; }

 private:
  int16_t glyph_[256];
};

// The codes of the standard Latin characters in one of the four Latin
// encodings (PDF_ENC_*), or in a font's own codes, for text that is to be
// shown in a font of that encoding. No character is given code 0.
class LatinEncoder {
 public:
  explicit LatinEncoder(int32_t encoding);
  explicit LatinEncoder(const LatinCodes& codes);
  // The code of the character; false when the encoding has none for it.
  bool Encode(uint16_t unit, uint8_t* code) const;

 private:
  uint8_t byGlyph_[229];  // the code of each glyph of the Latin set (the space at 0), 0 for none
};

uint32_t AppendStandardFont(TPDFDoc* doc, int32_t id, int32_t encoding);
// Makes the font's Font dictionary (at its append, and again after the
// one it had was deleted) and sets it in the record.
TCosObj* NewStandardFontDict(TPDFDoc* doc, TPDFFont* font);

}  // namespace orvo::res

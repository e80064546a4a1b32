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

// The codes of the standard Latin characters in one of the four Latin
// encodings (PDF_ENC_*), for text that is to be shown in a font of that
// encoding.
class LatinEncoder {
 public:
  explicit LatinEncoder(int32_t encoding);
  // The code of the character; false when the encoding has none for it.
  bool Encode(uint16_t unit, uint8_t* code) const;

 private:
  uint8_t byGlyph_[229];  // the code of each glyph of the Latin set, 0 for none
};

uint32_t AppendStandardFont(TPDFDoc* doc, int32_t id, int32_t encoding);
// Makes the font's Font dictionary (at its append, and again after the
// one it had was deleted) and sets it in the record.
TCosObj* NewStandardFontDict(TPDFDoc* doc, TPDFFont* font);

}  // namespace orvo::res

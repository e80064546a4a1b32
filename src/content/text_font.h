// What text output needs of the document's fonts. The font records belong
// to the resources folder, which installs these operations on the
// document when the first font is appended; text output reaches fonts
// only through them.
#pragma once

#include <cstdint>

#include "cos/cos_object.h"

namespace orvo::content {

// Font kinds as the font list numbers them.
enum TextFontKind : int32_t { kStandardFont = 0, kTrueTypeFont = 1, kType1Font = 2 };

// Text written in a font: single-byte codes through the font's simple
// dictionary, or glyph ids through a composite (Identity-H) one.
enum TextFontMode : uint8_t { kSimpleMode = 0, kCompositeMode = 1 };

struct TextFont {
  void* handle;           // the font record, given back to the operations
  int32_t kind;           // TextFontKind
  const int32_t* widths;  // 256 single-byte widths, 1/1000 em
  int16_t ascent;         // 1/1000 em
};

struct TextGlyph {
  uint16_t glyph;
  uint16_t code;  // the character the glyph stands for
  int32_t width;  // 1/1000 em
};

struct FontOps {
  uint32_t (*count)(TPDFDoc* doc);
  // Font `index` (below count).
  TextFont (*describe)(TPDFDoc* doc, uint32_t index);
  // The font dictionary text in `mode` names, made on first use. Raises
  // 0x30003 for the composite mode of a font that is not TrueType.
  TCosObj* (*dictionary)(TPDFDoc* doc, void* handle, uint8_t mode);
  // Records single-byte codes as used, for the completion at save.
  void (*markBytes)(void* handle, const uint8_t* bytes, uint32_t count);
  // The glyph of a character (glyph 0 when the font lacks it), recorded as
  // used when `mark` is set. TrueType fonts only.
  TextGlyph (*glyphOfCode)(void* handle, uint16_t code, bool mark);
  // The character of a glyph id (code 0xFFFF and glyph 0 when the font's
  // map reaches no such glyph). TrueType fonts only.
  TextGlyph (*glyphOfId)(void* handle, uint16_t glyph, bool mark);
};

}  // namespace orvo::content

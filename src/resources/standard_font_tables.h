// Widths of the 14 standard fonts and the code-to-glyph maps of their
// encodings, generated from font metrics by gen/gen_standard_fonts.py.
//
// A Latin font's width table holds the space width at 0 and then the widths
// of the standard Latin glyphs, numbered from 1 in byte order of their
// names; each encoding map gives, per code, that number, or 0 for the space
// and for codes without a glyph (which thus take the space width). Symbol
// and ZapfDingbats have one map and one table each, numbered the same way
// over the glyphs of their built-in encodings.
#pragma once

#include <cstdint>

namespace orvo::res::std_tables {

constexpr uint32_t kLatinGlyphs = 228;
constexpr uint32_t kSymbolGlyphs = 189;
constexpr uint32_t kDingbatsGlyphs = 201;

extern const uint16_t kLatinWidths[12][kLatinGlyphs + 1];
// The glyph names by number: the space at 0, then in byte order.
extern const char* const kLatinGlyphNames[kLatinGlyphs + 1];
extern const uint8_t kEncodingMaps[4][256];  // TPDFEncoding order
extern const uint16_t kSymbolWidths[kSymbolGlyphs + 1];
extern const uint8_t kSymbolMap[256];
extern const uint16_t kDingbatsWidths[kDingbatsGlyphs + 1];
extern const uint8_t kDingbatsMap[256];

}  // namespace orvo::res::std_tables

// What the save-time completion of a TrueType font writes, computed from
// the marks text output leaves: the used characters of the simple form,
// its width range, the glyph widths of the composite form, the ToUnicode
// CMap text, and the subset tags.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/memory.h"
#include "resources/font.h"
#include "resources/truetype_subset.h"

namespace orvo::res {

// The used codes of the simple form as UTF-16 units, in ascending code
// order: the input of TTFWriteSimpleSubset.
ctx::Vector<uint16_t> UsedUnits(TPDFLib* lib, const TPDFFontAnsiEmbed* embed);

// FirstChar, LastChar and Widths of the simple form: the record's width
// for used codes, 0 between them. False when no code is used; then nothing
// is to be written for the form.
bool SimpleWidths(const TPDFFont* font, const TPDFFontAnsiEmbed* embed, uint32_t* first, uint32_t* last,
                  ctx::Vector<int32_t>* widths);

struct CIDWidth {
  uint16_t glyph;
  int32_t width;  // 1/1000 em
};
// One entry per glyph of the set, ascending glyph id.
ctx::Vector<CIDWidth> CIDWidths(TPDFLib* lib, const TPDFTrueTypeFont* font, const GlyphSet& glyphs);

// The glyphs of the composite form: the glyph table's marks, and glyph 0
// when text asked for a character the font lacks.
GlyphSet CompositeGlyphs(TPDFLib* lib, const TPDFTrueTypeFont* font, const TPDFFontUnicodeEmbed* embed);

// A glyph and the characters it stands for (several for a ligature),
// as Unicode scalar values.
struct ToUnicodeEntry {
  uint16_t glyph;
  uint8_t count;
  uint32_t chars[4];
};
// One entry per marked glyph, its lowest code.
ctx::Vector<ToUnicodeEntry> MarkedToUnicode(TPDFLib* lib, const TPDFTrueTypeFont* font);
// The CMap text, the codespace being all two-byte codes; characters beyond
// the Basic Multilingual Plane are written as surrogate pairs.
ctx::String ToUnicodeCMap(TPDFLib* lib, const char* postScriptName, const ToUnicodeEntry* entries,
                          size_t count);

// Random bytes from the context's random source.
using RandomFill = void (*)(TPDFLib* lib, void* buffer, size_t size);
// Six capital letters from the bytes; consumes bytes until it has six
// unbiased letters or the bytes run out (then 'A's finish it).
void TagFromBytes(const uint8_t* bytes, size_t size, char tag[kSubsetTagLength + 1]);
// A tag no font of the document carries yet: drawn from the random source,
// then, on a clash, the next free one in order.
void NewSubsetTag(TPDFDoc* doc, RandomFill fill, char tag[kSubsetTagLength + 1]);

}  // namespace orvo::res

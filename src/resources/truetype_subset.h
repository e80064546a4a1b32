// Subset font programs cut from a parsed TrueType font.
//
// The simple form serves the WinAnsi-encoded simple font: glyphs are
// renumbered (0, 1 and 2 empty, 2 standing for the space, the used glyphs
// from 3 in source order) and the program gets its own character map. The
// composite form serves the Identity-H font, whose text addresses glyphs by
// id: ids are kept and unused glyphs are emptied.
//
// Both return a new memory stream holding a complete font program whose
// tables are in tag order, 4-byte aligned, with correct checksums and
// checksum adjustment. The parsed font is not changed, so runs repeat with
// the same result for the same input.
#pragma once

#include <cstdint>

#include "core/memory.h"
#include "resources/truetype_font.h"

namespace orvo::res {

// One flag per glyph id (numGlyphs entries).
using GlyphSet = ctx::Vector<uint8_t>;

// `units`: the used characters as UTF-16 units in ascending WinAnsi order.
TULStream* TTFWriteSimpleSubset(TPDFLib* lib, const TPDFTrueTypeFont* font, const uint16_t* units,
                                uint32_t count);
// `glyphs`: numGlyphs flags; glyph 0 is always kept.
TULStream* TTFWriteCIDSubset(TPDFLib* lib, const TPDFTrueTypeFont* font, const GlyphSet& glyphs);

// The glyphs marked in the glyph table (and glyph 0).
GlyphSet MarkedGlyphs(TPDFLib* lib, const TPDFTrueTypeFont* font);
// Adds every component, at any depth, of the composite glyphs in the set.
// Each glyph is read once, each component record only within its glyph's
// data, so cyclic or malformed composites end.
void AddComponents(TPDFLib* lib, const TPDFTrueTypeFont* font, GlyphSet& glyphs);

}  // namespace orvo::res

// Appending TrueType fonts to a document: from a stream, a file, or an
// installed face found through the platform's font lookup.
#pragma once

#include <cstdint>

#include "platform/installed_fonts.h"
#include "resources/font.h"
#include "resources/truetype_font.h"

namespace orvo::res {

// The font's PostScript name as an atom: the Windows-platform record
// (Unicode BMP, then symbol encoding), then the Macintosh one, the low byte
// of each unit; a font that carries none is named after a digest of its
// outlines and map, so that two such fonts never merge and the same one
// always does.
TULAtom TrueTypePostScriptName(TPDFLib* lib, const TPDFTrueTypeFont* font);

uint32_t AppendTrueTypeFromStream(TPDFDoc* doc, TULStream* stream, uint32_t faceIndex = 0);
uint32_t AppendTrueTypeFromFile(TPDFDoc* doc, const char* path, uint32_t faceIndex = 0);
// An installed face (as the metafile player meets them): widths are
// measured at one em of 1000 units whatever size the caller draws at.
uint32_t AppendInstalledFace(TPDFDoc* doc, const platform::FaceLocation& face);
// By family name with the face cache and substitution.
uint32_t AppendTrueTypeByName(TPDFDoc* doc, const char* faceName, uint8_t bold, uint8_t italic);

}  // namespace orvo::res

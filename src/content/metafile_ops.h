// What the metafile player needs of the document's fonts and images. Those
// records belong to the resources folder, whose glue passes these
// operations to the player with each playback.
#pragma once

#include <cstdint>

#include "cos/cos_object.h"
#include "orvopdf/platform.h"

namespace orvo::content {

struct MetafileOps {
  // Font list indexes: a standard font in an encoding, an installed face by
  // family name (substituted when missing), and the font selected into a
  // metafile context, found by its face's full name (raises when no face
  // of that name is installed).
  uint32_t (*standardFont)(TPDFDoc* doc, int32_t font, int32_t encoding);
  uint32_t (*trueTypeFont)(TPDFDoc* doc, const char* face, uint8_t bold, uint8_t italic);
  uint32_t (*selectedFont)(TPDFDoc* doc, HDC dc);
};

}  // namespace orvo::content

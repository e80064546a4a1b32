// What metafile playback needs of the document's fonts and images. Font
// and image records belong to the resources folder, above this one: it
// defines this table (resources/metafile_glue.cpp), resolved when the
// library is linked, and playback reaches fonts and images only through it.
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
  // A bitmap playback has drawn, made an image of the document: the bitmap
  // (platform/bitmap.h; a 1-bit bitmap becomes a 1-bit gray image with
  // 0 = black, any other an 8-bit RGB image) is stored as an image XObject
  // with the document's metafile settings (1-bit: JBIG2 when the
  // b/w-as-JBIG2 flag is set, else CCITT Group 4; colour: DCT at the
  // document's JPEG quality when the colour-as-JPEG flag is set, else
  // Flate) and appended to the document's image list. Returns its index
  // there, the handle PBXShowImage draws. The bitmap stays the caller's.
  // Raises 0x0000C for a bitmap that cannot be described, 0x0000B when the
  // pixels cannot be read, and what the compression raises.
  uint32_t (*bitmapImage)(TPDFDoc* doc, HBITMAP bitmap);
};

extern const MetafileOps kMetafileOps;

}  // namespace orvo::content

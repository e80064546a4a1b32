// How metafile playback turns a bitmap it has drawn into an image of the
// document. Image records and XObjects belong to the resources folder,
// which defines this function (resources/image_xobject.cpp); it is declared
// here so that playback reaches images without depending on that folder.
#pragma once

#include <cstdint>

#include "orvopdf/cos.h"
#include "orvopdf/platform.h"

namespace orvo::content {

// Reads the bitmap (platform/bitmap.h; a 1-bit bitmap becomes a 1-bit gray
// image with 0 = black, any other an 8-bit RGB image), stores it as an
// image XObject with the document's metafile settings (1-bit: JBIG2 when
// the b/w-as-JBIG2 flag is set, else CCITT Group 4; colour: DCT at the
// document's JPEG quality when the colour-as-JPEG flag is set, else Flate)
// and appends it to the document's image list. Returns its index there,
// the handle PBXShowImage draws. The bitmap stays the caller's. Raises
// 0x0000C for a bitmap that cannot be described, 0x0000B when the pixels
// cannot be read, and what the compression raises.
uint32_t AppendBitmapImage(TPDFDoc* doc, HBITMAP bitmap);

}  // namespace orvo::content

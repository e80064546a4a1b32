// Drawing device-independent bitmaps (packed DIBs, as metafile records
// carry them) into the bitmap selected into a memory context: the part of
// the platform's StretchDIBits, SetDIBitsToDevice, PatBlt and AlphaBlend
// that metafile playback uses. Every size and offset of the DIB is checked
// against the bytes the caller has; pixels are drawn one to one, the
// caller placing the result at its destination size.
#pragma once

#include <cstdint>

#include "platform/bitmap.h"

namespace orvo::platform {

struct Dib {
  int32_t width, height;  // height is the row count
  bool bottomUp;
  uint16_t bitCount;      // 1, 4, 8, 16, 24 or 32
  uint32_t masks[3];      // red, green, blue for 16 and 32 bits
  const uint8_t* colors;  // colour table, `colorSize` bytes per entry
  uint32_t colorCount, colorSize;
  const uint8_t* bits;
  uint64_t stride;
  // The rows present in `bits`, counted from the image's first stored row
  // (its bottom row for a bottom-up DIB).
  uint32_t firstRow, rowCount;
};

// Reads a packed DIB: a BITMAPINFOHEADER (or a larger header, or the old
// 12-byte core header) with its colour table in `info`, its pixels in
// `bits`. False for what cannot be drawn: sizes that do not fit, zero or
// negative widths, compressed pixels other than bit fields, colour tables
// of palette indexes. `rows` (0: all) is how many rows `bits` holds.
bool ReadDib(const uint8_t* info, uint64_t infoSize, const uint8_t* bits, uint64_t bitsSize, uint32_t usage,
             uint32_t firstRow, uint32_t rows, Dib* out);
// Pixel (x, y) counted from the top-left corner; white outside the rows
// present.
ColorRef DibPixel(const Dib& dib, int32_t x, int32_t y);

// Draws the DIB's rectangle (x, y from its top-left corner) at (0, 0) of
// the bitmap selected into `dc`, combining by the raster operation (the
// pattern taken as black). Pixels outside the DIB or the bitmap are left.
void DrawDib(HDC dc, const Dib& dib, int32_t x, int32_t y, int32_t width, int32_t height, uint32_t rop);
// The DIB's rectangle blended over the bitmap's pixels by a blend function
// (constant alpha in bits 16..23, per-pixel premultiplied alpha of 32-bit
// pixels when bit 24 is set).
void BlendDib(HDC dc, const Dib& dib, int32_t x, int32_t y, int32_t width, int32_t height, uint32_t blend);
// Every pixel of the selected bitmap white.
void Whiten(HDC dc);

}  // namespace orvo::platform

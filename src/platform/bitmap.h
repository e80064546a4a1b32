// The bitmap stand-in: an in-memory bitmap object with the few GDI calls the
// engine makes on bitmaps (describe, make one, select it into a memory
// context, read its pixels in a device-independent layout). Bitmaps are
// either device-dependent (made by CreateBitmap, CreateCompatibleBitmap or
// PlatformCreateBitmap; 1 or 32 bits per pixel) or DIB sections (made by
// CreateDIBSection from a header; 1, 24 or 32 bits), whose pixel memory the
// maker sees and writes in the header's row order.
#pragma once

#include <cstdint>

#include "orvopdf/platform.h"

namespace orvo::platform {

// The GDI object kind a bitmap answers to.
constexpr uint32_t kObjectBitmap = 7;

// A colour as the platform packs it: 0x00BBGGRR.
using ColorRef = uint32_t;
constexpr ColorRef kInvalidColor = 0xFFFFFFFFu;
constexpr ColorRef Rgb(uint8_t r, uint8_t g, uint8_t b) {
  return static_cast<ColorRef>(r) | static_cast<ColorRef>(g) << 8 | static_cast<ColorRef>(b) << 16;
}

// What GetObject describes, in the platform's 64-bit layout.
struct BitmapObject {  // 32 bytes
  int32_t bmType;
  int32_t bmWidth;
  int32_t bmHeight;  // always positive: the row count
  int32_t bmWidthBytes;
  uint16_t bmPlanes;
  uint16_t bmBitsPixel;
  void* bmBits;  // a DIB section's pixel memory, else null
};

struct BitmapInfoHeader {  // 40 bytes
  uint32_t biSize;
  int32_t biWidth;
  int32_t biHeight;  // >= 0: rows stored bottom-up; < 0: top-down
  uint16_t biPlanes;
  uint16_t biBitCount;
  uint32_t biCompression;  // only uncompressed (0) pixels are made or read
  uint32_t biSizeImage;
  int32_t biXPelsPerMeter;
  int32_t biYPelsPerMeter;
  uint32_t biClrUsed;
  uint32_t biClrImportant;
};

struct RgbQuad {
  uint8_t rgbBlue;
  uint8_t rgbGreen;
  uint8_t rgbRed;
  uint8_t rgbReserved;
};

// A header followed by its colour table (as many entries as the caller's
// block holds room for; 2 for 1-bit pixels).
struct BitmapInfo {
  BitmapInfoHeader bmiHeader;
  RgbQuad bmiColors[1];
};

struct DibSection {  // 104 bytes
  BitmapObject dsBm;
  BitmapInfoHeader dsBmih;
  uint32_t dsBitfields[3];
  void* dshSection;
  uint32_t dsOffset;
};

constexpr uint32_t kDibRgbColors = 0;

// Bytes per row of device-independent pixels: rows padded to 32 bits.
constexpr uint64_t DibStride(uint64_t width, uint32_t bitCount) { return (width * bitCount + 31) / 32 * 4; }

// Makers return null when the platform would refuse the request (width or
// height not positive, a pixel buffer that would not fit one block, a bit
// count they do not make); running out of memory raises 0x00002.
// A device-dependent bitmap of 1 bit (monochrome: bit 0 black, bit 1
// white) or 32 bits (B, G, R, unused) per pixel; planes must be 1. `bits`,
// when given, holds the rows top first, each padded to 16 bits as the
// platform lays them out; without it the pixels are 0 (black).
HBITMAP CreateBitmap(TPDFLib* lib, int32_t width, int32_t height, uint32_t planes, uint32_t bitCount,
                     const void* bits);
// A colour (32-bit) bitmap for drawing like `dc` (null: the screen).
HBITMAP CreateCompatibleBitmap(TPDFLib* lib, HDC dc, int32_t width, int32_t height);
// A DIB section of the header's size and bit count (1, 24 or 32,
// uncompressed), its colour table taken from the header's block for 1-bit
// pixels. `*bits` receives its pixel memory (zeroed), in the header's row
// order.
HBITMAP CreateDIBSection(TPDFLib* lib, HDC dc, const BitmapInfo* info, uint32_t usage, void** bits);
// Frees the bitmap. As on the platform, a bitmap selected into a context
// is not freed (false), nor is null; deleting the context releases it.
bool DeleteObject(HBITMAP bitmap) noexcept;

// Describes the bitmap into `out` (room for `size` bytes): a DibSection for
// a DIB section when there is room for one, else a BitmapObject. Returns
// the bytes written, 0 for a null handle or too little room.
int32_t GetObject(HBITMAP bitmap, int32_t size, void* out);
// Copies `lines` rows from row `start` (counted in the destination's row
// order) into `bits` in the layout of `info` (1, 24 or 32 bits per pixel;
// the sign of biHeight gives the row order), converting as needed; for 1-bit
// destinations the colour table in `info` receives the bitmap's two colours.
// Returns the rows copied, 0 on refusal.
int32_t GetDIBits(HDC dc, HBITMAP bitmap, uint32_t start, uint32_t lines, void* bits, BitmapInfo* info,
                  uint32_t usage);
// Selects the bitmap into a compatible (memory) context and returns the one
// selected before (null at first); null for other contexts.
HBITMAP SelectObject(HDC dc, HBITMAP bitmap);
// The colour of pixel (x, y) of the bitmap selected into `dc`, counted from
// the top-left corner; kInvalidColor outside it or with none selected.
ColorRef GetPixel(HDC dc, int32_t x, int32_t y);
// Sets pixel (x, y) to the nearest colour the bitmap holds (1-bit: white
// for a colour whose R + G + B is at least 384, else black).
bool SetPixel(HDC dc, int32_t x, int32_t y, ColorRef color);
// Drawing goes straight to memory; nothing to flush.
inline bool GdiFlush() { return true; }

// Row y (0 at the top) of a bitmap's pixel memory, in its own layout.
uint8_t* BitmapRow(HBITMAP bitmap, int32_t y);

}  // namespace orvo::platform

struct TPlatformBitmap {
  uint32_t kind;  // kObjectBitmap
  TPDFLib* lib;
  int32_t width;
  int32_t height;
  uint16_t bitCount;  // 1, 24 or 32
  uint32_t stride;    // bytes per row of `bits`
  uint8_t* bits;
  uint8_t dibSection;
  uint8_t bottomUp;  // DIB sections from a header with biHeight >= 0
  // 1-bit pixels: the colours of bit 0 and bit 1.
  orvo::platform::ColorRef colors[2];
  HDC selectedInto;  // the memory context holding it, or null
};

/*
 * Keeps bitmaps as plain pixel memory that the GDI-style calls here create, describe, select and
 * read. NewBitmap makes every bitmap, with zeroed rows and a default black and white table. All
 * row access goes through BitmapRow, which turns a top-first row number into the stored row for
 * bottom-up DIB sections. PixelOf and PutPixel turn stored pixels to and from ColorRef values,
 * using the two-entry table for 1-bit pixels. SelectObject ties a bitmap to one memory context
 * through selectedInto, and DeleteObject refuses any bitmap that is still selected.
 */
#include "platform/bitmap.h"

#include <cstring>

#include "core/api.h"
#include "core/error.h"
#include "core/memory.h"
#include "platform/device_context.h"

namespace orvo::platform {

namespace {

constexpr ColorRef kBlack = Rgb(0, 0, 0);
constexpr ColorRef kWhite = Rgb(255, 255, 255);

// A new bitmap with zeroed pixels, or null for a size the platform refuses.
HBITMAP NewBitmap(TPDFLib* lib, int32_t width, int32_t height, uint16_t bitCount, uint64_t stride) {
  // A zero or negative size is refused before any arithmetic, so the unsigned products below never
  // see a negative height.
  if (width <= 0 || height <= 0) return nullptr;
  // The total is computed in 64 bits; for example a stride of 40 bytes and a height of 100 give
  // 4000 bytes.
  const uint64_t total = stride * static_cast<uint64_t>(height);
  if (stride > kMaxBlock || total > kMaxBlock) return nullptr;
  auto* bitmap = AllocRecord<TPlatformBitmap>(lib);
  // The owner frees the record if the pixel allocation raises; it is released only once the bitmap
  // is fully set up.
  auto owner = MakeCtxPtr(lib, bitmap);
  bitmap->bits = static_cast<uint8_t*>(MemAlloc(lib, static_cast<size_t>(total)));
  if (bitmap->bits == nullptr) Raise(lib, err::kNotEnoughMemory);
  std::memset(bitmap->bits, 0, static_cast<size_t>(total));
  bitmap->kind = kObjectBitmap;
  bitmap->lib = lib;
  bitmap->width = width;
  bitmap->height = height;
  bitmap->bitCount = bitCount;
  bitmap->stride = static_cast<uint32_t>(stride);
  // These are the default 1-bit colours: bit 0 is black and bit 1 is white. CreateDIBSection
  // replaces them from the header's colour table.
  bitmap->colors[0] = kBlack;
  bitmap->colors[1] = kWhite;
  return owner.release();
}

ColorRef FromQuad(const RgbQuad& q) { return Rgb(q.rgbRed, q.rgbGreen, q.rgbBlue); }

RgbQuad ToQuad(ColorRef c) {
  return RgbQuad{static_cast<uint8_t>(c >> 16), static_cast<uint8_t>(c >> 8), static_cast<uint8_t>(c), 0};
}

// The colour of pixel x of a row in the bitmap's own layout.
ColorRef PixelOf(HBITMAP bitmap, const uint8_t* row, int32_t x) {
  switch (bitmap->bitCount) {
    case 1:
      // The leftmost pixel of each byte is its high bit, so x = 9 reads bit 6 of byte 1.
      return bitmap->colors[(row[x >> 3] >> (7 - (x & 7))) & 1];
    case 24:
    case 32: {
      const uint8_t* p = row + static_cast<size_t>(x) * (bitmap->bitCount / 8);
      // Colour pixels are stored as B, G, R (then one unused byte for 32 bits), so the bytes are
      // reversed into Rgb's order.
      return Rgb(p[2], p[1], p[0]);
    }
    default:
      return kInvalidColor;
  }
}

bool Brighter(ColorRef c) {
  // A colour counts as bright when its channel sum is at least 384, which is a mean of 128; for
  // example Rgb(128, 128, 128) is bright and Rgb(127, 128, 128) is not.
  return static_cast<uint32_t>(c & 0xFF) + ((c >> 8) & 0xFF) + ((c >> 16) & 0xFF) >= 384;
}

// The bit a 1-bit bitmap holds for a colour: the entry it equals, else the
// entry nearer in brightness.
uint32_t BitFor(HBITMAP bitmap, ColorRef c) {
  if (c == bitmap->colors[0]) return 0;
  if (c == bitmap->colors[1]) return 1;
  // A colour that matches neither entry takes bit 1 when it falls on the same side of the
  // brightness line as entry 1, and bit 0 otherwise.
  return Brighter(c) == Brighter(bitmap->colors[1]) ? 1 : 0;
}

void PutPixel(HBITMAP bitmap, uint8_t* row, int32_t x, ColorRef c) {
  switch (bitmap->bitCount) {
    case 1: {
      const uint8_t mask = static_cast<uint8_t>(0x80 >> (x & 7));
      if (BitFor(bitmap, c) != 0)
        row[x >> 3] |= mask;
      else
        row[x >> 3] &= static_cast<uint8_t>(~mask);
      break;
    }
    case 24:
    case 32: {
      uint8_t* p = row + static_cast<size_t>(x) * (bitmap->bitCount / 8);
      // This is the byte order PixelOf reads back: p[0] is blue (c >> 16) and p[2] is red. The
      // fourth byte of a 32-bit pixel is left as it was.
      p[0] = static_cast<uint8_t>(c >> 16);
      p[1] = static_cast<uint8_t>(c >> 8);
      p[2] = static_cast<uint8_t>(c);
      break;
    }
    default:
      break;
  }
}

HBITMAP SelectedBitmap(HDC dc) { return dc != nullptr ? dc->bitmap : nullptr; }

}  // namespace

uint8_t* BitmapRow(HBITMAP bitmap, int32_t y) {
  // Bottom-up bitmaps keep the top row last, so y = 0 of a 10-row bitmap is stored row 9.
  const int32_t stored = bitmap->bottomUp ? bitmap->height - 1 - y : y;
  return bitmap->bits + static_cast<size_t>(stored) * bitmap->stride;
}

HBITMAP CreateBitmap(TPDFLib* lib, int32_t width, int32_t height, uint32_t planes, uint32_t bitCount,
                     const void* bits) {
  // Only 1-bit and 32-bit device bitmaps are made here; any other request returns null rather than
  // raising.
  if (planes != 1 || (bitCount != 1 && bitCount != 32)) return nullptr;
  HBITMAP bitmap = NewBitmap(lib, width, height, static_cast<uint16_t>(bitCount), DibStride(width, bitCount));
  if (bitmap == nullptr || bits == nullptr) return bitmap;
  // The caller's rows are padded to 16 bits.
  const size_t given = static_cast<size_t>((static_cast<uint64_t>(width) * bitCount + 15) / 16 * 2);
  const size_t used = static_cast<size_t>((static_cast<uint64_t>(width) * bitCount + 7) / 8);
  for (int32_t y = 0; y < height; ++y)
    std::memcpy(BitmapRow(bitmap, y), static_cast<const uint8_t*>(bits) + static_cast<size_t>(y) * given,
                used);
  return bitmap;
}

HBITMAP CreateCompatibleBitmap(TPDFLib* lib, HDC, int32_t width, int32_t height) {
  return NewBitmap(lib, width, height, 32, DibStride(width, 32));
}

HBITMAP CreateDIBSection(TPDFLib* lib, HDC, const BitmapInfo* info, uint32_t usage, void** bits) {
  if (bits != nullptr) *bits = nullptr;
  if (info == nullptr || usage != kDibRgbColors) return nullptr;
  const BitmapInfoHeader& h = info->bmiHeader;
  if (h.biSize < sizeof(BitmapInfoHeader) || h.biPlanes != 1 || h.biCompression != 0) return nullptr;
  if (h.biBitCount != 1 && h.biBitCount != 24 && h.biBitCount != 32) return nullptr;
  // INT32_MIN is refused because negating it to get the row count would overflow.
  if (h.biHeight == INT32_MIN) return nullptr;
  const int32_t height = h.biHeight < 0 ? -h.biHeight : h.biHeight;
  HBITMAP bitmap = NewBitmap(lib, h.biWidth, height, h.biBitCount, DibStride(h.biWidth, h.biBitCount));
  if (bitmap == nullptr) return nullptr;
  bitmap->dibSection = 1;
  bitmap->bottomUp = h.biHeight >= 0;
  if (h.biBitCount == 1) {
    // The colour table starts biSize bytes after the header, so a caller with a larger header
    // still has its table found.
    const auto* table = reinterpret_cast<const RgbQuad*>(reinterpret_cast<const uint8_t*>(info) + h.biSize);
    bitmap->colors[0] = FromQuad(table[0]);
    bitmap->colors[1] = FromQuad(table[1]);
  }
  if (bits != nullptr) *bits = bitmap->bits;
  return bitmap;
}

bool DeleteObject(HBITMAP bitmap) noexcept {
  // A selected bitmap is kept so the context never points at freed memory; SelectObject clears
  // selectedInto when it swaps the bitmap out.
  if (bitmap == nullptr || bitmap->selectedInto != nullptr) return false;
  TPDFLib* lib = bitmap->lib;
  MemFree(lib, bitmap->bits);
  MemFree(lib, bitmap);
  return true;
}

int32_t GetObject(HBITMAP bitmap, int32_t size, void* out) {
  if (bitmap == nullptr || out == nullptr || size < static_cast<int32_t>(sizeof(BitmapObject))) return 0;
  BitmapObject bm{};
  bm.bmType = 0;
  bm.bmWidth = bitmap->width;
  bm.bmHeight = bitmap->height;
  bm.bmWidthBytes = static_cast<int32_t>(bitmap->stride);
  bm.bmPlanes = 1;
  bm.bmBitsPixel = bitmap->bitCount;
  bm.bmBits = bitmap->dibSection ? bitmap->bits : nullptr;
  // A DibSection is written only for DIB sections with room for all of it; otherwise the smaller
  // BitmapObject goes out.
  if (!bitmap->dibSection || size < static_cast<int32_t>(sizeof(DibSection))) {
    std::memcpy(out, &bm, sizeof bm);
    return sizeof bm;
  }
  DibSection ds{};
  ds.dsBm = bm;
  ds.dsBmih.biSize = sizeof(BitmapInfoHeader);
  ds.dsBmih.biWidth = bitmap->width;
  // The sign of biHeight gives back the row order the section was made with.
  ds.dsBmih.biHeight = bitmap->bottomUp ? bitmap->height : -bitmap->height;
  ds.dsBmih.biPlanes = 1;
  ds.dsBmih.biBitCount = bitmap->bitCount;
  ds.dsBmih.biSizeImage = bitmap->stride * static_cast<uint32_t>(bitmap->height);
  std::memcpy(out, &ds, sizeof ds);
  return sizeof ds;
}

int32_t GetDIBits(HDC, HBITMAP bitmap, uint32_t start, uint32_t lines, void* bits, BitmapInfo* info,
                  uint32_t usage) {
  if (bitmap == nullptr || bits == nullptr || info == nullptr || usage != kDibRgbColors) return 0;
  BitmapInfoHeader& h = info->bmiHeader;
  if (h.biSize < sizeof(BitmapInfoHeader) || h.biCompression != 0 || h.biWidth != bitmap->width) return 0;
  if (h.biBitCount != 1 && h.biBitCount != 24 && h.biBitCount != 32) return 0;
  const bool bottomUp = h.biHeight >= 0;
  // The destination stride follows the requested bit count and not the bitmap's own; for example
  // width 10 at 24 bits gives 32 bytes per row.
  const uint64_t stride = DibStride(static_cast<uint32_t>(bitmap->width), h.biBitCount);
  const uint64_t last = static_cast<uint64_t>(start) + lines;
  const uint32_t rows = last > static_cast<uint64_t>(bitmap->height)
                            ? (start < static_cast<uint32_t>(bitmap->height) ? bitmap->height - start : 0)
                            : lines;
  auto* out = static_cast<uint8_t*>(bits);
  const int32_t width = bitmap->width;
  for (uint32_t i = 0; i < rows; ++i) {
    // Destination row start + i, counted in the destination's order.
    const uint32_t dibRow = start + i;
    // Destination rows are counted in the destination's order, so a bottom-up destination begins
    // at the bitmap's last row.
    const int32_t y = static_cast<int32_t>(bottomUp ? bitmap->height - 1 - dibRow : dibRow);
    const uint8_t* src = BitmapRow(bitmap, y);
    uint8_t* dst = out + static_cast<size_t>(i) * stride;
    if (h.biBitCount == 1 && bitmap->bitCount == 1) {
      // When both sides are 1 bit, the bits are copied unchanged, and the bitmap's own table is
      // reported below.
      std::memcpy(dst, src, static_cast<size_t>((width + 7) / 8));
      continue;
    }
    // The row is cleared first because the loop below only sets bits, for the bright pixels.
    if (h.biBitCount == 1) std::memset(dst, 0, static_cast<size_t>(stride));
    for (int32_t x = 0; x < width; ++x) {
      const ColorRef c = PixelOf(bitmap, src, x);
      if (h.biBitCount == 1) {
        // Converted to black and white: 1 for the brighter colours.
        if (Brighter(c)) dst[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
        continue;
      }
      uint8_t* p = dst + static_cast<size_t>(x) * (h.biBitCount / 8);
      p[0] = static_cast<uint8_t>(c >> 16);
      p[1] = static_cast<uint8_t>(c >> 8);
      p[2] = static_cast<uint8_t>(c);
      if (h.biBitCount == 32) p[3] = 0;
    }
  }
  if (h.biBitCount == 1) {
    const bool mono = bitmap->bitCount == 1;
    // A colour source converted to 1 bit reports black for 0 and white for 1, which matches the
    // Brighter test applied above.
    info->bmiColors[0] = ToQuad(mono ? bitmap->colors[0] : kBlack);
    (&info->bmiColors[0])[1] = ToQuad(mono ? bitmap->colors[1] : kWhite);
  }
  return static_cast<int32_t>(rows);
}

HBITMAP SelectObject(HDC dc, HBITMAP bitmap) {
  if (dc == nullptr || dc->kind != kDCCompatible || bitmap == nullptr) return nullptr;
  // A bitmap can be held by only one context at a time; selecting it again into the same context
  // is allowed.
  if (bitmap->selectedInto != nullptr && bitmap->selectedInto != dc) return nullptr;
  HBITMAP previous = dc->bitmap;
  // The outgoing bitmap is released so that DeleteObject can free it.
  if (previous != nullptr) previous->selectedInto = nullptr;
  dc->bitmap = bitmap;
  bitmap->selectedInto = dc;
  return previous;
}

ColorRef GetPixel(HDC dc, int32_t x, int32_t y) {
  HBITMAP bitmap = SelectedBitmap(dc);
  // Coordinates count from the top-left corner whatever the row order, because BitmapRow does the
  // flip.
  if (bitmap == nullptr || x < 0 || y < 0 || x >= bitmap->width || y >= bitmap->height) return kInvalidColor;
  return PixelOf(bitmap, BitmapRow(bitmap, y), x);
}

bool SetPixel(HDC dc, int32_t x, int32_t y, ColorRef color) {
  HBITMAP bitmap = SelectedBitmap(dc);
  if (bitmap == nullptr || x < 0 || y < 0 || x >= bitmap->width || y >= bitmap->height) return false;
  PutPixel(bitmap, BitmapRow(bitmap, y), x, color);
  return true;
}

}  // namespace orvo::platform

using namespace orvo;

extern "C" {

ORVO_API HBITMAP PlatformCreateBitmap(TPDFLib* lib, int32_t width, int32_t height, int32_t bitsPerPixel,
                                      const void* pixels, uint32_t stride) {
  return api::Call<HBITMAP>(lib, nullptr, [&]() -> HBITMAP {
    // Unlike the makers in the namespace, this entry point raises on a bad request; api::Call
    // turns the raise into its own result.
    if (pixels == nullptr || width <= 0 || height <= 0) Raise(lib, err::kGdiError);
    if (bitsPerPixel != 1 && bitsPerPixel != 24 && bitsPerPixel != 32) Raise(lib, err::kGdiError);
    // This is the number of bytes each source row must at least hold; width 10 at 24 bits needs
    // 30.
    const uint64_t used = (static_cast<uint64_t>(width) * static_cast<uint32_t>(bitsPerPixel) + 7) / 8;
    if (stride < used) Raise(lib, err::kGdiError);
    // 24-bit input is kept as a 32-bit device bitmap, since CreateBitmap makes no 24-bit bitmaps.
    HBITMAP bitmap = platform::CreateBitmap(lib, width, height, 1, bitsPerPixel == 1 ? 1 : 32, nullptr);
    if (bitmap == nullptr) Raise(lib, err::kGdiError);
    const auto* in = static_cast<const uint8_t*>(pixels);
    for (int32_t y = 0; y < height; ++y) {
      const uint8_t* src = in + static_cast<size_t>(y) * stride;
      uint8_t* dst = platform::BitmapRow(bitmap, y);
      if (bitsPerPixel != 24) {
        std::memcpy(dst, src, static_cast<size_t>(used));
        continue;
      }
      // Each 3-byte B, G, R pixel goes into a 4-byte slot; the fourth byte stays zero from the
      // cleared allocation.
      for (int32_t x = 0; x < width; ++x)
        std::memcpy(dst + static_cast<size_t>(x) * 4, src + static_cast<size_t>(x) * 3, 3);
    }
    return bitmap;
  });
}

ORVO_API void PlatformDeleteBitmap(HBITMAP bitmap) { platform::DeleteObject(bitmap); }

}  // extern "C"

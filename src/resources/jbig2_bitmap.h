// The JBIG2 coder's bitmaps: a 0 bit is black, rows MSB first; the bits of
// a row's last byte beyond the width are kept white (1), so whole bytes can
// be compared and ANDed without masking.
#pragma once

#include <cstdint>

#include "core/memory.h"
#include "orvopdf/types.h"

namespace orvo::res::jbig2 {

// Bits held elsewhere, laid out as a Bitmap's, rows (width + 7) / 8 bytes
// apart. It is kept for every shape of a page: the less it holds, the
// less memory a page of many shapes takes.
struct BitmapView {
  uint32_t width = 0;
  uint32_t height = 0;
  const uint8_t* bits = nullptr;
  uint32_t RowBytes() const { return (width + 7) / 8; }
  const uint8_t* Row(uint32_t y) const { return bits + static_cast<size_t>(y) * RowBytes(); }
};

struct Bitmap {
  explicit Bitmap(TPDFLib* lib) : bits(ctx::MakeVector<uint8_t>(lib)) {}
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t rowBytes = 0;
  ctx::Vector<uint8_t> bits;
  uint8_t* Row(uint32_t y) { return bits.data() + static_cast<size_t>(y) * rowBytes; }
  const uint8_t* Row(uint32_t y) const { return bits.data() + static_cast<size_t>(y) * rowBytes; }
  // Rows are always (width + 7) / 8 bytes apart here.
  BitmapView View() const { return {width, height, bits.data()}; }
};

// The bits of many small bitmaps, in blocks that never move. A page of
// noise makes a hundred thousand shapes and more: one allocation each
// would cost more than finding them, and would spread them over the heap.
class BitsStore {
 public:
  explicit BitsStore(TPDFLib* lib) : lib_(lib), blocks_(ctx::Allocator<ctx::Vector<uint8_t>>(lib)) {}
  // A copy of `b`'s bits, there until the store goes.
  BitmapView Keep(const Bitmap& b);
  // Takes `b`'s bits over without copying them (and leaves `b` empty).
  BitmapView Adopt(Bitmap& b);

 private:
  TPDFLib* lib_;
  ctx::Vector<ctx::Vector<uint8_t>> blocks_;
  size_t free_ = 0;  // bytes left at the end of the last block
};

// Low bits of the last byte that lie beyond `width` (set), 0 when the width
// fills the byte.
inline uint8_t PaddingMask(uint32_t width) {
  return static_cast<uint8_t>((width & 7) == 0 ? 0 : 0xFFu >> (width & 7));
}

inline uint64_t SizeKey(uint32_t w, uint32_t h) { return (uint64_t{w} << 32) | h; }

inline bool IsBlack(const Bitmap& b, int64_t x, int64_t y) {
  if (x < 0 || y < 0 || x >= b.width || y >= b.height) return false;
  return ((b.Row(static_cast<uint32_t>(y))[x >> 3] >> (7 - (x & 7))) & 1u) == 0;
}

// Makes `b` a white bitmap of the size given.
void MakeWhite(TPDFLib* lib, Bitmap& b, uint32_t width, uint32_t height);

// The w × h rectangle of `src` at (x, y) as a new bitmap (black wins over
// the white start, as the source bits are ANDed in).
void CopyBits(TPDFLib* lib, const Bitmap& src, uint32_t x, uint32_t y, uint32_t w, uint32_t h, Bitmap& dst);

// ANDs all of `src` into `dst` with its top-left corner at (x, 0).
void PasteBits(const BitmapView& src, Bitmap& dst, uint64_t x);

// Sets the pixels of columns left..right in rows top..bottom white.
void Whiten(Bitmap& b, uint32_t left, uint32_t top, uint32_t right, uint32_t bottom);

// Where the black pixels of a bitmap end, counted from its top-left
// corner: a component's box may hold white rows or columns beyond them.
struct Extent {
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t black = 0;  // black pixels
};

Extent BlackExtent(const Bitmap& b);

// A hash of the black pixels within `extent` (bits beyond it are white).
uint64_t PixelHash(const Bitmap& b, Extent extent);

// Whether two bitmaps hold the same black pixels, both within `extent`.
bool SameBlackPixels(const Bitmap& a, const BitmapView& b, Extent extent);

// The first black pixel at or after (x, y) in raster order. Whole white
// bytes are skipped; padding bits are white.
bool FindBlackPixel(const Bitmap& b, uint32_t& x, uint32_t& y);

}  // namespace orvo::res::jbig2

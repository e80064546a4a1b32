/*
 * Works on the JBIG2 coder's 1-bit bitmaps, where a 0 bit is black and padding stays white. It
 * copies a rectangle out of a page and ANDs symbol bits into a wider bitmap at any bit offset. It
 * also whitens rectangles, finds where the black pixels end, hashes and compares the black area,
 * and scans for the next black pixel. BitsStore packs the bytes of many small bitmaps into a few
 * growing blocks and hands out views into them.
 */
#include "resources/jbig2_bitmap.h"

#include <algorithm>
#include <cstring>

#include "resources/bilevel_bits.h"

namespace orvo::res::jbig2 {
namespace {

// Eight bits of a row from bit `bit` on; bits past the row read white.
inline uint8_t BitsAt(const uint8_t* row, uint32_t rowBytes, uint64_t bit) {
  // For bit 10: i = 1 and s = 2, so the result is the low six bits of row[1] followed by the top
  // two bits of row[2]. Past the last byte, 0xFF is shifted in, so those bits read white.
  const auto i = static_cast<uint32_t>(bit >> 3);
  const uint32_t s = bit & 7;
  if (s == 0) return row[i];
  const uint32_t next = i + 1 < rowBytes ? row[i + 1] : 0xFFu;
  return static_cast<uint8_t>((static_cast<uint32_t>(row[i]) << s) | (next >> (8 - s)));
}

// The store's blocks start small, for a page of few shapes, and double
// four times.
constexpr size_t kFirstStoreBlock = size_t{1} << 12;

}  // namespace

BitmapView BitsStore::Keep(const Bitmap& b) {
  const size_t n = b.bits.size();
  // When the bits do not fit, a new block is started and the unused tail of the old block is given
  // up.
  if (n > free_) {
    blocks_.emplace_back(ctx::MakeVector<uint8_t>(lib_));
    // Block sizes run 4096, 8192, 16384, 32768, then 65536 from then on, or n bytes when n is
    // larger.
    const size_t doublings = std::min<size_t>(blocks_.size() - 1, 4);
    blocks_.back().resize(std::max(n, kFirstStoreBlock << doublings));
    free_ = blocks_.back().size();
  }
  ctx::Vector<uint8_t>& block = blocks_.back();
  // The free bytes are at the end of the last block, so the next copy starts at size - free_.
  uint8_t* to = block.data() + (block.size() - free_);
  free_ -= n;
  if (n > 0) std::memcpy(to, b.bits.data(), n);
  return {b.width, b.height, to};
}

BitmapView BitsStore::Adopt(Bitmap& b) {
  const BitmapView view = b.View();
  blocks_.push_back(std::move(b.bits));
  // With free_ at 0, the next Keep opens a fresh block instead of writing into the adopted bits.
  free_ = 0;
  return view;
}

void MakeWhite(TPDFLib* lib, Bitmap& b, uint32_t width, uint32_t height) {
  b.width = width;
  b.height = height;
  // The width is widened to 64 bits so that the +7 cannot wrap for widths near UINT32_MAX.
  b.rowBytes = static_cast<uint32_t>((static_cast<uint64_t>(width) + 7) / 8);
  // Every byte starts as 0xFF, so both the pixels and the padding bits start white.
  b.bits.assign(CheckedMul(lib, b.rowBytes, height), 0xFF);
}

void CopyBits(TPDFLib* lib, const Bitmap& src, uint32_t x, uint32_t y, uint32_t w, uint32_t h, Bitmap& dst) {
  MakeWhite(lib, dst, w, h);
  const uint8_t pad = PaddingMask(w);
  for (uint32_t r = 0; r < h; ++r) {
    const uint8_t* s = src.Row(y + r);
    uint8_t* d = dst.Row(r);
    for (uint32_t j = 0; j < dst.rowBytes; ++j)
      d[j] &= BitsAt(s, src.rowBytes, static_cast<uint64_t>(x) + uint64_t{8} * j);
    // Source bits past w may be black; with w = 10, for example, pad is 0x3F and the low six bits
    // of byte 1 are set white again.
    d[dst.rowBytes - 1] |= pad;
  }
}

void PasteBits(const BitmapView& src, Bitmap& dst, uint64_t x) {
  const auto byte = static_cast<uint32_t>(x >> 3);
  const uint32_t s = x & 7;
  const uint32_t n = src.RowBytes();
  for (uint32_t r = 0; r < src.height; ++r) {
    const uint8_t* from = src.Row(r);
    uint8_t* to = dst.Row(r);
    for (uint32_t j = 0; j < n; ++j) {
      // Inverted, a source byte shows its black bits as 1s; white bytes and white padding paste
      // nothing.
      const uint32_t black = static_cast<uint8_t>(~from[j]);
      if (black == 0) continue;
      // For x = 13: byte = 1 and s = 5, so a fully black byte clears the low 3 bits of to[1] and
      // the top 5 bits of to[2].
      to[byte + j] &= static_cast<uint8_t>(~(black >> s));
      if (s != 0 && byte + j + 1 < dst.rowBytes)
        to[byte + j + 1] &= static_cast<uint8_t>(~(black << (8 - s)));
    }
  }
}

void Whiten(Bitmap& b, uint32_t left, uint32_t top, uint32_t right, uint32_t bottom) {
  const uint32_t first = left >> 3;
  const uint32_t last = right >> 3;
  const auto firstMask = static_cast<uint8_t>(0xFFu >> (left & 7));
  // Columns are inclusive. For left = 3 and right = 5, both masks fall in byte 0: 0x1F & 0xFC =
  // 0x1C, which covers exactly columns 3 to 5.
  const auto lastMask = static_cast<uint8_t>(0xFFu << (7 - (right & 7)));
  for (uint32_t y = top; y <= bottom; ++y) {
    uint8_t* row = b.Row(y);
    if (first == last) {
      row[first] |= static_cast<uint8_t>(firstMask & lastMask);
      continue;
    }
    row[first] |= firstMask;
    if (last > first + 1) std::memset(row + first + 1, 0xFF, last - first - 1);
    row[last] |= lastMask;
  }
}

Extent BlackExtent(const Bitmap& b) {
  Extent e;
  for (uint32_t y = 0; y < b.height; ++y) {
    const uint8_t* row = b.Row(y);
    uint32_t last = 0;
    for (uint32_t j = 0; j < b.rowBytes; ++j) {
      const auto black = static_cast<uint32_t>(static_cast<uint8_t>(~row[j]));
      if (black == 0) continue;
      e.black += static_cast<uint32_t>(__builtin_popcount(black));
      // This is one past the rightmost black pixel in the byte. If the inverted byte 2 is 0x10,
      // ctz is 4 and last = 16 + 8 - 4 = 20, one past column 19. Later bytes overwrite it, so the
      // rightmost byte wins.
      last = j * 8 + 8 - static_cast<uint32_t>(__builtin_ctz(black));
    }
    if (last == 0) continue;
    e.height = y + 1;
    e.width = std::max(e.width, last);
  }
  return e;
}

uint64_t PixelHash(const Bitmap& b, Extent extent) {
  // The size is part of the seed, so the same bytes with a different extent hash differently.
  uint64_t h = SizeKey(extent.width, extent.height) * 0x9E3779B97F4A7C15u;
  // This hashes the same (width + 7) / 8 bytes per row that SameBlackPixels compares, so equal
  // bitmaps give equal hashes.
  const uint32_t n = (extent.width + 7) / 8;
  for (uint32_t y = 0; y < extent.height; ++y) {
    const uint8_t* p = b.Row(y);
    uint32_t i = 0;
    for (; i + 8 <= n; i += 8) {
      uint64_t word;
      std::memcpy(&word, p + i, 8);
      h = (h ^ word) * 0xFF51AFD7ED558CCDu;
      h ^= h >> 29;
    }
    for (; i < n; ++i) h = (h ^ p[i]) * 0xC4CEB9FE1A85EC53u;
  }
  return h ^ (h >> 32);
}

bool SameBlackPixels(const Bitmap& a, const BitmapView& b, Extent extent) {
  const uint32_t n = (extent.width + 7) / 8;
  for (uint32_t y = 0; y < extent.height; ++y)
    if (std::memcmp(a.Row(y), b.Row(y), n) != 0) return false;
  return true;
}

bool FindBlackPixel(const Bitmap& b, uint32_t& x, uint32_t& y) {
  // Only the first row starts at the byte that holds x; every later row starts at byte 0.
  uint32_t byte = x >> 3;
  for (; y < b.height; ++y, byte = 0) {
    const uint8_t* row = b.Row(y);
    for (; byte < b.rowBytes; ++byte) {
      if (row[byte] == 0xFF) continue;
      // The table gives the position of the first set bit of the inverted byte, that is, the first
      // black pixel in the byte.
      x = byte * 8 + kLeadingZeros[static_cast<uint8_t>(~row[byte])];
      return true;
    }
  }
  // When no black pixel is found, y is left at b.height.
  return false;
}

}  // namespace orvo::res::jbig2

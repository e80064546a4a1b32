/*
 * Turns a packed DIB into a checked Dib view and draws it into the bitmap selected into a memory
 * context. ReadDib parses the header, picks the colour masks or table, and trims the rows to the
 * bytes given. DibPixel then reads any pixel through that view, answering white outside the rows
 * present, so DrawDib and BlendDib can walk their rectangle without bounds checks of their own.
 * DrawDib combines each pixel with the destination by a raster operation, BlendDib by constant and
 * per-pixel alpha, and Whiten clears the whole target; all three return at once when no bitmap is
 * selected.
 */
#include "platform/dib_draw.h"

#include <algorithm>
#include <cstring>

#include "platform/device_context.h"

namespace orvo::platform {

namespace {

uint32_t Le32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

// The only compression values ReadDib accepts: uncompressed for every depth, and bit fields for 16
// and 32 bits.
constexpr uint32_t kBiRgb = 0, kBiBitfields = 3;
constexpr ColorRef kWhite = 0xFFFFFF;

// A channel picked out by a mask, scaled to 8 bits.
uint8_t Channel(uint32_t value, uint32_t mask) {
  if (mask == 0) return 0;
  // The mask is non-zero here, so the search for its lowest set bit ends. Example: the 16-bit red
  // mask 0x7C00 gives shift 10 and top 31; a field value of 16 scales to 16 * 255 / 31 = 131, and
  // 31 scales to 255.
  uint32_t shift = 0;
  while (!(mask >> shift & 1)) ++shift;
  const uint32_t top = mask >> shift;
  const uint32_t v = value >> shift & top;
  return static_cast<uint8_t>(top == 0 ? 0 : uint64_t(v) * 255 / top);
}

// Three-operand raster operation on 24-bit colours, bit by bit: the
// operation's index byte gives the result for each mix of pattern, source
// and destination bits.
ColorRef RasterOp(uint32_t rop, ColorRef pattern, ColorRef source, ColorRef dest) {
  // Bit `mix` of the index is the result where bits 2, 1 and 0 of mix are the pattern, source and
  // destination bits; each set bit ORs in the positions matching that mix. Example: SRCCOPY
  // 0x00CC0020 has index 0xCC, set for mixes 2, 3, 6 and 7, exactly those with the source bit, so
  // the result is the source.
  const uint32_t index = rop >> 16 & 0xFF;
  uint32_t out = 0;
  for (uint32_t mix = 0; mix < 8; ++mix) {
    if (!(index >> mix & 1)) continue;
    const uint32_t p = mix & 4 ? pattern : ~pattern, s = mix & 2 ? source : ~source,
                   d = mix & 1 ? dest : ~dest;
    out |= p & s & d;
  }
  // Complementing the operands sets the top byte, so the mask brings the result back to a 24-bit
  // colour.
  return out & 0xFFFFFF;
}

// A null context, or one with no bitmap selected, makes every drawing function return without
// drawing.
HBITMAP Target(HDC dc) { return dc != nullptr ? dc->bitmap : nullptr; }

}  // namespace

bool ReadDib(const uint8_t* info, uint64_t infoSize, const uint8_t* bits, uint64_t bitsSize, uint32_t usage,
             uint32_t firstRow, uint32_t rows, Dib* out) {
  Dib d{};
  // Palette-index colour tables, meaning any usage other than RGB, are refused.
  if (info == nullptr || bits == nullptr || infoSize < 12 || usage != kDibRgbColors) return false;
  const uint32_t headerSize = Le32(info);
  uint32_t compression = kBiRgb, used = 0;
  int64_t height;
  // The 12-byte core header has a 16-bit width and height and 3-byte table entries; longer headers
  // have 32-bit fields and 4-byte entries.
  if (headerSize == 12) {
    d.width = Le16(info + 4);
    height = static_cast<int16_t>(Le16(info + 6));
    d.bitCount = Le16(info + 10);
    d.colorSize = 3;
  } else {
    if (headerSize < 40 || headerSize > infoSize) return false;
    d.width = static_cast<int32_t>(Le32(info + 4));
    height = static_cast<int32_t>(Le32(info + 8));
    d.bitCount = Le16(info + 14);
    compression = Le32(info + 16);
    used = Le32(info + 32);
    d.colorSize = 4;
  }
  if (headerSize > infoSize) return false;
  // INT32_MIN is refused so that negating the height below cannot overflow; a negative height
  // marks a top-down image.
  if (d.width <= 0 || height == 0 || height == INT32_MIN) return false;
  d.bottomUp = height > 0;
  d.height = static_cast<int32_t>(height > 0 ? height : -height);
  switch (d.bitCount) {
    case 1:
    case 4:
    case 8:
      if (compression != kBiRgb) return false;
      // A used-colour count of 0 means the full 2^bitCount table, and a larger count is capped
      // there: 300 at 8 bits becomes 256.
      d.colorCount = used != 0 ? used : 1u << d.bitCount;
      if (d.colorCount > (1u << d.bitCount)) d.colorCount = 1u << d.bitCount;
      break;
    case 16:
    case 32:
      if (compression == kBiBitfields) {
        // A header of 52 bytes or more holds the masks at offset 40; after a 40-byte header they
        // follow it.
        const uint64_t at = headerSize >= 52 ? 40 : headerSize;  // masks in the header or after it
        if (at + 12 > infoSize) return false;
        for (int i = 0; i < 3; ++i) d.masks[i] = Le32(info + at + 4 * i);
      } else if (compression == kBiRgb) {
        // Uncompressed 16-bit pixels are 5-5-5 and 32-bit pixels are 8-8-8; 24-bit pixels are read
        // bytewise and need no masks.
        if (d.bitCount == 16)
          d.masks[0] = 0x7C00, d.masks[1] = 0x03E0, d.masks[2] = 0x001F;
        else
          d.masks[0] = 0xFF0000, d.masks[1] = 0x00FF00, d.masks[2] = 0x0000FF;
      } else {
        return false;
      }
      break;
    case 24:
      if (compression != kBiRgb) return false;
      break;
    default:
      return false;
  }
  if (d.colorCount > 0) {
    // After a 40-byte header with bit fields, the table starts past the 12 mask bytes.
    const uint64_t tableAt = headerSize + (compression == kBiBitfields && headerSize == 40 ? 12 : 0);
    // A short table is read as far as it goes; missing entries are black.
    const uint64_t room = infoSize > tableAt ? (infoSize - tableAt) / d.colorSize : 0;
    d.colorCount = static_cast<uint32_t>(std::min<uint64_t>(d.colorCount, room));
    d.colors = info + tableAt;
  }
  // Rows are padded to 4 bytes: width 3 at 24 bits is 72 bits, and (72 + 31) / 32 * 4 gives 12
  // bytes.
  d.stride = (uint64_t(d.width) * d.bitCount + 31) / 32 * 4;
  d.firstRow = firstRow;
  d.rowCount = rows != 0 ? rows : static_cast<uint32_t>(d.height);
  // A first row past the image fails, and the count is then cut to the rows that remain. Example:
  // height 10, firstRow 8 and rows 0 give 2 rows.
  if (d.firstRow >= uint32_t(d.height)) return false;
  d.rowCount = std::min<uint32_t>(d.rowCount, uint32_t(d.height) - d.firstRow);
  // Only rows wholly inside the given bytes are drawn.
  d.rowCount = static_cast<uint32_t>(std::min<uint64_t>(d.rowCount, bitsSize / d.stride));
  // The stride is at least 4, since width and bit count are positive; bytes short of one whole row
  // leave no rows, and the read fails.
  if (d.rowCount == 0) return false;
  d.bits = bits;
  *out = d;
  return true;
}

ColorRef DibPixel(const Dib& d, int32_t x, int32_t y) {
  if (x < 0 || y < 0 || x >= d.width || y >= d.height) return kWhite;
  // Callers count y from the top, but a bottom-up image stores its top row last. With height 10, y
  // 0 is stored row 9, which must lie in [firstRow, firstRow + rowCount).
  const int64_t stored = d.bottomUp ? int64_t(d.height) - 1 - y : y;
  if (stored < d.firstRow || stored >= int64_t(d.firstRow) + d.rowCount) return kWhite;
  const uint8_t* row = d.bits + uint64_t(stored - d.firstRow) * d.stride;
  auto table = [&](uint32_t i) -> ColorRef {
    // Indexes beyond the table read as black.
    if (i >= d.colorCount) return 0;
    const uint8_t* q = d.colors + uint64_t(i) * d.colorSize;
    // Table entries and 24-bit pixels are stored blue, green, red.
    return Rgb(q[2], q[1], q[0]);
  };
  switch (d.bitCount) {
    case 1:
      // The most significant bit or nibble comes first: x 5 at 1 bit is bit 2 of byte 0, and an
      // odd x at 4 bits is the low nibble.
      return table(row[x >> 3] >> (7 - (x & 7)) & 1);
    case 4:
      return table(row[x >> 1] >> (x & 1 ? 0 : 4) & 0xF);
    case 8:
      return table(row[x]);
    case 16: {
      const uint32_t v = Le16(row + 2 * x);
      return Rgb(Channel(v, d.masks[0]), Channel(v, d.masks[1]), Channel(v, d.masks[2]));
    }
    case 24: {
      const uint8_t* p = row + 3 * uint64_t(x);
      return Rgb(p[2], p[1], p[0]);
    }
    default: {
      const uint32_t v = Le32(row + 4 * uint64_t(x));
      return Rgb(Channel(v, d.masks[0]), Channel(v, d.masks[1]), Channel(v, d.masks[2]));
    }
  }
}

void DrawDib(HDC dc, const Dib& dib, int32_t x, int32_t y, int32_t width, int32_t height, uint32_t rop) {
  HBITMAP target = Target(dc);
  if (target == nullptr) return;
  // The rectangle is cut to the bitmap's width and height, and the destination always starts at
  // (0, 0) whatever x and y are.
  const int32_t w = std::min(width, target->width), h = std::min(height, target->height);
  // SRCCOPY writes the source as it is and skips reading the destination; other operations get
  // pattern 0.
  const bool copy = rop == 0x00CC0020;
  for (int32_t row = 0; row < h; ++row) {
    for (int32_t col = 0; col < w; ++col) {
      const ColorRef s = DibPixel(dib, int32_t(int64_t(x) + col), int32_t(int64_t(y) + row));
      SetPixel(dc, col, row, copy ? s : RasterOp(rop, 0, s, GetPixel(dc, col, row)));
    }
  }
}

void BlendDib(HDC dc, const Dib& dib, int32_t x, int32_t y, int32_t width, int32_t height, uint32_t blend) {
  HBITMAP target = Target(dc);
  if (target == nullptr) return;
  // Constant alpha comes from bits 16..23; bit 24 asks for per-pixel alpha, which is honoured only
  // for 32-bit DIBs.
  const uint32_t constant = blend >> 16 & 0xFF;
  const bool perPixel = (blend >> 24 & 1) && dib.bitCount == 32;
  const int32_t w = std::min(width, target->width), h = std::min(height, target->height);
  for (int32_t row = 0; row < h; ++row) {
    for (int32_t col = 0; col < w; ++col) {
      const int32_t sx = int32_t(int64_t(x) + col), sy = int32_t(int64_t(y) + row);
      const ColorRef s = DibPixel(dib, sx, sy);
      uint32_t alpha = 255;
      // Per-pixel alpha is byte 3 of the stored 32-bit pixel, found through the same row mapping
      // DibPixel uses; outside the rows present it stays 255.
      if (perPixel && sx >= 0 && sy >= 0 && sx < dib.width && sy < dib.height) {
        const int64_t stored = dib.bottomUp ? int64_t(dib.height) - 1 - sy : sy;
        if (stored >= dib.firstRow && stored < int64_t(dib.firstRow) + dib.rowCount)
          alpha = dib.bits[uint64_t(stored - dib.firstRow) * dib.stride + 4 * uint64_t(sx) + 3];
      }
      const ColorRef dst = GetPixel(dc, col, row);
      ColorRef out = 0;
      for (int c = 0; c < 3; ++c) {
        const uint32_t sc = s >> (8 * c) & 0xFF, dc8 = dst >> (8 * c) & 0xFF;
        // Premultiplied source (per-pixel alpha) or plain source.
        const uint32_t src = perPixel ? sc : sc * alpha / 255;
        // Each channel is src * constant / 255 plus dest * (1 - alpha * constant / 255²). Example:
        // a plain source with alpha 255 and constant 128 gives (sc * 128 + dc * 127) / 255, an
        // even mix; constant 255 gives the source alone.
        const uint32_t v = (src * constant + dc8 * (255 * 255 - alpha * constant) / 255) / 255;
        // The clamp keeps the channel within its byte when a premultiplied channel exceeds its
        // alpha.
        out |= std::min<uint32_t>(v, 255) << (8 * c);
      }
      SetPixel(dc, col, row, out);
    }
  }
}

void Whiten(HDC dc) {
  HBITMAP target = Target(dc);
  if (target == nullptr) return;
  // Covers the whole bitmap, not a rectangle.
  for (int32_t row = 0; row < target->height; ++row)
    for (int32_t col = 0; col < target->width; ++col) SetPixel(dc, col, row, kWhite);
}

}  // namespace orvo::platform

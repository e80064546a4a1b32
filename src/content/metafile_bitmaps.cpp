// Metafile records that carry bitmaps: the bit-block transfers and the DIB
// pattern brush. Each record's DIB is drawn one to one into a bitmap of
// the platform layer (so a bitmap is never larger than the pixels the file
// holds), combined by the record's raster operation, made an image of the
// document and placed at the record's destination size.
#include <algorithm>
#include <cstring>
#include <memory>

#include "content/metafile_ops.h"
#include "content/metafile_record.h"
#include "content/paint_box.h"
#include "content/paths.h"
#include "content/resource_use.h"
#include "core/memory.h"
#include "document/document.h"
#include "platform/dib_draw.h"

namespace orvo::content::emf {

namespace {

using platform::EmfI32;
using platform::EmfU32;

constexpr uint32_t kSrcCopy = 0x00CC0020;

// A bitmap selected into a memory context; both released on every path,
// the context first, which lets the bitmap go.
struct DcEnd {
  void operator()(HDC dc) const noexcept { platform::DeleteDC(dc); }
};
struct BitmapEnd {
  void operator()(HBITMAP b) const noexcept { platform::DeleteObject(b); }
};
class DrawingBitmap {
 public:
  DrawingBitmap(TEMFPlayer& p, int32_t width, int32_t height, bool monochrome) {
    TPDFLib* lib = cos::LibOf(p.pbx->doc);
    HDC reference = p.pbx->doc->referenceDC;
    bitmap_.reset(monochrome ? platform::CreateBitmap(lib, width, height, 1, 1, nullptr)
                             : platform::CreateCompatibleBitmap(lib, reference, width, height));
    if (!bitmap_) Raise(lib, err::kGdiError);
    dc_.reset(platform::CreateCompatibleDC(lib, reference));
    platform::SelectObject(dc_.get(), bitmap_.get());
  }
  HDC dc() const { return dc_.get(); }
  HBITMAP bitmap() const { return bitmap_.get(); }

 private:
  // Declared in this order so that the context ends before the bitmap.
  std::unique_ptr<TPlatformBitmap, BitmapEnd> bitmap_;
  std::unique_ptr<TPlatformDC, DcEnd> dc_;
};

// The packed DIB a record points at, with `rows` rows from `firstRow`.
bool DibOf(const EmfRecord& r, uint32_t offInfo, uint32_t offBits, uint32_t usage, uint32_t firstRow,
           uint32_t rows, platform::Dib* out) {
  auto field = [&](uint32_t o) { return o + 4 <= r.size ? EmfU32(r.data + o) : 0; };
  const uint32_t infoAt = field(offInfo), infoSize = field(offInfo + 4);
  const uint32_t bitsAt = field(offBits), bitsSize = field(offBits + 4);
  auto fits = [&](uint64_t at, uint64_t size) { return at != 0 && at <= r.size && size <= r.size - at; };
  if (!fits(infoAt, infoSize) || !fits(bitsAt, bitsSize)) return false;
  return platform::ReadDib(r.data + infoAt, infoSize, r.data + bitsAt, bitsSize, usage, firstRow, rows, out);
}

struct Placement {
  int32_t x, y, width, height;  // logical units
};

// Draws the DIB's rectangle (from its top-left corner) into a new bitmap
// and places that at the destination. Only the part of the rectangle the
// DIB holds pixels for is drawn, the destination cut down with it, so a
// bitmap is never larger than the file's pixels.
void DrawAndPlace(TEMFPlayer& p, const platform::Dib& dib, int32_t sx, int32_t sy, int32_t sw, int32_t sh,
                  Placement to, uint32_t rop, bool whiten, bool blend = false, uint32_t blendFunction = 0) {
  if (sw <= 0 || sh <= 0 || to.width == 0 || to.height == 0) return;
  const int64_t top = dib.bottomUp ? int64_t(dib.height) - dib.firstRow - dib.rowCount : dib.firstRow;
  const int64_t x0 = std::max<int64_t>(sx, 0), x1 = std::min<int64_t>(int64_t(sx) + sw, dib.width);
  const int64_t y0 = std::max<int64_t>(sy, top), y1 = std::min<int64_t>(int64_t(sy) + sh, top + dib.rowCount);
  if (x0 >= x1 || y0 >= y1) return;
  const auto w = static_cast<int32_t>(x1 - x0), h = static_cast<int32_t>(y1 - y0);
  DrawingBitmap target(p, w, h, dib.bitCount == 1 && rop == kSrcCopy && !blend);
  if (whiten) platform::Whiten(target.dc());
  if (blend)
    platform::BlendDib(target.dc(), dib, int32_t(x0), int32_t(y0), w, h, blendFunction);
  else
    platform::DrawDib(target.dc(), dib, int32_t(x0), int32_t(y0), w, h, rop);
  platform::GdiFlush();
  TPBX* pbx = p.pbx;
  const uint32_t index = kMetafileOps.bitmapImage(pbx->doc, target.bitmap());
  // The destination of the part drawn, in logical units.
  auto along = [](int64_t origin, int64_t size, int64_t from, int64_t whole) {
    const int64_t at = origin + size * from / whole;
    return platform::SaturateToInt32(double(at));
  };
  const int32_t dx = along(to.x, to.width, x0 - sx, sw), dy = along(to.y, to.height, y0 - sy, sh);
  const int32_t dw = int32_t(int64_t(to.width) * w / sw), dh = int32_t(int64_t(to.height) * h / sh);
  ShowImage(pbx, index, MapX(p, dx), MapY(p, dy), LengthX(p, dw), LengthY(p, dh), 0);
}

// A bottom-up DIB counts a source row from its bottom edge.
int32_t TopOf(const platform::Dib& dib, int32_t y, int32_t height) {
  return dib.bottomUp ? platform::SaturateToInt32(double(int64_t(dib.height) - y - height)) : y;
}

bool Empty(const EmfRecord& r) {
  return EmfI32(r.data + 16) < EmfI32(r.data + 8) || EmfI32(r.data + 20) < EmfI32(r.data + 12);
}

void PlayBitmapRecord(TEMFPlayer& p, const EmfRecord& r) {
  auto i32 = [&](uint32_t o) { return o + 4 <= r.size ? EmfI32(r.data + o) : 0; };
  auto u32 = [&](uint32_t o) { return o + 4 <= r.size ? EmfU32(r.data + o) : 0u; };
  platform::Dib dib;
  switch (r.type) {
    case 76:  // BITBLT: one to one from a source context's bitmap
      if (r.size < 100 || !DibOf(r, 84, 92, u32(80), 0, 0, &dib)) return;
      return DrawAndPlace(p, dib, i32(44), i32(48), i32(32), i32(36), {i32(24), i32(28), i32(32), i32(36)},
                          u32(40), false);
    case 77:  // STRETCHBLT
      if (r.size < 108 || Empty(r) || !DibOf(r, 84, 92, u32(80), 0, 0, &dib)) return;
      return DrawAndPlace(p, dib, i32(44), i32(48), i32(100), i32(104), {i32(24), i32(28), i32(32), i32(36)},
                          u32(40), false);
    case 114:  // ALPHABLEND: the source over white
      if (r.size < 108 || !DibOf(r, 84, 92, u32(80), 0, 0, &dib)) return;
      return DrawAndPlace(p, dib, i32(44), i32(48), i32(100), i32(104), {i32(24), i32(28), i32(32), i32(36)},
                          kSrcCopy, true, true, u32(40));
    case 80: {  // SETDIBITSTODEVICE: a band of rows, drawn unscaled
      if (r.size < 76 || !DibOf(r, 48, 56, u32(64), u32(68), u32(72), &dib)) return;
      const int32_t w = i32(40), h = i32(44);
      return DrawAndPlace(p, dib, i32(32), TopOf(dib, i32(36), h), w, h, {i32(24), i32(28), w, h}, kSrcCopy,
                          false);
    }
    case 81: {  // STRETCHDIBITS
      if (r.size < 80 || Empty(r) || !DibOf(r, 48, 56, u32(64), 0, 0, &dib)) return;
      const int32_t h = i32(44);
      return DrawAndPlace(p, dib, i32(32), TopOf(dib, i32(36), h), i32(40), h,
                          {i32(24), i32(28), i32(72), i32(76)}, u32(68), true);
    }
    default:
      return;
  }
}

bool AllowedBitBltRop(uint32_t rop) {
  static constexpr uint32_t kRops[] = {0x00000042, 0x001100A6, 0x00330008, 0x00440328, 0x00550009,
                                       0x00660046, 0x008800C6, 0x00BB0226, 0x00C000CA, 0x00CC0020,
                                       0x00EE0086, 0x00F00021, 0x00FB0A09, 0x00FF0062};
  for (uint32_t r : kRops)
    if (r == rop) return true;
  return false;
}

// A rectangle filled with the brush, for bit-block records without a
// source bitmap.
void BrushFill(TEMFPlayer& p, double l, double t, double r, double b, bool device) {
  ApplyBrushColor(p, true);
  if (device)
    DeviceRect(p, int32_t(l), int32_t(t), int32_t(r), int32_t(b));
  else
    Rectangle(p.pbx, l, t, r, b);
  PaintOp(p, "f");
}

}  // namespace

void EmrBitBlt(TEMFPlayer& p, const EmfRecord& r) {
  const Fields f{r};
  if (!f.Has(8, 92) || !AllowedBitBltRop(f.U(40)) || p.pathOpen) return;
  const bool textFill = p.textFill;
  EndTextFill(p);
  const int32_t cx = f.I(32), cy = f.I(36);
  if (f.U(88) != 0 && f.U(96) != 0) {
    PlayBitmapRecord(p, r);
  } else if (cx <= 0 || cy <= 0) {
    PaintOp(p, "n");
  } else {
    BrushFill(p, f.I(8), f.I(12), f.I(16), f.I(20), true);
  }
  p.textFill = textFill;
}

void EmrStretchBltOrAlphaBlend(TEMFPlayer& p, const EmfRecord& r) {
  const Fields f{r};
  if (!f.Has(8, 100)) return;
  const int32_t l = f.I(8), t = f.I(12), rr = f.I(16), b = f.I(20);
  const int32_t x = f.I(24), y = f.I(28), cx = f.I(32), cy = f.I(36);
  const bool source =
      r.type == kStretchBlt ? f.U(84) != 0 && f.U(92) != 0 : f.Has(100, 8) && f.I(100) > 0 && f.I(104) > 0;
  if (r.type == kStretchBlt && (rr < l || b < t)) return;
  if (source) return PlayBitmapRecord(p, r);
  if (cx <= 0 || cy <= 0) return PaintOp(p, "n");
  BrushFill(p, MapX(p, x), MapY(p, y), MapX(p, platform::SaturateToInt32(double(x) + cx)),
            MapY(p, platform::SaturateToInt32(double(y) + cy)), false);
}

void EmrDibits(TEMFPlayer& p, const EmfRecord& r) { PlayBitmapRecord(p, r); }

void EmrCreateDibPatternBrush(TEMFPlayer& p, const EmfRecord& r) {
  if (r.size < 32) return;
  const uint32_t slot = EmfU32(r.data + 8);
  if (slot >= p.handleCount) return;
  platform::DeleteObject(p.handles[slot]);
  p.handles[slot] = nullptr;
  platform::Dib dib;
  // A brush needs every row of its cell.
  if (!DibOf(r, 16, 24, EmfU32(r.data + 12), 0, 0, &dib) || dib.rowCount != uint32_t(dib.height)) return;
  TPBX* pbx = p.pbx;
  TPDFDoc* doc = pbx->doc;
  TPDFLib* lib = cos::LibOf(doc);
  uint32_t index;
  {
    DrawingBitmap cell(p, dib.width, dib.height, dib.bitCount == 1);
    platform::DrawDib(cell.dc(), dib, 0, 0, dib.width, dib.height, kSrcCopy);
    platform::GdiFlush();
    index = kMetafileOps.bitmapImage(doc, cell.bitmap());
  }
  const auto w = static_cast<uint32_t>(dib.width), h = static_cast<uint32_t>(dib.height);
  TCosObj* pattern = CreateTilingPattern(doc, w, h, dib.width, dib.height);
  PaintBoxPtr cell(PatternPaintBox(pattern));
  ShowImage(cell.get(), index, 0, 0, w, h, 0);
  Close(cell.get(), false);
  cell.release();
  // The brush keeps its own copy of the packed DIB (header, then pixels);
  // selecting the brush finds the pattern by that copy's address.
  const uint32_t infoSize = EmfU32(r.data + 20), bitsSize = EmfU32(r.data + 28);
  const size_t size = CheckedAdd(lib, infoSize, bitsSize);
  auto copy = MakeCtxPtr(lib, static_cast<uint8_t*>(MemAlloc(lib, size > 0 ? size : 1)));
  std::memcpy(copy.get(), r.data + EmfU32(r.data + 16), infoSize);
  std::memcpy(copy.get() + infoSize, r.data + EmfU32(r.data + 24), bitsSize);
  GrowForAppend(lib, p.patterns, p.patternCount, p.patternCapacity);
  platform::HGDIOBJ brush = platform::CreateBrush(lib, 5, 0, reinterpret_cast<uintptr_t>(copy.get()));
  p.patterns[p.patternCount++] = PatternBrush{pattern, copy.release()};
  p.handles[slot] = brush;
}

}  // namespace orvo::content::emf

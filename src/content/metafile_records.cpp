// The output of each metafile record the player handles.
#include <cmath>
#include <cstring>
#include <numbers>

#include "content/metafile_player.h"
#include "content/paths.h"
#include "content/resource_use.h"
#include "content/state_ops.h"
#include "content/text.h"
#include "core/memory.h"

namespace orvo::content {

namespace {

using platform::EmfF32;
using platform::EmfI16;
using platform::EmfI32;
using platform::EmfRecord;
using platform::EmfU32;

constexpr double kPi = std::numbers::pi;

// Record type numbers that HandleRecord switches on. The 16-bit point variants sit together from
// kPolyBezier16 to kPolyDraw16, and HandleRecord relies on that range to tell 4-byte points from
// 8-byte ones.
enum : uint32_t {
  kPolyBezier = 2,
  kPolygon = 3,
  kPolyline = 4,
  kPolyBezierTo = 5,
  kPolylineTo = 6,
  kPolyPolyline = 7,
  kPolyPolygon = 8,
  kSetWindowExt = 9,
  kSetWindowOrg = 10,
  kSetViewportExt = 11,
  kSetViewportOrg = 12,
  kSetPixel = 15,
  kSetMapMode = 17,
  kSetBkMode = 18,
  kSetPolyFillMode = 19,
  kSetStretchBltMode = 21,
  kSetTextAlign = 22,
  kSetTextColor = 24,
  kSetBkColor = 25,
  kMoveTo = 27,
  kIntersectClipRect = 30,
  kSaveDC = 33,
  kRestoreDC = 34,
  kSetWorldTransform = 35,
  kModifyWorldTransform = 36,
  kSelectObject = 37,
  kCreatePen = 38,
  kCreateBrush = 39,
  kDeleteObject = 40,
  kAngleArc = 41,
  kEllipse = 42,
  kRectangle = 43,
  kRoundRect = 44,
  kArc = 45,
  kChord = 46,
  kPie = 47,
  kLineTo = 54,
  kArcTo = 55,
  kPolyDraw = 56,
  kSetArcDirection = 57,
  kBeginPath = 59,
  kCloseFigure = 61,
  kFillPath = 62,
  kStrokeAndFillPath = 63,
  kStrokePath = 64,
  kSelectClipPath = 67,
  kAbortPath = 68,
  kFillRgn = 71,
  kExtSelectClipRgn = 75,
  kBitBlt = 76,
  kStretchBlt = 77,
  kSetDIBitsToDevice = 80,
  kStretchDIBits = 81,
  kExtCreateFont = 82,
  kExtTextOutA = 83,
  kExtTextOutW = 84,
  kPolyBezier16 = 85,
  kPolygon16 = 86,
  kPolyline16 = 87,
  kPolyBezierTo16 = 88,
  kPolylineTo16 = 89,
  kPolyPolyline16 = 90,
  kPolyPolygon16 = 91,
  kPolyDraw16 = 92,
  kCreateDibPatternBrush = 94,
  kExtCreatePen = 95,
  kSmallTextOut = 108,
  kAlphaBlend = 114,
};

// Option bits of the text records. Text reads kEtoOpaque, kEtoClipped, kEtoGlyphIndex and kEtoPdy.
// SmallText reads kEtoNoRect, which drops the clip rectangle and moves the text forward, and
// kEtoSmallChars, which selects one byte per character.
constexpr uint32_t kEtoOpaque = 0x2, kEtoClipped = 0x4, kEtoGlyphIndex = 0x10, kEtoNoRect = 0x100,
                   kEtoSmallChars = 0x200, kEtoPdy = 0x2000;

// A record's fields, read only inside its size.
struct Fields {
  const EmfRecord& r;
  // The offset is checked first, so `r.size - offset` cannot wrap. Both arguments are 64-bit, so a
  // product passed as a length cannot overflow. For example, with size 20, Has(16, 8) compares 8
  // against 4 and fails.
  bool Has(uint64_t offset, uint64_t length) const { return offset <= r.size && length <= r.size - offset; }
  // A 32-bit field that does not end inside the record reads as 0 instead of bytes past it. The
  // handlers rely on this for optional trailing fields.
  int32_t I(uint32_t o) const { return o + 4 <= r.size ? EmfI32(r.data + o) : 0; }
  uint32_t U(uint32_t o) const { return o + 4 <= r.size ? EmfU32(r.data + o) : 0; }
  float F(uint32_t o) const { return o + 4 <= r.size ? EmfF32(r.data + o) : 0; }
};

struct Pt {
  int32_t x, y;
};

// Points stored from `offset` on, 8 bytes each (32-bit) or 4 (16-bit).
struct Points {
  const uint8_t* data = nullptr;
  uint32_t count = 0;
  bool wide = true;
  // No bounds check is made here. Callers keep i below count, and the whole array was checked
  // against the record size by PointsAt or Polys.
  Pt operator[](uint32_t i) const {
    const uint8_t* at = data + size_t(i) * (wide ? 8 : 4);
    if (wide) return Pt{EmfI32(at), EmfI32(at + 4)};
    // 16-bit coordinates are widened to the same 32-bit Pt, so the drawing code never sees the
    // difference.
    return Pt{EmfI16(at), EmfI16(at + 2)};
  }
};

// The point array of a record; empty when it does not fit the record.
Points PointsAt(const Fields& f, uint32_t countOffset, uint32_t dataOffset, bool wide) {
  Points pts;
  // The count is read before it is validated. If its four bytes do not fit, the first Has fails
  // and the empty Points is returned. The byte length is computed in 64 bits, so a huge count
  // fails the check instead of wrapping.
  const uint32_t n = f.U(countOffset);
  if (!f.Has(countOffset, 4) || !f.Has(dataOffset, uint64_t(n) * (wide ? 8 : 4))) return pts;
  pts.data = f.r.data + dataOffset;
  pts.count = n;
  pts.wide = wide;
  return pts;
}

// A wrapper built afresh for each record by HandleRecord. It has no state of its own: it works on
// the shared TEMFPlayer and its paint box, maps logical coordinates, writes path operators and
// keeps `figure` in step with them.
struct Player {
  TEMFPlayer& p;
  TPBX* pbx;

  // The low four bits of the pen style hold the line style. kNullPen there means nothing is
  // stroked.
  bool NullPen() const { return (p.penStyle & 0xF) == kNullPen; }
  double X(int32_t x) const { return MapX(p, x); }
  double Y(int32_t y) const { return MapY(p, y); }
  // All path operators go through this, so `figure` always reflects whether the content has a
  // current point.
  void Op(const char* op) {
    PathOp(pbx, op);
    // Every operator but "h" paints or ends the path; "h" leaves the
    // figure's start as the current point.
    if (std::strcmp(op, "h") != 0) p.figure = 0;
  }
  void Move(Pt a) {
    MoveTo(pbx, X(a.x), Y(a.y));
    p.figure = 1;
  }
  // A figure to draw on: lines and curves start at the current position.
  void FromCurrentPosition() {
    // Only opens a figure when none is open. Otherwise the path's own current point is kept, so
    // consecutive records join into one figure.
    if (!p.figure) Move(Pt{p.curX, p.curY});
  }
  void Line(Pt a) { LineTo(pbx, X(a.x), Y(a.y)); }
  void Curve(Pt a, Pt b, Pt c) { CurveTo(pbx, X(a.x), Y(a.y), X(b.x), Y(b.y), X(c.x), Y(c.y)); }

  // Inside an open path, nothing is painted and the figures wait for the path's closing record.
  // Outside one, the figures are stroked, or ended with "n" under the null pen so they do not leak
  // into the next painting operator.
  void LinePaint() {
    if (!p.pathOpen) Op(NullPen() ? "n" : "S");
  }
  // The choice of operator is as follows. A null brush gives stroke only ("S", or "n" under the
  // null pen). A null pen gives fill only. Otherwise both fill and stroke ("B") are used. The
  // even-odd mode selects the starred forms. For example, a solid brush, the null pen and even-odd
  // give "f*".
  void ShapePaint(bool checkPath = true) {
    if (checkPath && p.pathOpen) return;
    if (p.nullBrush)
      Op(NullPen() ? "n" : "S");
    else if (NullPen())
      Op(p.evenOdd ? "f*" : "f");
    else
      Op(p.evenOdd ? "B*" : "B");
  }

  // The graphics state a clip's "Q" discarded, written again.
  void ReapplyAfterClip() {
    // StateRestore pops the state saved when the previous clip was opened. That discards every
    // colour, dash and width written since, so these are written again. Colours still kUnknown are
    // skipped because nothing had been written for them. The brush is forced because the
    // fill-colour cache no longer matches the content, and fontChanged makes the next text
    // reselect the font.
    StateRestore(pbx);
    p.fontChanged = 1;
    if (p.penColor != kUnknown) ApplyPenColor(p);
    if (p.brushColor != kUnknown) ApplyBrushColor(p, true);
    ApplyPenStyle(p);
    ApplyPenWidth(p);
  }
  // Does the same restore-and-rewrite before a clip path replaces an open clip.
  void ReapplyAfterClipPath() {
    StateRestore(pbx);
    ApplyPenWidth(p);
    if (p.brushColor != kUnknown) ApplyBrushColor(p, true);
    ApplyPenStyle(p);
    if (p.penColor != kUnknown) ApplyPenColor(p);
    p.fontChanged = 1;
  }
  // Saves the state and clips again to the rectangle kept from the last INTERSECTCLIPRECT. The
  // leading "n" ends any pending path. The "W" and "n" that follow set the clip without painting.
  void RectClipAgain() {
    StateStore(pbx);
    Op("n");
    Rectangle(pbx, X(p.clipRect[0]), Y(p.clipRect[1]), X(p.clipRect[2]), Y(p.clipRect[3]));
    Op("W");
    Op("n");
  }
  // After a text record's own clip: a rectangle clip open before comes
  // back, any other is dropped.
  void ClipAfterText(bool hadClip) {
    // By this point the caller has restored the state, which took the earlier clip with it. A
    // rectangle clip can be rebuilt from clipRect. A path or region clip cannot, so it is only
    // marked closed.
    if (hadClip && p.rectClip) {
      RectClipAgain();
    } else if (hadClip) {
      p.clipOpen = 0;
    }
  }
  // Device rectangles, drawn without the world transform.
  void DeviceRect(int32_t l, int32_t t, int32_t r, int32_t b) {
    // The flag is raised only around this one rectangle. Drawing after it goes through the world
    // transform again.
    pbx->worldPointInUse = 1;
    Rectangle(pbx, l, t, r, b);
    pbx->worldPointInUse = 0;
  }

  // The layout is: number of polygons at 24, total points at 28, one count per polygon from 32,
  // then the points. Each polygon is a move followed by lines. Closed ones return to their first
  // point with a line. All figures are painted once at the end. For example, counts 3 and 2 with
  // total 5 use points 0–2 and then 3–4.
  void Polys(const Fields& f, bool wide, bool closed) {
    const uint32_t polys = f.U(8 + 16);
    const uint32_t total = f.U(8 + 20);
    const uint64_t countsEnd = 32 + uint64_t(polys) * 4;
    if (!f.Has(24, 8) || !f.Has(32, uint64_t(polys) * 4) ||
        !f.Has(countsEnd, uint64_t(total) * (wide ? 8 : 4)))
      return;
    Points pts;
    pts.data = f.r.data + countsEnd;
    pts.count = total;
    pts.wide = wide;
    uint64_t at = 0;
    for (uint32_t i = 0; i < polys; ++i) {
      const uint32_t n = f.U(32 + 4 * i);
      // `at` never exceeds `total`, so this subtraction cannot wrap. A count larger than the
      // points left ends the loop, and the figures drawn so far are still painted.
      if (n > total - at) break;
      if (n > 0) {
        Move(pts[uint32_t(at)]);
        for (uint32_t k = 1; k < n; ++k) Line(pts[uint32_t(at + k)]);
        if (closed) Line(pts[uint32_t(at)]);
      }
      at += n;
    }
    if (closed)
      ShapePaint();
    else
      LinePaint();
  }

  // The layout is: count at 24, points from 28, then one type byte per point. A type with bits 6
  // both set moves. Bit 2 draws a line. Bit 4 starts a curve of three points, which is skipped
  // when fewer than three points remain. Bit 1 on the last point used closes back to the figure's
  // start. Points of any other type are skipped.
  void PolyDraw(const Fields& f, bool wide) {
    const Points pts = PointsAt(f, 24, 28, wide);
    const uint64_t typesAt = 28 + uint64_t(pts.count) * (wide ? 8 : 4);
    if (pts.count == 0 || !f.Has(typesAt, pts.count)) return;
    const uint8_t* types = f.r.data + typesAt;
    // Outside a path, any pending path is ended first. Inside one, the earlier figures must stay.
    if (!p.pathOpen) Op("n");
    // The start defaults to the current position, so a close before any move returns there.
    Pt start{p.curX, p.curY};
    for (uint32_t i = 0; i < pts.count; ++i) {
      const uint8_t t = types[i];
      uint32_t last = i;
      if ((t & 6) == 6) {
        Move(pts[i]);
        start = pts[i];
        p.curX = start.x, p.curY = start.y;
        continue;
      }
      if (t & 2) {
        FromCurrentPosition();
        Line(pts[i]);
      } else if ((t & 4) && i + 2 < pts.count) {
        FromCurrentPosition();
        Curve(pts[i], pts[i + 1], pts[i + 2]);
        last = i + 2;
        // Together with the loop's increment, this consumes the curve's three points.
        i += 2;
      } else {
        continue;
      }
      p.curX = pts[last].x, p.curY = pts[last].y;
      if (types[last] & 1) {
        Line(start);
        p.curX = start.x, p.curY = start.y;
      }
    }
    LinePaint();
  }

  // The point of the box's inscribed ellipse in the direction of (px, py),
  // as the arc drawing places its ends.
  static Pt ArcEnd(double x1, double y1, double x2, double y2, double px, double py) {
    // The box's centre, and radii that are half a unit short of half its size, never negative. The
    // angle is the ellipse's parametric angle whose point lies on the ray from the centre towards
    // (px, py), with y flipped because it grows downwards. For example, the box 0,0,11,11 with the
    // point (20, 5.5) gives t = 0 and the end (10, 5) after truncation.
    const double cx = (x1 + x2) / 2, cy = (y1 + y2) / 2;
    const double rx = std::fmax((std::fabs(x1 - x2) - 1) / 2, 0),
                 ry = std::fmax((std::fabs(y1 - y2) - 1) / 2, 0);
    const double t = std::atan2(-(py - cy) * rx, (px - cx) * ry);
    return Pt{static_cast<int32_t>(cx + rx * std::cos(t)), static_cast<int32_t>(cy - ry * std::sin(t))};
  }

  // Writes only what differs from what the player last wrote. A penStyle still kUnknown forces the
  // join and cap out. The join field 0x1000 maps to 2, 0x2000 to 0 and anything else to 1. The cap
  // field 0x100 maps to 2, 0x200 to 0 and anything else to 1.
  void SelectPen(const platform::LogPen& pen) {
    if (pen.color != p.penColor) {
      p.penColor = pen.color;
      ApplyPenColor(p);
    }
    const uint32_t old = p.penStyle;
    p.penStyle = pen.style;
    const bool unknown = old == kUnknown;
    if (unknown || (old & 0xF000) != (pen.style & 0xF000)) {
      const uint32_t join = pen.style & 0xF000;
      SetLineJoin(pbx, join == 0x1000 ? 2 : join == 0x2000 ? 0 : 1);
    }
    if (unknown || (old & 0xF00) != (pen.style & 0xF00)) {
      const uint32_t cap = pen.style & 0xF00;
      SetLineCap(pbx, cap == 0x100 ? 2 : cap == 0x200 ? 0 : 1);
    }
    if (unknown || (old & 0xF) != (pen.style & 0xF)) ApplyPenStyle(p);
    if (pen.width != p.penWidth) {
      p.penWidth = pen.width;
      ApplyPenWidth(p);
    }
  }

  // A linear search of the pattern brushes made so far, by the address of their owned DIB. Returns
  // null when none matches.
  const PatternBrush* PatternOf(uintptr_t dib) const {
    for (uint32_t i = 0; i < p.patternCount; ++i)
      if (reinterpret_cast<uintptr_t>(p.patterns[i].dib) == dib) return &p.patterns[i];
    return nullptr;
  }

  void SelectBrush(const platform::LogBrush& brush) {
    p.nullBrush = 0;
    // For brush styles 5 and 8, the hatch field is matched against the pattern DIBs. A brush
    // without a match falls through and is treated as a solid colour. A matched pattern leaves
    // brushColor as it was.
    if (brush.style == 5 || brush.style == 8) {
      if (const PatternBrush* pattern = PatternOf(brush.hatch)) {
        EndText(pbx);
        SetPatternFill(pbx, pattern->pattern);
        // The fill is a pattern now: the next solid colour must be written.
        p.lastFill = kUnknown;
        return;
      }
    }
    p.brushColor = brush.color;
    p.nullBrush = brush.style == kNullBrushStyle;
    // Inside a path, or while the fill colour serves text, the colour is only recorded. It is
    // written later, for example by EndTextFill or by BrushFill's forced write.
    if (!p.pathOpen && !p.textFill) ApplyBrushColor(p, false);
  }

  void SelectFontValue(const platform::GdiFont& font) {
    const platform::LogFont &a = p.font.log, &b = font.log;
    // When only escapement or orientation differ, those two are copied and the font is not
    // reselected. Text passes the angle with each draw instead of changing the font.
    if (std::strcmp(a.faceName, b.faceName) == 0 && std::strcmp(p.font.faceUtf8, font.faceUtf8) == 0 &&
        a.italic == b.italic && a.weight == b.weight && a.charSet == b.charSet &&
        a.strikeOut == b.strikeOut && a.underline == b.underline && a.height == b.height &&
        a.width == b.width) {
      p.font.log.escapement = b.escapement;
      p.font.log.orientation = b.orientation;
      return;
    }
    p.font = font;
    p.fontChanged = 1;
  }

  void SetTextAlign(uint32_t a) {
    // Horizontal bits 2 mean right (2) and 6 mean centre (1). Vertical bits 8 mean bottom (2) and
    // 0x18 mean baseline (1). Anything else is left or top. For example, 0x1E gives centre,
    // baseline and no update of the current position.
    const uint32_t h = a & 6, v = a & 0x18;
    p.hAlign = h == 2 ? 2 : h == 6 ? 1 : 0;
    p.vAlign = v == 8 ? 2 : v == 0x18 ? 1 : 0;
    p.updateCP = a & 1;
  }

  void SelectObject(uint32_t index) {
    // Objects with the high bit set are stock objects. They are selected into the context first,
    // so its saved state follows. Stock numbers 0–4 are brushes with the greys of kBrushes, 5 is
    // the null brush, 6 and 7 are the white and black pens, and 8 is the null pen. Numbers 10–13
    // only change the face to Arial. Any other number changes nothing but the context.
    if (index & 0x80000000u) {
      const uint32_t stock = index & 0x7FFFFFFFu;
      platform::SelectStockObject(p.dc, stock);
      static constexpr uint32_t kBrushes[5] = {0xFFFFFF, 0xAAAAAA, 0x808080, 0x666666, 0};
      if (stock <= 5) {
        p.nullBrush = stock == 5;
        p.brushColor = stock == 5 ? 0xFFFFFF : kBrushes[stock];
        if (!p.textFill) ApplyBrushColor(p, false);
      } else if (stock == 6 || stock == 7) {
        p.penColor = stock == 6 ? 0xFFFFFF : 0;
        p.penStyle = 0;
        p.penWidth = 1;
        ApplyUnitWidth(p);
        ApplyPenStyle(p);
        ApplyPenColor(p);
      } else if (stock == 8) {
        p.penStyle = kNullPen;
        p.penWidth = 1;
        ApplyUnitWidth(p);
      } else if (stock >= 10 && stock <= 13) {
        std::memset(p.font.log.faceName, 0, sizeof p.font.log.faceName);
        std::memset(p.font.faceUtf8, 0, sizeof p.font.faceUtf8);
        std::strcpy(p.font.log.faceName, "Arial");
        std::strcpy(p.font.faceUtf8, "Arial");
        p.fontChanged = 1;
      }
      return;
    }
    // An index outside the table, or an empty slot, is ignored. Otherwise the object goes into the
    // context and the player follows its type.
    if (index >= p.handleCount || p.handles[index] == nullptr) return;
    platform::HGDIOBJ o = p.handles[index];
    platform::SelectObject(p.dc, o);
    if (o->type == platform::kObjPen)
      SelectPen(o->pen);
    else if (o->type == platform::kObjBrush)
      SelectBrush(o->brush);
    else if (o->type == platform::kObjFont)
      SelectFontValue(o->font);
  }

  // Any object already in the slot is deleted first. DELETEOBJECT uses this with null to empty a
  // slot.
  void Store(uint32_t index, platform::HGDIOBJ made) {
    platform::DeleteObject(p.handles[index]);
    p.handles[index] = made;
  }

  // The context is restored first, so StateOf returns the restored state. The world stack follows
  // it. An open clip has its saved state popped. Every mode, colour and origin is then read back,
  // the pen and brush are reselected through the change-only paths, and the world transform is
  // rebuilt last because the mapping may have changed.
  void RestoreDC(int32_t index) {
    platform::RestoreDC(p.dc, index);
    WorldRecord(p, kRestoreDC, nullptr, index);
    if (p.clipOpen) {
      p.clipOpen = 0;
      p.fontChanged = 1;
      EndTextFill(p);
      StateRestore(pbx);
    }
    const platform::DcState& s = platform::StateOf(p.dc);
    SetMapMode(p, s.mapMode);
    // Background mode 1 is transparent, arc direction 1 is counter-clockwise and fill mode 1 is
    // even-odd. Any other value gives the other choice.
    p.opaqueBackground = s.bkMode != 1;
    p.counterClockwise = s.arcDirection == 1;
    if (s.textColor != p.textColor) {
      p.textColor = s.textColor;
      if (p.textFill) ApplyTextColor(p);
    }
    p.bkColor = s.bkColor;
    p.evenOdd = s.polyFillMode == 1;
    p.wox = s.windowOrg[0], p.woy = s.windowOrg[1], p.vox = s.viewportOrg[0], p.voy = s.viewportOrg[1];
    p.wex = s.windowExt[0], p.wey = s.windowExt[1], p.vex = s.viewportExt[0], p.vey = s.viewportExt[1];
    SelectPen(s.pen);
    SelectBrush(s.brush);
    // A font with a non-zero height is replaced by the restored one and marked for reselection.
    // Otherwise the restored font is copied only when its angles differ, without reselection.
    if (p.font.log.height != 0) {
      p.font = s.font;
      p.fontChanged = 1;
    } else if (p.font.log.escapement != s.font.log.escapement ||
               p.font.log.orientation != s.font.log.orientation) {
      p.font = s.font;
    }
    SetTextAlign(s.textAlign);
    ApplyWorld(p);
  }

  // A rectangle filled with the brush, for bit-block records without a
  // source bitmap.
  void BrushFill(double l, double t, double r, double b, bool device) {
    // The colour is forced out because the fill cache may not match the content. For example, text
    // or a pattern may have set the fill last. Device rectangles are truncated to integers.
    ApplyBrushColor(p, true);
    if (device)
      DeviceRect(int32_t(l), int32_t(t), int32_t(r), int32_t(b));
    else
      Rectangle(pbx, l, t, r, b);
    Op("f");
  }

  void Text(const Fields& f, bool wide);
  void SmallText(const Fields& f);
  void DrawText(double x, double y, double angle, const uint8_t* chars, uint32_t n, bool wide, bool glyphs,
                const double* dx);
};

bool AllowedBitBltRop(uint32_t rop) {
  // A bit-block record is played only when its raster code is one of these listed values.
  static constexpr uint32_t kRops[] = {0x00000042, 0x001100A6, 0x00330008, 0x00440328, 0x00550009,
                                       0x00660046, 0x008800C6, 0x00BB0226, 0x00C000CA, 0x00CC0020,
                                       0x00EE0086, 0x00F00021, 0x00FB0A09, 0x00FF0062};
  for (uint32_t r : kRops)
    if (r == rop) return true;
  return false;
}

// Text drawn with the active font; UTF-16 text in a font that is not
// TrueType (the standard Symbol font) goes as single bytes, its symbol
// code points taken by their low byte.
void Player::DrawText(double x, double y, double angle, const uint8_t* chars, uint32_t n, bool wide,
                      bool glyphs, const double* dx) {
  TPDFLib* lib = cos::LibOf(pbx->doc);
  // Non-TrueType text goes out as single bytes. Code points below 0x100 are kept, those of the
  // form 0xF0xx become their low byte, and every other one becomes '?'. For example, U+F041
  // becomes 0x41 and U+0416 becomes '?'.
  const bool trueType = ActiveFont(pbx).kind == kTrueTypeFont;
  if (wide && trueType) {
    // The UTF-16 units are copied out of the record with EmfU16, so the text routines get an
    // aligned array in host order.
    auto units = ctx::MakeVector<uint16_t>(lib, n);
    for (uint32_t i = 0; i < n; ++i) units[i] = platform::EmfU16(chars + size_t(2) * i);
    if (glyphs)
      GlyphTextOutDx(pbx, x, y, angle, units.data(), int32_t(n), dx);
    else if (dx != nullptr)
      UnicodeTextOutDx(pbx, x, y, angle, units.data(), int32_t(n), dx);
    else
      UnicodeTextOut(pbx, x, y, angle, units.data(), int32_t(n));
    return;
  }
  if (glyphs) return;  // glyph ids mean nothing without the TrueType font
  auto bytes = ctx::MakeVector<char>(lib, size_t(n) + 1);
  uint32_t used = 0;
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t c = wide ? platform::EmfU16(chars + size_t(2) * i) : chars[i];
    if (c == 0) break;  // the text ends at its first NUL
    bytes[used++] = static_cast<char>(c < 0x100 ? c : (c & 0xFF00) == 0xF000 ? c & 0xFF : '?');
  }
  // The buffer holds n + 1 bytes, so the terminator fits even when no NUL cuts the text short.
  bytes[used] = 0;
  if (dx != nullptr)
    TextOutDx(pbx, x, y, angle, bytes.data(), dx);
  else
    TextOut(pbx, x, y, angle, bytes.data());
}

void Player::Text(const Fields& f, bool wide) {
  // The 76 bytes cover the layout: bounds at 8–20, reference point at 36 and 40, count at 44,
  // string offset at 48, options at 52, rectangle at 56–68 and advances offset at 72.
  if (!f.Has(0, 76)) return;
  TPDFLib* lib = cos::LibOf(pbx->doc);
  const int32_t refX = f.I(36), refY = f.I(40);
  const uint32_t n = f.U(44), offString = f.U(48), options = f.U(52), offDx = f.U(72);
  const int32_t rl = f.I(56), rt = f.I(60), rr = f.I(64), rb = f.I(68);
  const int32_t e = p.font.log.escapement;
  const bool clipped = options & kEtoClipped, opaque = options & kEtoOpaque;
  // Characters and advances that do not fit the record leave it unplayed.
  const uint64_t charBytes = uint64_t(n) * (wide ? 2 : 1);
  // With kEtoPdy, each advance is an x and y pair of 8 bytes. Only the x values are read.
  const uint32_t dxStride = options & kEtoPdy ? 8 : 4;
  if (n > 0 && !f.Has(offString, charBytes)) return;
  // Advances that do not fit the record are ignored rather than refusing the text. The text is
  // then drawn without them.
  const bool withDx = n > 0 && offDx != 0 && f.Has(offDx, uint64_t(n) * dxStride);
  bool hadClip = false;
  // Set when this record saved the state for a clip of its own, which it
  // then restores; a record whose rectangle is empty clips nothing.
  bool ownClip = false;
  // The rectangle, background and clip are handled only for unrotated text.
  if (e == 0 && (clipped || opaque || p.opaqueBackground)) {
    // When the rectangle would neither clip nor fill, or has no area, an opaque background fills
    // the record's bounds at 8–20 with the background colour instead, in device units. For
    // example, rl = rr = 10 takes this branch.
    if ((!clipped && !opaque) || int64_t(rr) - rl < 1 || int64_t(rb) - rt < 1) {
      pbx->worldPointInUse = 1;
      Op("n");
      ApplyBkColor(p);
      Rectangle(pbx, f.I(8), f.I(12), f.I(16), f.I(20));
      Op("f");
      pbx->worldPointInUse = 0;
    } else {
      // The record's own clip is made only when there is text to clip. An open clip is popped
      // first, so the text clip replaces it instead of intersecting it. ClipAfterText brings it
      // back afterwards.
      if (clipped && n > 0) {
        if (p.clipOpen) {
          hadClip = true;
          StateRestore(pbx);
        }
        StateStore(pbx);
        ownClip = true;
      }
      if (opaque) ApplyBkColor(p);
      Op("n");
      // The far edges are inclusive; one past the largest coordinate stays
      // at the range's end.
      Rectangle(pbx, X(rl), Y(rt), X(platform::SaturateToInt32(double(rr) + 1)),
                Y(platform::SaturateToInt32(double(rb) + 1)));
      if (ownClip) Op("W");
      // With an opaque option, the rectangle is filled with the background colour. Otherwise "n"
      // ends the path, leaving only the clip from "W" when there was one.
      Op(opaque ? "f" : "n");
    }
  }
  if (n > 0) {
    // Reset for each text. Only unrotated baseline alignment sets it.
    pbx->baseline = 0;
    ApplyTextColor(p);
    if (p.fontChanged) SelectFont(p);
    auto dx = ctx::MakeVector<double>(lib);
    // `g` is the logical advance of the whole string: the rectangle's width by default, or the sum
    // of the advances when there are any. For example, advances of 10, 12 and 8 give 30. Each
    // advance is mapped to paint-box units on its own, while `g` stays logical for positioning.
    int64_t g = int64_t(rr) - rl;
    if (withDx) {
      dx.resize(n);
      g = 0;
      for (uint32_t i = 0; i < n; ++i) {
        const int32_t d = f.I(offDx + dxStride * i);
        dx[i] = LengthX(p, d);
        g += d;
      }
    }
    // Escapement is in tenths of a degree. For example, 900 gives 90 degrees, or π/2.
    const double radians = e / 10.0 * kPi / 180;
    double x, y;
    // When the current position is updated, the text starts there and the position moves by `g`
    // along the text's angle. The sine is subtracted because y grows downwards. For example, at e
    // = 0 with curX 100 and g 30, the text is drawn at 100 and curX becomes 130.
    if (p.updateCP) {
      x = p.curX, y = p.curY;
      if (e == 0) {
        p.curX = platform::SaturateToInt32(double(p.curX + g));
      } else {
        p.curX = platform::SaturateToInt32(p.curX + std::cos(radians) * double(g));
        p.curY = platform::SaturateToInt32(p.curY - std::sin(radians) * double(g));
      }
    } else {
      x = refX, y = refY;
    }
    // For rotated text, the shift back along the baseline (half or all of `g`) and the drop for
    // vertical alignment are combined into one vector of length `len` at angle `t`. For example, e
    // = 900, right alignment and g = 30 give fh = 0, and y grows by 30 with x unchanged.
    if (e != 0 && (p.hAlign != 0 || p.vAlign != 0)) {
      const double fh = p.vAlign == 1   ? platform::GetTextExtent(p.dc, p.font, "W", 2).cy
                        : p.vAlign == 2 ? platform::GetTextExtent(p.dc, p.font, "Wg", 2).cy
                                        : 0;
      double m = p.hAlign == 1 ? double(g) / 2 : p.hAlign == 2 ? double(g) : 0;
      double t = radians;
      if (fh != 0) {
        const double len = std::sqrt(fh * fh + m * m);
        t -= std::asin(fh / len);
        m = len;
      }
      x += -std::cos(t) * m;
      y += std::sin(t) * m;
    } else if (e == 0) {
      if (p.vAlign == 1)
        pbx->baseline = 1;
      else if (p.vAlign == 2)
        y -= platform::GetTextExtent(p.dc, p.font, "Wg", 2).cy;
      if (p.hAlign == 1)
        x -= double(g) / 2;
      else if (p.hAlign == 2)
        x -= double(g);
    }
    // Glyph indices are honoured only for the wide record.
    DrawText(MapXd(p, x), MapYd(p, y), e / 10.0, f.r.data + offString, n, wide,
             wide && (options & kEtoGlyphIndex), withDx ? dx.data() : nullptr);
  }
  // Popping the text clip also discards the font written for the text, so the font is marked for
  // reselection. Then the earlier clip is handled.
  if (ownClip) {
    p.fontChanged = 1;
    StateRestore(pbx);
    ClipAfterText(hadClip);
  }
}

void Player::SmallText(const Fields& f) {
  // The layout is: position at 8 and 12, count at 16 and options at 20. The rectangle at 36–48 is
  // followed by the text at 52, or, with kEtoNoRect, the text starts at 36.
  if (!f.Has(0, 36)) return;
  const int32_t x = f.I(8), y = f.I(12);
  const uint32_t n = f.U(16), options = f.U(20);
  if (n == 0) return;
  const bool rect = !(options & kEtoNoRect);
  const uint32_t textAt = rect ? 52 : 36;
  const bool wide = !(options & kEtoSmallChars);
  if (!f.Has(textAt, uint64_t(n) * (wide ? 2 : 1))) return;
  pbx->baseline = 0;
  ApplyTextColor(p);
  if (p.fontChanged) SelectFont(p);
  const double angle = p.font.log.escapement / 10.0;
  const uint8_t* text = f.r.data + textAt;
  // With a rectangle, the text is clipped to it, replacing any open clip as Text does. No
  // alignment is applied in this branch.
  if (rect) {
    const bool hadClip = p.clipOpen;
    if (hadClip) StateRestore(pbx);
    StateStore(pbx);
    Op("n");
    Rectangle(pbx, X(f.I(36)), Y(f.I(40)), X(f.I(44)), Y(f.I(48)));
    Op("W");
    Op("n");
    DrawText(X(x), Y(y), angle, text, n, wide, false, nullptr);
    StateRestore(pbx);
    ClipAfterText(hadClip);
    return;
  }
  // Without a rectangle, only vertical alignment applies. The y value is mapped in double
  // precision after the shift.
  double ty = y;
  if (p.vAlign == 1)
    pbx->baseline = 1;
  else if (p.vAlign == 2)
    ty -= platform::GetTextExtent(p.dc, p.font, "Wg", 2).cy;
  DrawText(X(x), MapYd(p, ty), angle, text, n, wide, false, nullptr);
}

}  // namespace

// A fresh Player is built for each record over the shared state. Record types not listed are
// ignored.
void HandleRecord(TEMFPlayer& tp, const EmfRecord& r) {
  Player pl{tp, tp.pbx};
  TEMFPlayer& p = tp;
  TPBX* pbx = tp.pbx;
  const Fields f{r};
  TPDFLib* lib = cos::LibOf(pbx->doc);
  // Only types 85–92 carry 16-bit points. For example, kPolyline16 (87) reads 4-byte points and
  // kPolyline (4) reads 8-byte ones.
  const bool wide = r.type < kPolyBezier16 || r.type > kPolyDraw16;
  switch (r.type) {
    case kPolyBezier:
    case kPolyBezier16: {
      const Points pts = PointsAt(f, 24, 28, wide);
      // A start point and at least one full curve are needed. Points after the last complete
      // triple are dropped. For example, 6 points give the start and one curve, and the last two
      // points are not used.
      if (pts.count < 4) return;
      pl.Move(pts[0]);
      for (uint32_t i = 1; i + 2 < pts.count; i += 3) pl.Curve(pts[i], pts[i + 1], pts[i + 2]);
      pl.LinePaint();
      return;
    }
    case kPolygon:
    case kPolygon16:
    case kPolyline:
    case kPolyline16: {
      const Points pts = PointsAt(f, 24, 28, wide);
      if (pts.count == 0) return;
      // Inside a path an "n" would drop the figures before this one.
      if (!p.pathOpen) pl.Op("n");
      pl.Move(pts[0]);
      for (uint32_t i = 1; i < pts.count; ++i) pl.Line(pts[i]);
      // A polyline is left open. A polygon is closed with "h" and painted as a shape, except
      // inside a path, where it is left as drawn.
      if (r.type == kPolyline || r.type == kPolyline16) return pl.LinePaint();
      if (p.pathOpen) return;
      pl.Op("h");
      pl.ShapePaint();
      return;
    }
    case kPolyBezierTo:
    case kPolyBezierTo16: {
      const Points pts = PointsAt(f, 24, 28, wide);
      if (pts.count < 3) return;
      // Outside a path, a new figure starts at the current position. Inside one, the open figure
      // continues.
      if (!p.pathOpen)
        pl.Move(Pt{p.curX, p.curY});
      else
        pl.FromCurrentPosition();
      uint32_t i = 0;
      for (; i + 2 < pts.count; i += 3) pl.Curve(pts[i], pts[i + 1], pts[i + 2]);
      // After the loop, `i` is a multiple of three and at least 3, so `pts[i - 1]` is the end of
      // the last full curve. For example, 7 points give i = 6 and the position pts[5].
      p.curX = pts[i - 1].x, p.curY = pts[i - 1].y;
      pl.LinePaint();
      return;
    }
    case kPolylineTo:
    case kPolylineTo16: {
      const Points pts = PointsAt(f, 24, 28, wide);
      if (pts.count == 0) return;
      if (!p.pathOpen) {
        pl.Op("n");
        pl.Move(Pt{p.curX, p.curY});
      } else {
        pl.FromCurrentPosition();
      }
      for (uint32_t i = 0; i < pts.count; ++i) pl.Line(pts[i]);
      pl.LinePaint();
      // The current position moves to the last point only after painting.
      p.curX = pts[pts.count - 1].x, p.curY = pts[pts.count - 1].y;
      return;
    }
    case kPolyPolyline:
    case kPolyPolyline16:
      return pl.Polys(f, wide, false);
    case kPolyPolygon:
    case kPolyPolygon16:
      return pl.Polys(f, wide, true);
    case kPolyDraw:
    case kPolyDraw16:
      return pl.PolyDraw(f, wide);
    case kSetWindowExt:
      // The extents are kept only when the context accepts them. The transform is rebuilt either
      // way.
      if (platform::SetWindowExt(p.dc, f.I(8), f.I(12))) p.wex = f.I(8), p.wey = f.I(12);
      return ApplyWorld(p);
    case kSetViewportExt:
      if (platform::SetViewportExt(p.dc, f.I(8), f.I(12))) p.vex = f.I(8), p.vey = f.I(12);
      return ApplyWorld(p);
    case kSetWindowOrg:
      p.wox = f.I(8), p.woy = f.I(12);
      // The origins are written straight into the context's state, so a later RESTOREDC reads them
      // back.
      platform::StateOf(p.dc).windowOrg[0] = p.wox, platform::StateOf(p.dc).windowOrg[1] = p.woy;
      return ApplyWorld(p);
    case kSetViewportOrg:
      p.vox = f.I(8), p.voy = f.I(12);
      platform::StateOf(p.dc).viewportOrg[0] = p.vox, platform::StateOf(p.dc).viewportOrg[1] = p.voy;
      return ApplyWorld(p);
    case kSetPixel: {
      // The pixel is a stroke 0.01 units long, at unit width, in the pixel's colour. The pen width
      // and colour are put back after it. Under the null pen, nothing is painted.
      if (!f.Has(8, 12)) return;
      const uint32_t c = f.U(16);
      pl.Op("n");
      const bool other = c != p.penColor;
      if (other) StrokeColorRef(pbx, c);
      if (p.penWidth != 1) ApplyUnitWidth(p);
      const double x = pl.X(f.I(8)), y = pl.Y(f.I(12));
      MoveTo(pbx, x, y);
      LineTo(pbx, x + 0.01, y + 0.01);
      pl.Op(pl.NullPen() ? "n" : "S");
      if (p.penWidth != 1) ApplyPenWidth(p);
      if (other && p.penColor != kUnknown) ApplyPenColor(p);
      return;
    }
    case kSetMapMode: {
      const int32_t mode = f.I(8);
      // Sizes in logical units map differently under a new mode, so the font is reselected. For
      // modes 1–8, the context's state takes the player's extents and zero origins.
      p.fontChanged = 1;
      SetMapMode(p, mode);
      if (mode >= 1 && mode <= 8) {
        platform::DcState& s = platform::StateOf(p.dc);
        s.mapMode = mode;
        s.windowExt[0] = p.wex, s.windowExt[1] = p.wey, s.viewportExt[0] = p.vex, s.viewportExt[1] = p.vey;
        s.windowOrg[0] = s.windowOrg[1] = s.viewportOrg[0] = s.viewportOrg[1] = 0;
      }
      return ApplyWorld(p);
    }
    case kSetBkMode:
      // Background mode 1 is transparent and every other value is opaque. The context keeps the
      // raw value for RESTOREDC.
      p.opaqueBackground = f.U(8) != 1;
      platform::StateOf(p.dc).bkMode = f.I(8);
      return;
    case kSetPolyFillMode:
      p.evenOdd = f.U(8) == 1;
      platform::StateOf(p.dc).polyFillMode = f.I(8);
      return;
    case kSetStretchBltMode:
      platform::StateOf(p.dc).stretchMode = f.I(8);
      return;
    case kSetArcDirection:
      p.counterClockwise = f.U(8) == 1;
      platform::StateOf(p.dc).arcDirection = f.I(8);
      return;
    case kSetTextAlign:
      platform::StateOf(p.dc).textAlign = f.U(8);
      pl.SetTextAlign(f.U(8));
      return;
    case kSetTextColor:
      p.textColor = f.U(8);
      platform::StateOf(p.dc).textColor = p.textColor;
      // The text colour is written at once only while the fill serves text. Otherwise each text
      // record writes it.
      if (p.textFill) ApplyTextColor(p);
      return;
    case kSetBkColor:
      p.bkColor = f.U(8);
      platform::StateOf(p.dc).bkColor = p.bkColor;
      return;
    case kMoveTo:
      p.curX = f.I(8), p.curY = f.I(12);
      // Outside a path, only the position is kept, and the next line starts from it. Inside a
      // path, the move is written now, after the fill stops serving text.
      if (p.pathOpen) {
        EndTextFill(p);
        pl.Move(Pt{p.curX, p.curY});
      }
      return;
    case kLineTo:
      if (!p.pathOpen)
        pl.Move(Pt{p.curX, p.curY});
      else
        pl.FromCurrentPosition();
      p.curX = f.I(8), p.curY = f.I(12);
      pl.Line(Pt{p.curX, p.curY});
      pl.LinePaint();
      return;
    case kIntersectClipRect:
      if (!f.Has(8, 16)) return;
      // An open clip is popped and the state rewritten, so the new rectangle replaces the old clip
      // rather than intersecting it. The rectangle is kept in clipRect for RectClipAgain.
      if (p.clipOpen) pl.ReapplyAfterClip();
      StateStore(pbx);
      p.clipOpen = 1;
      pl.Op("n");
      for (int i = 0; i < 4; ++i) p.clipRect[i] = f.I(8 + 4 * i);
      Rectangle(pbx, pl.X(p.clipRect[0]), pl.Y(p.clipRect[1]), pl.X(p.clipRect[2]), pl.Y(p.clipRect[3]));
      p.rectClip = 1;
      pl.Op("W");
      pl.Op("n");
      return;
    case kSaveDC:
      // A save refused at the depth limit saves no transform either.
      if (platform::SaveDC(p.dc) != 0) WorldRecord(p, kSaveDC, nullptr, 0);
      return;
    case kRestoreDC:
      // The index is passed unchanged, so a negative value counts back from the latest save.
      return pl.RestoreDC(f.I(8));
    case kSetWorldTransform:
    case kModifyWorldTransform: {
      // The 24 bytes cover the matrix. The mode at 32 reads as 0 when it is absent.
      if (!f.Has(8, 24)) return;
      const Xform x{f.F(8), f.F(12), f.F(16), f.F(20), f.F(24), f.F(28)};
      for (float v : {x.m11, x.m12, x.m21, x.m22, x.dx, x.dy})
        if (!std::isfinite(v)) return;  // a transform that is not finite is refused, as GDI does
      WorldRecord(p, r.type, &x, f.I(32));
      return;
    }
    case kSelectObject:
      return pl.SelectObject(f.U(8));
    case kCreatePen: {
      const uint32_t i = f.U(8);
      // The layout is: index at 8, style at 12, width at 16 and colour at 24. An index beyond the
      // handle table is ignored.
      if (i >= p.handleCount || !f.Has(8, 20)) return;
      pl.Store(i, platform::CreatePen(lib, f.U(12), f.I(16), f.U(24)));
      return;
    }
    case kExtCreatePen: {
      const uint32_t i = f.U(8);
      if (i >= p.handleCount || !f.Has(8, 44)) return;
      // The style at 28 keeps only the bits under 0xFF0F, which hold the line style, cap and join
      // that SelectPen reads. The width is at 32 and the colour at 40.
      pl.Store(i, platform::CreatePen(lib, f.U(28) & 0xFF0F, f.I(32), f.U(40)));
      return;
    }
    case kCreateBrush: {
      const uint32_t i = f.U(8);
      if (i >= p.handleCount || !f.Has(8, 16)) return;
      const uint32_t style = f.U(12);
      // The style is at 12, the colour at 16 and the hatch at 20. Style 0 passes 0 as the hatch.
      pl.Store(i, platform::CreateBrush(lib, style, f.U(16), style == 0 ? 0 : f.U(20)));
      return;
    }
    case kExtCreateFont: {
      const uint32_t i = f.U(8);
      // The font's five integers start at 12 and its eight flag bytes at 32. The UTF-16 face name
      // starts at 40.
      if (i >= p.handleCount || !f.Has(12, 92)) return;
      platform::LogFont lf{};
      lf.height = f.I(12), lf.width = f.I(16), lf.escapement = f.I(20), lf.orientation = f.I(24);
      lf.weight = f.I(28);
      const uint8_t* b = r.data + 32;
      lf.italic = b[0], lf.underline = b[1], lf.strikeOut = b[2], lf.charSet = b[3];
      lf.outPrecision = b[4], lf.clipPrecision = b[5], lf.quality = b[6], lf.pitchAndFamily = b[7];
      uint16_t face[platform::kFaceSize];
      for (uint32_t k = 0; k < platform::kFaceSize; ++k)
        face[k] = platform::EmfU16(r.data + 40 + size_t(2) * k);
      pl.Store(i, platform::CreateFont(lib, platform::FontFromWide(lf, face, platform::kFaceSize)));
      return;
    }
    case kDeleteObject: {
      const uint32_t i = f.U(8);
      if (i >= p.handleCount) return;
      pl.Store(i, nullptr);
      return;
    }
    case kAngleArc: {
      if (!f.Has(8, 20)) return;
      // The layout is: centre at 8 and 12, unsigned radius at 16, start angle at 20 and sweep at
      // 24, both in degrees.
      const double cx = f.I(8), cy = f.I(12), radius = f.U(16);
      const double a = f.F(20), sweep = f.F(24);
      if (!std::isfinite(a) || !std::isfinite(sweep)) return;
      // A line joins the current position to the arc's start. A sweep of 360 or more draws the
      // whole ellipse.
      pl.Move(Pt{p.curX, p.curY});
      const double ar = a * kPi / 180, er = (a + sweep) * kPi / 180;
      LineTo(pbx, MapXd(p, cx + std::cos(ar) * radius), MapYd(p, cy - std::sin(ar) * radius));
      const double x1 = MapXd(p, cx - radius), y1 = MapYd(p, cy - radius);
      const double x2 = MapXd(p, cx + radius), y2 = MapYd(p, cy + radius);
      if (std::fabs(sweep) >= 360)
        Ellipse(pbx, x1, y1, x2, y2);
      else
        ArcByAngles(pbx, x1, y1, x2, y2, a, a + sweep);
      // The current position moves to the arc's end. For example, centre (0,0), radius 10, start 0
      // and sweep 90 end at (0, −10).
      p.curX = platform::SaturateToInt32(cx + std::cos(er) * radius);
      p.curY = platform::SaturateToInt32(cy - std::sin(er) * radius);
      pl.LinePaint();
      return;
    }
    case kArc:
    case kArcTo:
    case kChord:
    case kPie: {
      if (!f.Has(8, 32)) return;
      // The bounding box is at 8–20, the start radial at 24 and 28, and the end radial at 32 and
      // 36.
      const int32_t l = f.I(8), t = f.I(12), rt = f.I(16), b = f.I(20);
      int32_t sx = f.I(24), sy = f.I(28), ex = f.I(32), ey = f.I(36);
      const double x1 = pl.X(l), y1 = pl.Y(t), x2 = pl.X(rt), y2 = pl.Y(b);
      // Where the figure starts and ends in the arc's own direction.
      const Pt first = Player::ArcEnd(l, t, rt, b, sx, sy), last = Player::ArcEnd(l, t, rt, b, ex, ey);
      // The paint box draws counter-clockwise; a clockwise arc is the
      // counter-clockwise one between the exchanged ends.
      if (!p.counterClockwise) std::swap(sx, ex), std::swap(sy, ey);
      if (r.type == kPie) {
        PieByPoints(pbx, x1, y1, x2, y2, pl.X(sx), pl.Y(sy), pl.X(ex), pl.Y(ey));
        return pl.ShapePaint();
      }
      if (r.type == kArcTo) {
        pl.Move(Pt{p.curX, p.curY});
        pl.Line(first);
      }
      // ArcByPoints returns the arc's start in paint-box units. A chord closes with a line back to
      // it.
      const PaintPoint start = ArcByPoints(pbx, x1, y1, x2, y2, pl.X(sx), pl.Y(sy), pl.X(ex), pl.Y(ey));
      // The ends were taken before the swap, so ARCTO's position is the end in the record's own
      // direction.
      if (r.type == kArcTo) p.curX = last.x, p.curY = last.y;
      if (r.type == kChord) {
        LineTo(pbx, start.x, start.y);
        return pl.ShapePaint();
      }
      pl.LinePaint();
      return;
    }
    case kEllipse:
      if (!f.Has(8, 16)) return;
      Ellipse(pbx, pl.X(f.I(8)), pl.Y(f.I(12)), pl.X(f.I(16)), pl.Y(f.I(20)));
      return pl.ShapePaint();
    case kRectangle:
      if (!f.Has(8, 16)) return;
      // A rectangle with no width or no height paints nothing. It only ends the path with "n".
      if (f.I(12) == f.I(20) || f.I(8) == f.I(16)) return pl.Op("n");
      Rectangle(pbx, pl.X(f.I(8)), pl.Y(f.I(12)), pl.X(f.I(16)), pl.Y(f.I(20)));
      return pl.ShapePaint();
    case kRoundRect:
      if (!f.Has(8, 24)) return;
      RoundRect(pbx, pl.X(f.I(8)), pl.Y(f.I(12)), pl.X(f.I(16)), pl.Y(f.I(20)), LengthX(p, f.I(24)),
                LengthY(p, f.I(28)));
      return pl.ShapePaint();
    case kBeginPath:
      // Any pending path is dropped. The move gives the first line of the path a start at the
      // current position.
      pl.Op("n");
      p.pathOpen = 1;
      pl.Move(Pt{p.curX, p.curY});
      return;
    case kCloseFigure:
      // Outside a path, or with no figure begun, there is nothing to close.
      if (p.pathOpen && p.figure) pl.Op("h");
      return;
    case kFillPath:
      // Every outcome ends with "n", so the path is always ended, even when the null brush left it
      // unpainted.
      p.pathOpen = 0;
      if (!p.nullBrush) pl.Op(p.evenOdd ? "f*" : "f");
      return pl.Op("n");
    case kStrokeAndFillPath:
      p.pathOpen = 0;
      // `checkPath` is false because the path is closing here and must be painted.
      pl.ShapePaint(false);
      return pl.Op("n");
    case kStrokePath:
      p.pathOpen = 0;
      pl.Op(pl.NullPen() ? "n" : "S");
      return pl.Op("n");
    case kAbortPath:
      pl.Op("n");
      p.pathOpen = 0;
      return;
    case kSelectClipPath:
      // An open clip is popped and the state rewritten first. The path becomes the clip under the
      // fill mode. Because rectClip is cleared, a later text clip drops this clip instead of
      // rebuilding it.
      if (p.clipOpen) pl.ReapplyAfterClipPath();
      StateStore(pbx);
      p.clipOpen = 1;
      p.rectClip = 0;
      pl.Op(p.evenOdd ? "W*" : "W");
      p.pathOpen = 0;
      return pl.Op("n");
    case kFillRgn:
    case kExtSelectClipRgn: {
      const bool fill = r.type == kFillRgn;
      // For FILLRGN, the region size is at 24 and the region starts at 32. For EXTSELECTCLIPRGN,
      // the size is at 8 and the region at 16. A region is a 32-byte header, with its rectangle
      // count at +8, followed by 16-byte rectangles.
      const uint32_t size = f.U(fill ? 24 : 8);
      const uint32_t at = fill ? 32 : 16;
      // The previous clip is dropped before the region is checked, so a region that does not fit
      // still leaves no clip.
      if (!fill && p.clipOpen) {
        pl.ReapplyAfterClip();
        p.clipOpen = 0;
      }
      if (size < 32 || !f.Has(at, size)) return;
      const uint32_t count = f.U(at + 8);
      // The count must fit the region's size. For example, a size of 64 allows two rectangles and
      // rejects a count of 3.
      if (uint64_t(count) * 16 > size - 32) return;
      if (!fill) {
        StateStore(pbx);
        p.clipOpen = 1;
      }
      pl.Op("n");
      for (uint32_t i = 0; i < count; ++i) {
        const uint32_t o = at + 32 + 16 * i;
        // A filled region is mapped from logical units. A clip region is drawn as device
        // rectangles.
        if (fill)
          Rectangle(pbx, pl.X(f.I(o)), pl.Y(f.I(o + 4)), pl.X(f.I(o + 8)), pl.Y(f.I(o + 12)));
        else
          pl.DeviceRect(f.I(o), f.I(o + 4), f.I(o + 8), f.I(o + 12));
      }
      if (fill) return pl.Op(p.nullBrush ? "n" : "f");
      p.rectClip = 0;
      pl.Op("W");
      return pl.Op("n");
    }
    case kExtTextOutA:
    case kExtTextOutW:
      return pl.Text(f, r.type == kExtTextOutW);
    case kSmallTextOut:
      return pl.SmallText(f);
    case kBitBlt: {
      // The record needs 92 bytes from 8, a listed raster code and no open path. The text-fill
      // state is saved and restored around it, because EndTextFill clears it.
      if (!f.Has(8, 92) || !AllowedBitBltRop(f.U(40)) || p.pathOpen) return;
      const bool textFill = p.textFill;
      EndTextFill(p);
      const int32_t cx = f.I(32), cy = f.I(36);
      // When the fields at 88 and 96 are both non-zero, the bitmap is played. Otherwise, a
      // non-positive extent only ends the path, and any other extent fills the bounds at 8–20 with
      // the brush in device units.
      if (f.U(88) != 0 && f.U(96) != 0) {
        PlayBitmapRecord(p, r);
      } else if (cx <= 0 || cy <= 0) {
        pl.Op("n");
      } else {
        pl.BrushFill(f.I(8), f.I(12), f.I(16), f.I(20), true);
      }
      p.textFill = textFill;
      return;
    }
    case kStretchBlt:
    case kAlphaBlend: {
      if (!f.Has(8, 100)) return;
      const int32_t l = f.I(8), t = f.I(12), rr = f.I(16), b = f.I(20);
      const int32_t x = f.I(24), y = f.I(28), cx = f.I(32), cy = f.I(36);
      // StretchBlt has a source when its fields at 84 and 92 are non-zero. AlphaBlend has one when
      // its source sizes at 100 and 104 are positive.
      const bool source = r.type == kStretchBlt ? f.U(84) != 0 && f.U(92) != 0
                                                : f.Has(100, 8) && f.I(100) > 0 && f.I(104) > 0;
      if (r.type == kStretchBlt && (rr < l || b < t)) return;
      if (source) return PlayBitmapRecord(p, r);
      if (cx <= 0 || cy <= 0) return pl.Op("n");
      // With no source, the destination is filled with the brush in logical units. Its far corner
      // saturates instead of overflowing.
      pl.BrushFill(pl.X(x), pl.Y(y), pl.X(platform::SaturateToInt32(double(x) + cx)),
                   pl.Y(platform::SaturateToInt32(double(y) + cy)), false);
      return;
    }
    case kSetDIBitsToDevice:
    case kStretchDIBits:
      // Both DIB records always go to bitmap playback, which reads their fields itself.
      return PlayBitmapRecord(p, r);
    case kCreateDibPatternBrush:
      return CreatePatternBrush(p, r);
    default:
      return;
  }
}

}  // namespace orvo::content

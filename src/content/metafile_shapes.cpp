// Metafile records that draw lines, curves and shapes, and those that
// build and paint paths.
#include <cmath>
#include <cstring>
#include <utility>

#include "content/metafile_record.h"
#include "content/paths.h"

namespace orvo::content::emf {

// Compares only the low four bits of penStyle, so other bits set in the style don't change whether
// the pen counts as null.
bool IsNullPen(const TEMFPlayer& p) { return (p.penStyle & 0xF) == kNullPen; }

// Every operator except "h" ends the current figure and clears the figure flag, so the next
// segment inside a path must begin with a move; "h" closes the subpath but leaves the flag set.
void PaintOp(TEMFPlayer& p, const char* op) {
  PathOp(p.pbx, op);
  if (std::strcmp(op, "h") != 0) p.figure = 0;
}

void MoveToPt(TEMFPlayer& p, Pt a) {
  MoveTo(p.pbx, MapX(p, a.x), MapY(p, a.y));
  p.figure = 1;
}

void LineToPt(TEMFPlayer& p, Pt a) { LineTo(p.pbx, MapX(p, a.x), MapY(p, a.y)); }

// Inside a path the first segment after a paint or BeginPath has no start point, so this moves to
// the current position first; once a figure is running it does nothing.
void StartAtCurrentPosition(TEMFPlayer& p) {
  if (!p.figure) MoveToPt(p, Pt{p.curX, p.curY});
}

// Inside an open path nothing is painted, and the segments wait for FillPath, StrokePath or
// StrokeAndFillPath; outside, a null pen discards them with "n" and any other pen strokes them.
void PaintLines(TEMFPlayer& p) {
  if (!p.pathOpen) PaintOp(p, IsNullPen(p) ? "n" : "S");
}

// Picks the operator from the pen and brush: a null brush gives stroke-only, a null pen gives
// fill-only, and both present gives fill plus stroke; evenOdd selects the starred fill rule.
void PaintShape(TEMFPlayer& p, bool checkPath) {
  if (checkPath && p.pathOpen) return;
  if (p.nullBrush)
    PaintOp(p, IsNullPen(p) ? "n" : "S");
  else if (IsNullPen(p))
    PaintOp(p, p.evenOdd ? "f*" : "f");
  else
    PaintOp(p, p.evenOdd ? "B*" : "B");
}

// worldPointInUse is set only for the duration of the Rectangle call and cleared again afterwards.
void DeviceRect(TEMFPlayer& p, int32_t l, int32_t t, int32_t r, int32_t b) {
  p.pbx->worldPointInUse = 1;
  Rectangle(p.pbx, l, t, r, b);
  p.pbx->worldPointInUse = 0;
}

namespace {

// The 16-bit forms of the point records.
bool Wide(const EmfRecord& r) { return r.type < kPolyBezier16 || r.type > kPolyDraw16; }

void CurveToPts(TEMFPlayer& p, Pt a, Pt b, Pt c) {
  CurveTo(p.pbx, MapX(p, a.x), MapY(p, a.y), MapX(p, b.x), MapY(p, b.y), MapX(p, c.x), MapY(p, c.y));
}

// Record layout from offset 24: polygon count, total point count, one 4-byte count per polygon,
// then the points. Example: polys 2, total 5, counts {3,2}, wide points: points start at 40 and
// need 40 bytes; figure one is points 0..2, figure two is points 3..4.
void Polys(TEMFPlayer& p, const Fields& f, bool wide, bool closed) {
  const uint32_t polys = f.U(8 + 16);
  const uint32_t total = f.U(8 + 20);
  const uint64_t countsEnd = 32 + uint64_t(polys) * 4;
  if (!f.Has(24, 8) || !f.Has(32, uint64_t(polys) * 4) || !f.Has(countsEnd, uint64_t(total) * (wide ? 8 : 4)))
    return;
  Points pts;
  pts.data = f.r.data + countsEnd;
  pts.count = total;
  pts.wide = wide;
  uint64_t at = 0;
  for (uint32_t i = 0; i < polys; ++i) {
    const uint32_t n = f.U(32 + 4 * i);
    // A count larger than the points still left stops the loop, so later polygons are dropped.
    if (n > total - at) break;
    if (n > 0) {
      MoveToPt(p, pts[uint32_t(at)]);
      for (uint32_t k = 1; k < n; ++k) LineToPt(p, pts[uint32_t(at + k)]);
      if (closed) LineToPt(p, pts[uint32_t(at)]);
    }
    at += n;
  }
  // All figures are painted together by one operator, so they share one fill rule.
  if (closed)
    PaintShape(p);
  else
    PaintLines(p);
}

// The point of the box's inscribed ellipse in the direction of (px, py),
// as the arc drawing places its ends.
Pt ArcEnd(double x1, double y1, double x2, double y2, double px, double py) {
  const double cx = (x1 + x2) / 2, cy = (y1 + y2) / 2;
  const double rx = std::fmax((std::fabs(x1 - x2) - 1) / 2, 0),
               ry = std::fmax((std::fabs(y1 - y2) - 1) / 2, 0);
  const double t = std::atan2(-(py - cy) * rx, (px - cx) * ry);
  return Pt{static_cast<int32_t>(cx + rx * std::cos(t)), static_cast<int32_t>(cy - ry * std::sin(t))};
}

}  // namespace

// The first point is the start, and each following group of three points is one curve. Example:
// seven points give curves 1-3 and 4-6; points left over after the last full group are ignored.
// The current position is not changed.
void EmrPolyBezier(TEMFPlayer& p, const EmfRecord& r) {
  const Points pts = PointsAt(Fields{r}, 24, 28, Wide(r));
  if (pts.count < 4) return;
  MoveToPt(p, pts[0]);
  for (uint32_t i = 1; i + 2 < pts.count; i += 3) CurveToPts(p, pts[i], pts[i + 1], pts[i + 2]);
  PaintLines(p);
}

void EmrPolygonOrPolyline(TEMFPlayer& p, const EmfRecord& r) {
  const Points pts = PointsAt(Fields{r}, 24, 28, Wide(r));
  if (pts.count == 0) return;
  // Inside a path an "n" would drop the figures before this one.
  if (!p.pathOpen) PaintOp(p, "n");
  MoveToPt(p, pts[0]);
  for (uint32_t i = 1; i < pts.count; ++i) LineToPt(p, pts[i]);
  // A polygon inside a path is left open with no "h", so a later CloseFigure or the path paint
  // decides how it is closed.
  if (r.type == kPolyline || r.type == kPolyline16) return PaintLines(p);
  if (p.pathOpen) return;
  PaintOp(p, "h");
  PaintShape(p);
}

// Outside a path this always starts at the current position; inside one it only starts there when
// no figure is running. Example: five points draw one curve from points 0-2, then i is 3, so the
// current position becomes point 2.
void EmrPolyBezierTo(TEMFPlayer& p, const EmfRecord& r) {
  const Points pts = PointsAt(Fields{r}, 24, 28, Wide(r));
  if (pts.count < 3) return;
  if (!p.pathOpen)
    MoveToPt(p, Pt{p.curX, p.curY});
  else
    StartAtCurrentPosition(p);
  uint32_t i = 0;
  for (; i + 2 < pts.count; i += 3) CurveToPts(p, pts[i], pts[i + 1], pts[i + 2]);
  p.curX = pts[i - 1].x, p.curY = pts[i - 1].y;
  PaintLines(p);
}

void EmrPolylineTo(TEMFPlayer& p, const EmfRecord& r) {
  const Points pts = PointsAt(Fields{r}, 24, 28, Wide(r));
  if (pts.count == 0) return;
  if (!p.pathOpen) {
    PaintOp(p, "n");
    MoveToPt(p, Pt{p.curX, p.curY});
  } else {
    StartAtCurrentPosition(p);
  }
  for (uint32_t i = 0; i < pts.count; ++i) LineToPt(p, pts[i]);
  PaintLines(p);
  // The current position is updated after painting, from the last point given.
  p.curX = pts[pts.count - 1].x, p.curY = pts[pts.count - 1].y;
}

void EmrPolyPolyline(TEMFPlayer& p, const EmfRecord& r) { Polys(p, Fields{r}, Wide(r), false); }

void EmrPolyPolygon(TEMFPlayer& p, const EmfRecord& r) { Polys(p, Fields{r}, Wide(r), true); }

// After the points comes one type byte per point. Bits 2 and 4 together mean a move, bit 2 alone a
// line, and bit 4 a curve taking three points. Bit 1 on the byte that ends a segment closes the
// figure with a line back to its start. Example: types {6,2,3} move to p0, line to p1, line to p2,
// then line back to p0.
void EmrPolyDraw(TEMFPlayer& p, const EmfRecord& r) {
  const Fields f{r};
  const bool wide = Wide(r);
  const Points pts = PointsAt(f, 24, 28, wide);
  const uint64_t typesAt = 28 + uint64_t(pts.count) * (wide ? 8 : 4);
  if (pts.count == 0 || !f.Has(typesAt, pts.count)) return;
  const uint8_t* types = r.data + typesAt;
  if (!p.pathOpen) PaintOp(p, "n");
  // Before any move, the figure start is the current position, so a close returns there.
  Pt start{p.curX, p.curY};
  for (uint32_t i = 0; i < pts.count; ++i) {
    const uint8_t t = types[i];
    uint32_t last = i;
    if ((t & 6) == 6) {
      MoveToPt(p, pts[i]);
      start = pts[i];
      p.curX = start.x, p.curY = start.y;
      continue;
    }
    if (t & 2) {
      StartAtCurrentPosition(p);
      LineToPt(p, pts[i]);
    } else if ((t & 4) && i + 2 < pts.count) {
      StartAtCurrentPosition(p);
      CurveToPts(p, pts[i], pts[i + 1], pts[i + 2]);
      last = i + 2;
      i += 2;
    } else {
      continue;
    }
    p.curX = pts[last].x, p.curY = pts[last].y;
    if (types[last] & 1) {
      LineToPt(p, start);
      p.curX = start.x, p.curY = start.y;
    }
  }
  PaintLines(p);
}

// The pixel is a 0.01-unit segment stroked at unit width in the record's colour. Afterwards the
// pen width and, when it is known, the pen colour are restored. With a null pen nothing is drawn.
void EmrSetPixel(TEMFPlayer& p, const EmfRecord& r) {
  const Fields f{r};
  if (!f.Has(8, 12)) return;
  TPBX* pbx = p.pbx;
  const uint32_t c = f.U(16);
  PaintOp(p, "n");
  const bool other = c != p.penColor;
  if (other) StrokeColorRef(pbx, c);
  if (p.penWidth != 1) ApplyUnitWidth(p);
  const double x = MapX(p, f.I(8)), y = MapY(p, f.I(12));
  MoveTo(pbx, x, y);
  LineTo(pbx, x + 0.01, y + 0.01);
  PaintOp(p, IsNullPen(p) ? "n" : "S");
  if (p.penWidth != 1) ApplyPenWidth(p);
  if (other && p.penColor != kUnknown) ApplyPenColor(p);
}

// Outside a path only the position is stored and the next drawing record starts from it; inside a
// path a new figure begins here at once.
void EmrMoveTo(TEMFPlayer& p, const EmfRecord& r) {
  const Fields f{r};
  p.curX = f.I(8), p.curY = f.I(12);
  if (p.pathOpen) {
    EndTextFill(p);
    MoveToPt(p, Pt{p.curX, p.curY});
  }
}

void EmrLineTo(TEMFPlayer& p, const EmfRecord& r) {
  const Fields f{r};
  if (!p.pathOpen)
    MoveToPt(p, Pt{p.curX, p.curY});
  else
    StartAtCurrentPosition(p);
  p.curX = f.I(8), p.curY = f.I(12);
  LineToPt(p, Pt{p.curX, p.curY});
  PaintLines(p);
}

// A line runs from the current position to the arc's start, then the arc follows. Angles are in
// degrees with y flipped. Example: centre (100,100), radius 10, start 0, sweep 90 starts at
// (110,100) and leaves the current position near (100,90).
void EmrAngleArc(TEMFPlayer& p, const EmfRecord& r) {
  const Fields f{r};
  if (!f.Has(8, 20)) return;
  TPBX* pbx = p.pbx;
  const double cx = f.I(8), cy = f.I(12), radius = f.U(16);
  const double a = f.F(20), sweep = f.F(24);
  if (!std::isfinite(a) || !std::isfinite(sweep)) return;
  MoveToPt(p, Pt{p.curX, p.curY});
  const double ar = a * kPi / 180, er = (a + sweep) * kPi / 180;
  LineTo(pbx, MapXd(p, cx + std::cos(ar) * radius), MapYd(p, cy - std::sin(ar) * radius));
  const double x1 = MapXd(p, cx - radius), y1 = MapYd(p, cy - radius);
  const double x2 = MapXd(p, cx + radius), y2 = MapYd(p, cy + radius);
  if (std::fabs(sweep) >= 360)
    Ellipse(pbx, x1, y1, x2, y2);
  else
    ArcByAngles(pbx, x1, y1, x2, y2, a, a + sweep);
  p.curX = platform::SaturateToInt32(cx + std::cos(er) * radius);
  p.curY = platform::SaturateToInt32(cy - std::sin(er) * radius);
  PaintLines(p);
}

// ARC, ARCTO, CHORD and PIE: a part of the box's inscribed ellipse between
// the directions of two points.
void EmrArcs(TEMFPlayer& p, const EmfRecord& r) {
  const Fields f{r};
  if (!f.Has(8, 32)) return;
  TPBX* pbx = p.pbx;
  const int32_t l = f.I(8), t = f.I(12), rt = f.I(16), b = f.I(20);
  int32_t sx = f.I(24), sy = f.I(28), ex = f.I(32), ey = f.I(36);
  const double x1 = MapX(p, l), y1 = MapY(p, t), x2 = MapX(p, rt), y2 = MapY(p, b);
  // Where the figure starts and ends in the arc's own direction.
  const Pt first = ArcEnd(l, t, rt, b, sx, sy), last = ArcEnd(l, t, rt, b, ex, ey);
  // The paint box draws counter-clockwise; a clockwise arc is the
  // counter-clockwise one between the exchanged ends.
  if (!p.counterClockwise) std::swap(sx, ex), std::swap(sy, ey);
  if (r.type == kPie) {
    PieByPoints(pbx, x1, y1, x2, y2, MapX(p, sx), MapY(p, sy), MapX(p, ex), MapY(p, ey));
    return PaintShape(p);
  }
  if (r.type == kArcTo) {
    MoveToPt(p, Pt{p.curX, p.curY});
    LineToPt(p, first);
  }
  const PaintPoint start =
      ArcByPoints(pbx, x1, y1, x2, y2, MapX(p, sx), MapY(p, sy), MapX(p, ex), MapY(p, ey));
  if (r.type == kArcTo) p.curX = last.x, p.curY = last.y;
  // A chord is closed by a line back to the start point that ArcByPoints returned.
  if (r.type == kChord) {
    LineTo(pbx, start.x, start.y);
    return PaintShape(p);
  }
  PaintLines(p);
}

void EmrEllipse(TEMFPlayer& p, const EmfRecord& r) {
  const Fields f{r};
  if (!f.Has(8, 16)) return;
  Ellipse(p.pbx, MapX(p, f.I(8)), MapY(p, f.I(12)), MapX(p, f.I(16)), MapY(p, f.I(20)));
  PaintShape(p);
}

void EmrRectangle(TEMFPlayer& p, const EmfRecord& r) {
  const Fields f{r};
  if (!f.Has(8, 16)) return;
  // A rectangle with zero width or height draws nothing, but "n" still discards any pending path.
  if (f.I(12) == f.I(20) || f.I(8) == f.I(16)) return PaintOp(p, "n");
  Rectangle(p.pbx, MapX(p, f.I(8)), MapY(p, f.I(12)), MapX(p, f.I(16)), MapY(p, f.I(20)));
  PaintShape(p);
}

void EmrRoundRect(TEMFPlayer& p, const EmfRecord& r) {
  const Fields f{r};
  if (!f.Has(8, 24)) return;
  RoundRect(p.pbx, MapX(p, f.I(8)), MapY(p, f.I(12)), MapX(p, f.I(16)), MapY(p, f.I(20)), LengthX(p, f.I(24)),
            LengthY(p, f.I(28)));
  PaintShape(p);
}

// Drops any unpainted segments and opens the path with a figure already begun at the current
// position.
void EmrBeginPath(TEMFPlayer& p, const EmfRecord&) {
  PaintOp(p, "n");
  p.pathOpen = 1;
  MoveToPt(p, Pt{p.curX, p.curY});
}

void EmrCloseFigure(TEMFPlayer& p, const EmfRecord&) {
  // Outside a path, or with no figure begun, there is nothing to close.
  if (p.pathOpen && p.figure) PaintOp(p, "h");
}

// pathOpen is cleared first. The trailing "n" ends the path even when a null brush skipped the
// fill, and it also clears the figure.
void EmrFillPath(TEMFPlayer& p, const EmfRecord&) {
  p.pathOpen = 0;
  if (!p.nullBrush) PaintOp(p, p.evenOdd ? "f*" : "f");
  PaintOp(p, "n");
}

void EmrStrokeAndFillPath(TEMFPlayer& p, const EmfRecord&) {
  p.pathOpen = 0;
  // checkPath is false here, and pathOpen is already cleared, so the path is always painted.
  PaintShape(p, false);
  PaintOp(p, "n");
}

void EmrStrokePath(TEMFPlayer& p, const EmfRecord&) {
  p.pathOpen = 0;
  PaintOp(p, IsNullPen(p) ? "n" : "S");
  PaintOp(p, "n");
}

// Discards the path without painting it.
void EmrAbortPath(TEMFPlayer& p, const EmfRecord&) {
  PaintOp(p, "n");
  p.pathOpen = 0;
}

}  // namespace orvo::content::emf

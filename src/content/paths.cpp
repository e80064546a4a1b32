#include "content/paths.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace orvo::content {

namespace {

// Control-point factor of a quarter ellipse, of the radius.
constexpr double kKappa = 0.5522847498;
constexpr double kHalfPi = std::numbers::pi / 2;
constexpr double kTwoPi = 2 * std::numbers::pi;
// Arc pieces sit this far left of and above the exact ellipse points.
constexpr double kArcNudge = 0.0001;

void Move(TPBX* pbx, double x, double y) { ContentWriter(pbx).Point(x, y).Op("m"); }
void Line(TPBX* pbx, double x, double y) { ContentWriter(pbx).Point(x, y).Op("l"); }
void Curve(TPBX* pbx, double x1, double y1, double x2, double y2, double x3, double y3) {
  ContentWriter(pbx).Point(x1, y1).Point(x2, y2).Point(x3, y3).Op("c");
}

// A move and four quarter curves counter-clockwise from the rightmost
// point, as seen with y growing downwards.
void EllipsePath(TPBX* pbx, double cx, double cy, double rx, double ry) {
  const double kx = kKappa * rx, ky = kKappa * ry;
  Move(pbx, cx + rx, cy);
  Curve(pbx, cx + rx, cy + ky, cx + kx, cy + ry, cx, cy + ry);
  Curve(pbx, cx - kx, cy + ry, cx - rx, cy + ky, cx - rx, cy);
  Curve(pbx, cx - rx, cy - ky, cx - kx, cy - ry, cx, cy - ry);
  Curve(pbx, cx + kx, cy - ry, cx + rx, cy - ky, cx + rx, cy);
}

// The ellipse the arc family draws on: inscribed in the box, one unit
// smaller in each direction, never with a negative radius.
struct ArcEllipse {
  double cx, cy, rx, ry;
  PaintPoint At(double t) const { return PaintPoint{cx + rx * std::cos(t), cy - ry * std::sin(t)}; }
};

ArcEllipse InscribedEllipse(double x1, double y1, double x2, double y2) {
  ArcEllipse e{(x1 + x2) / 2, (y1 + y2) / 2, (std::fabs(x1 - x2) - 1) / 2, (std::fabs(y1 - y2) - 1) / 2};
  if (!(e.rx > 0)) e.rx = 0;
  if (!(e.ry > 0)) e.ry = 0;
  return e;
}

// One piece of at most a quarter turn from angle t: the cubic whose
// control points lie on the end tangents, handles 4/3 tan(sweep/4) long.
void ArcSegment(TPBX* pbx, const ArcEllipse& e, double t, double sweep, bool move) {
  if (sweep == 0) {
    const PaintPoint p = e.At(t);
    if (move) Move(pbx, p.x, p.y);
    Line(pbx, p.x, p.y);
    return;
  }
  const double half = sweep / 2, middle = t + half;
  const double ch = std::cos(half), sh = std::sin(half);
  const double v = 4.0 / 3.0 * (1 - ch);
  const double w = sh - v * ch / sh;
  const double cm = std::cos(middle), sm = std::sin(middle);
  // From the frame turned by the middle angle to paint-box units.
  auto place = [&](double px, double py) {
    const double X = px * cm - py * sm, Y = px * sm + py * cm;
    return PaintPoint{e.cx + e.rx * X - kArcNudge, e.cy - e.ry * Y - kArcNudge};
  };
  const PaintPoint p0 = place(ch, -sh), c1 = place(ch + v, -w), c2 = place(ch + v, w), p3 = place(ch, sh);
  if (move) Move(pbx, p0.x, p0.y);
  Curve(pbx, c1.x, c1.y, c2.x, c2.y, p3.x, p3.y);
}

// Splits the arc from angle t1 to t2 (radians, counter-clockwise) into
// quarter turns and a rest. The sweep is taken within one turn, an empty
// one meaning the whole ellipse; so the work is bounded whatever the
// angles, and an angle that is not finite counts as 0.
PaintPoint SplitArc(TPBX* pbx, const ArcEllipse& e, double t1, double t2) {
  if (!std::isfinite(t1)) t1 = 0;
  if (!std::isfinite(t2)) t2 = 0;
  double sweep = std::fmod(t2 - t1, kTwoPi);
  if (sweep <= 0) sweep += kTwoPi;
  double t = t1;
  bool first = true;
  while (sweep > kHalfPi) {
    ArcSegment(pbx, e, t, kHalfPi, first);
    first = false;
    t += kHalfPi;
    sweep -= kHalfPi;
  }
  if (sweep >= 0) ArcSegment(pbx, e, t, sweep, first);
  return e.At(t1);
}

// The direction of a point seen from the centre, on the ellipse's own
// scale (so a point on the ellipse gives its parameter angle).
double Direction(const ArcEllipse& e, double px, double py) {
  return std::atan2(-(py - e.cy) * e.rx, (px - e.cx) * e.ry);
}

// Degrees to radians, reduced first so that large angles keep their
// precision.
double Radians(double degrees) {
  if (!std::isfinite(degrees)) return 0;
  return std::fmod(degrees, 360.0) * (std::numbers::pi / 180);
}

void ClosePie(TPBX* pbx, double x1, double y1, double x2, double y2, PaintPoint start) {
  const double cx = (x2 - x1) / 2 + x1, cy = (y2 - y1) / 2 + y1;
  Line(pbx, cx, cy);
  Move(pbx, start.x, start.y);
  Line(pbx, cx, cy);
}

}  // namespace

void PathOp(TPBX* pbx, const char* op) {
  EndText(pbx);
  ContentWriter(pbx).Op(op);
}

void MoveTo(TPBX* pbx, double x, double y) {
  EndText(pbx);
  Move(pbx, x, y);
}

void LineTo(TPBX* pbx, double x, double y) {
  EndText(pbx);
  Line(pbx, x, y);
}

void CurveTo(TPBX* pbx, double x1, double y1, double x2, double y2, double x3, double y3) {
  EndText(pbx);
  Curve(pbx, x1, y1, x2, y2, x3, y3);
}

void Rectangle(TPBX* pbx, double x1, double y1, double x2, double y2) {
  EndText(pbx);
  // A sheared world transform turns the rectangle into a parallelogram,
  // which "re" cannot express.
  if (pbx->worldActive && pbx->worldTransform[1] != 0) {
    Move(pbx, x1, y1);
    Line(pbx, x1, y2);
    Line(pbx, x2, y2);
    Line(pbx, x2, y1);
    Line(pbx, x1, y1);
    return;
  }
  const UserPoint a = MapPoint(pbx, x1, y1), b = MapPoint(pbx, x2, y2);
  const double u = pbx->userUnit;
  ContentWriter(pbx)
      .Number(std::min(a.x, b.x) / u)
      .Number(std::min(a.y, b.y) / u)
      .Number(std::fabs(b.x - a.x) / u)
      .Number(std::fabs(b.y - a.y) / u)
      .Op("re");
}

void Circle(TPBX* pbx, double cx, double cy, double r) {
  EndText(pbx);
  EllipsePath(pbx, cx, cy, r, r);
}

void Ellipse(TPBX* pbx, double x1, double y1, double x2, double y2) {
  EndText(pbx);
  const double rx = (x2 - x1) / 2, ry = (y2 - y1) / 2;
  EllipsePath(pbx, x1 + rx, y1 + ry, rx, ry);
}

void RoundRect(TPBX* pbx, double x1, double y1, double x2, double y2, double cornerWidth,
               double cornerHeight) {
  EndText(pbx);
  if (x1 > x2) std::swap(x1, x2);
  if (y1 > y2) std::swap(y1, y2);
  const double rx = cornerWidth / 2, ry = cornerHeight / 2;
  const double kx = kKappa * rx, ky = kKappa * ry;
  Move(pbx, x1 + rx, y1);
  Line(pbx, x2 - rx, y1);
  Curve(pbx, x2 - rx + kx, y1, x2, y1 + ry - ky, x2, y1 + ry);
  Line(pbx, x2, y2 - ry);
  Curve(pbx, x2, y2 - ry + ky, x2 - rx + kx, y2, x2 - rx, y2);
  Line(pbx, x1 + rx, y2);
  Curve(pbx, x1 + rx - kx, y2, x1, y2 - ry + ky, x1, y2 - ry);
  Line(pbx, x1, y1 + ry);
  Curve(pbx, x1, y1 + ry - ky, x1 + rx - kx, y1, x1 + rx, y1);
  ContentWriter(pbx).Op("h");
}

PaintPoint ArcByPoints(TPBX* pbx, double x1, double y1, double x2, double y2, double x3, double y3, double x4,
                       double y4) {
  EndText(pbx);
  const ArcEllipse e = InscribedEllipse(x1, y1, x2, y2);
  return SplitArc(pbx, e, Direction(e, x3, y3), Direction(e, x4, y4));
}

PaintPoint ArcByAngles(TPBX* pbx, double x1, double y1, double x2, double y2, double startAngle,
                       double endAngle) {
  EndText(pbx);
  return SplitArc(pbx, InscribedEllipse(x1, y1, x2, y2), Radians(startAngle), Radians(endAngle));
}

void PieByPoints(TPBX* pbx, double x1, double y1, double x2, double y2, double x3, double y3, double x4,
                 double y4) {
  ClosePie(pbx, x1, y1, x2, y2, ArcByPoints(pbx, x1, y1, x2, y2, x3, y3, x4, y4));
}

void PieByAngles(TPBX* pbx, double x1, double y1, double x2, double y2, double startAngle, double endAngle) {
  ClosePie(pbx, x1, y1, x2, y2, ArcByAngles(pbx, x1, y1, x2, y2, startAngle, endAngle));
}

}  // namespace orvo::content

using namespace orvo;

extern "C" {

ORVO_API void PBXNewPath(TPBX* pbx) {
  content::OnBox(pbx, [&] { content::PathOp(pbx, "n"); });
}
ORVO_API void PBXClosePath(TPBX* pbx) {
  content::OnBox(pbx, [&] { content::PathOp(pbx, "h"); });
}
ORVO_API void PBXClip(TPBX* pbx) {
  content::OnBox(pbx, [&] { content::PathOp(pbx, "W"); });
}
ORVO_API void PBXEoClip(TPBX* pbx) {
  content::OnBox(pbx, [&] { content::PathOp(pbx, "W*"); });
}
ORVO_API void PBXFill(TPBX* pbx) {
  content::OnBox(pbx, [&] { content::PathOp(pbx, "f"); });
}
ORVO_API void PBXEoFill(TPBX* pbx) {
  content::OnBox(pbx, [&] { content::PathOp(pbx, "f*"); });
}
ORVO_API void PBXStroke(TPBX* pbx) {
  content::OnBox(pbx, [&] { content::PathOp(pbx, "S"); });
}
ORVO_API void PBXFillAndStroke(TPBX* pbx) {
  content::OnBox(pbx, [&] { content::PathOp(pbx, "B"); });
}
ORVO_API void PBXEoFillAndStroke(TPBX* pbx) {
  content::OnBox(pbx, [&] { content::PathOp(pbx, "B*"); });
}
ORVO_API void PBXMoveTo(TPBX* pbx, double x, double y) {
  content::OnBox(pbx, [&] { content::MoveTo(pbx, x, y); });
}
ORVO_API void PBXLineTo(TPBX* pbx, double x, double y) {
  content::OnBox(pbx, [&] { content::LineTo(pbx, x, y); });
}
ORVO_API void PBXCurveTo(TPBX* pbx, double x1, double y1, double x2, double y2, double x3, double y3) {
  content::OnBox(pbx, [&] { content::CurveTo(pbx, x1, y1, x2, y2, x3, y3); });
}
ORVO_API void PBXRectangle(TPBX* pbx, double x1, double y1, double x2, double y2) {
  content::OnBox(pbx, [&] { content::Rectangle(pbx, x1, y1, x2, y2); });
}
ORVO_API void PBXCircle(TPBX* pbx, double x, double y, double r) {
  content::OnBox(pbx, [&] { content::Circle(pbx, x, y, r); });
}
ORVO_API void PBXEllipse(TPBX* pbx, double x1, double y1, double x2, double y2) {
  content::OnBox(pbx, [&] { content::Ellipse(pbx, x1, y1, x2, y2); });
}
ORVO_API void PBXArc(TPBX* pbx, double x1, double y1, double x2, double y2, double x3, double y3, double x4,
                     double y4) {
  content::OnBox(pbx, [&] { content::ArcByPoints(pbx, x1, y1, x2, y2, x3, y3, x4, y4); });
}
ORVO_API void PBXArc2(TPBX* pbx, double x1, double y1, double x2, double y2, double startAngle,
                      double endAngle) {
  content::OnBox(pbx, [&] { content::ArcByAngles(pbx, x1, y1, x2, y2, startAngle, endAngle); });
}
ORVO_API void PBXPie(TPBX* pbx, double x1, double y1, double x2, double y2, double x3, double y3, double x4,
                     double y4) {
  content::OnBox(pbx, [&] { content::PieByPoints(pbx, x1, y1, x2, y2, x3, y3, x4, y4); });
}
ORVO_API void PBXPie2(TPBX* pbx, double x1, double y1, double x2, double y2, double startAngle,
                      double endAngle) {
  content::OnBox(pbx, [&] { content::PieByAngles(pbx, x1, y1, x2, y2, startAngle, endAngle); });
}
ORVO_API void PBXRoundRect(TPBX* pbx, double x1, double y1, double x2, double y2, double cornerWidth,
                           double cornerHeight) {
  content::OnBox(pbx, [&] { content::RoundRect(pbx, x1, y1, x2, y2, cornerWidth, cornerHeight); });
}

}  // extern "C"

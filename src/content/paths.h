// Path construction, painting and clipping on a paint box: lines, curves,
// rectangles, ellipses, arcs, pies and rounded rectangles, in paint-box
// units, written through the paint box's matrix at once.
#pragma once

#include "content/paint_box.h"

namespace orvo::content {

// A painting, clipping or path-ending operator without operands ("f",
// "W*", "n", ...), after ending an open text object.
void PathOp(TPBX* pbx, const char* op);
void MoveTo(TPBX* pbx, double x, double y);
void LineTo(TPBX* pbx, double x, double y);
void CurveTo(TPBX* pbx, double x1, double y1, double x2, double y2, double x3, double y3);
void Rectangle(TPBX* pbx, double x1, double y1, double x2, double y2);
void Circle(TPBX* pbx, double cx, double cy, double r);
void Ellipse(TPBX* pbx, double x1, double y1, double x2, double y2);
void RoundRect(TPBX* pbx, double x1, double y1, double x2, double y2, double cornerWidth,
               double cornerHeight);

// Arcs of the ellipse inscribed in the box (x1, y1)-(x2, y2), counter-
// clockwise as seen on the page from the start to the end direction.
// Returns the arc's start point on the ellipse.
struct PaintPoint {
  double x, y;
};
PaintPoint ArcByPoints(TPBX* pbx, double x1, double y1, double x2, double y2, double x3, double y3, double x4,
                       double y4);
// Angles in degrees.
PaintPoint ArcByAngles(TPBX* pbx, double x1, double y1, double x2, double y2, double startAngle,
                       double endAngle);
// An arc closed to the box centre along two radii.
void PieByPoints(TPBX* pbx, double x1, double y1, double x2, double y2, double x3, double y3, double x4,
                 double y4);
void PieByAngles(TPBX* pbx, double x1, double y1, double x2, double y2, double startAngle, double endAngle);

}  // namespace orvo::content

// Content that names document objects through the paint box's resources:
// images of the document's image list, pattern fills, and the coloured
// tiling patterns with the paint boxes that draw their cells.
#pragma once

#include <cstdint>

#include "content/paint_box.h"

namespace orvo::content {

// Draws image `index` of the document's list into the rectangle whose top-
// left corner is (x, y) as the box is displayed, turned by `angle` degrees
// counter-clockwise about its lower-left corner. Raises 0x00007 for an
// index out of range.
void ShowImage(TPBX* pbx, uint32_t index, double x, double y, double width, double height, double angle);
// Makes the pattern stream the fill colour.
void SetPatternFill(TPBX* pbx, TCosObj* pattern);
// A new coloured tiling pattern (an indirect stream with empty data).
TCosObj* CreateTilingPattern(TPDFDoc* doc, uint32_t boxWidth, uint32_t boxHeight, int32_t xStep,
                             int32_t yStep);
// A paint box drawing at the end of a pattern or form stream, y downwards
// from the top of its /BBox, at 72 units per inch. A stream compressed by
// an earlier paint box is decoded first, so new operators never follow
// compressed bytes. Raises 0x10002 for an object that is not a stream or a
// /BBox that is not four numbers.
TPBX* PatternPaintBox(TCosObj* stream);

}  // namespace orvo::content

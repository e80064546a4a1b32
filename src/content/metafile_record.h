// What the handlers of metafile records share: the record types played,
// reads of a record's fields bounded by its size, the path drawing in
// logical units that every family uses, and the handler of each record.
// The handlers live one file per family of records and are reached only
// through the dispatch table (metafile_dispatch.cpp).
#pragma once

#include <cstdint>
#include <numbers>

#include "content/metafile_player.h"
#include "platform/emf_file.h"

namespace orvo::content::emf {

using platform::EmfRecord;

constexpr double kPi = std::numbers::pi;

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

// A record's fields, read only inside its size.
struct Fields {
  const EmfRecord& r;
  bool Has(uint64_t offset, uint64_t length) const { return offset <= r.size && length <= r.size - offset; }
  int32_t I(uint32_t o) const { return o + 4 <= r.size ? platform::EmfI32(r.data + o) : 0; }
  uint32_t U(uint32_t o) const { return o + 4 <= r.size ? platform::EmfU32(r.data + o) : 0; }
  float F(uint32_t o) const { return o + 4 <= r.size ? platform::EmfF32(r.data + o) : 0; }
};

struct Pt {
  int32_t x, y;
};

// Points stored from `offset` on, 8 bytes each (32-bit) or 4 (16-bit).
struct Points {
  const uint8_t* data = nullptr;
  uint32_t count = 0;
  bool wide = true;
  Pt operator[](uint32_t i) const {
    const uint8_t* at = data + size_t(i) * (wide ? 8 : 4);
    if (wide) return Pt{platform::EmfI32(at), platform::EmfI32(at + 4)};
    return Pt{platform::EmfI16(at), platform::EmfI16(at + 2)};
  }
};

// The point array of a record; empty when it does not fit the record.
inline Points PointsAt(const Fields& f, uint32_t countOffset, uint32_t dataOffset, bool wide) {
  Points pts;
  const uint32_t n = f.U(countOffset);
  if (!f.Has(countOffset, 4) || !f.Has(dataOffset, uint64_t(n) * (wide ? 8 : 4))) return pts;
  pts.data = f.r.data + dataOffset;
  pts.count = n;
  pts.wide = wide;
  return pts;
}

// Path drawing in logical units (metafile_shapes.cpp).
bool IsNullPen(const TEMFPlayer& p);
// A path operator. Every operator but "h" paints or ends the path; "h"
// leaves the figure's start as the current point.
void PaintOp(TEMFPlayer& p, const char* op);
void MoveToPt(TEMFPlayer& p, Pt a);
void LineToPt(TEMFPlayer& p, Pt a);
// A figure to draw on: lines and curves start at the current position.
void StartAtCurrentPosition(TEMFPlayer& p);
// Strokes open figures (or ends them with the null pen), outside a path.
void PaintLines(TEMFPlayer& p);
// Fills and strokes closed figures as the brush and pen say; inside a
// path nothing is painted unless `checkPath` is false.
void PaintShape(TEMFPlayer& p, bool checkPath = true);
// Device rectangles, drawn without the world transform.
void DeviceRect(TEMFPlayer& p, int32_t l, int32_t t, int32_t r, int32_t b);

// After a text record's own clip: a rectangle clip open before comes
// back, any other is dropped (metafile_clipping.cpp).
void ClipAfterText(TEMFPlayer& p, bool hadClip);

// Record handlers. One handler serves the records that differ only in
// the size of their points or in what they paint.
using RecordHandler = void (*)(TEMFPlayer& p, const EmfRecord& r);

// Shapes and paths (metafile_shapes.cpp).
void EmrPolyBezier(TEMFPlayer& p, const EmfRecord& r);
void EmrPolygonOrPolyline(TEMFPlayer& p, const EmfRecord& r);
void EmrPolyBezierTo(TEMFPlayer& p, const EmfRecord& r);
void EmrPolylineTo(TEMFPlayer& p, const EmfRecord& r);
void EmrPolyPolyline(TEMFPlayer& p, const EmfRecord& r);
void EmrPolyPolygon(TEMFPlayer& p, const EmfRecord& r);
void EmrPolyDraw(TEMFPlayer& p, const EmfRecord& r);
void EmrSetPixel(TEMFPlayer& p, const EmfRecord& r);
void EmrMoveTo(TEMFPlayer& p, const EmfRecord& r);
void EmrLineTo(TEMFPlayer& p, const EmfRecord& r);
void EmrAngleArc(TEMFPlayer& p, const EmfRecord& r);
void EmrArcs(TEMFPlayer& p, const EmfRecord& r);
void EmrEllipse(TEMFPlayer& p, const EmfRecord& r);
void EmrRectangle(TEMFPlayer& p, const EmfRecord& r);
void EmrRoundRect(TEMFPlayer& p, const EmfRecord& r);
void EmrBeginPath(TEMFPlayer& p, const EmfRecord& r);
void EmrCloseFigure(TEMFPlayer& p, const EmfRecord& r);
void EmrFillPath(TEMFPlayer& p, const EmfRecord& r);
void EmrStrokeAndFillPath(TEMFPlayer& p, const EmfRecord& r);
void EmrStrokePath(TEMFPlayer& p, const EmfRecord& r);
void EmrAbortPath(TEMFPlayer& p, const EmfRecord& r);

// Objects and state (metafile_state.cpp).
void EmrSetExtent(TEMFPlayer& p, const EmfRecord& r);
void EmrSetOrigin(TEMFPlayer& p, const EmfRecord& r);
void EmrSetMapMode(TEMFPlayer& p, const EmfRecord& r);
void EmrSetBkMode(TEMFPlayer& p, const EmfRecord& r);
void EmrSetPolyFillMode(TEMFPlayer& p, const EmfRecord& r);
void EmrSetStretchBltMode(TEMFPlayer& p, const EmfRecord& r);
void EmrSetArcDirection(TEMFPlayer& p, const EmfRecord& r);
void EmrSetTextAlign(TEMFPlayer& p, const EmfRecord& r);
void EmrSetTextColor(TEMFPlayer& p, const EmfRecord& r);
void EmrSetBkColor(TEMFPlayer& p, const EmfRecord& r);
void EmrSaveDC(TEMFPlayer& p, const EmfRecord& r);
void EmrRestoreDC(TEMFPlayer& p, const EmfRecord& r);
void EmrWorldTransform(TEMFPlayer& p, const EmfRecord& r);
void EmrSelectObject(TEMFPlayer& p, const EmfRecord& r);
void EmrCreatePen(TEMFPlayer& p, const EmfRecord& r);
void EmrExtCreatePen(TEMFPlayer& p, const EmfRecord& r);
void EmrCreateBrush(TEMFPlayer& p, const EmfRecord& r);
void EmrExtCreateFont(TEMFPlayer& p, const EmfRecord& r);
void EmrDeleteObject(TEMFPlayer& p, const EmfRecord& r);

// Clipping (metafile_clipping.cpp).
void EmrIntersectClipRect(TEMFPlayer& p, const EmfRecord& r);
void EmrSelectClipPath(TEMFPlayer& p, const EmfRecord& r);
// FILLRGN and EXTSELECTCLIPRGN: the same list of rectangles, filled or
// made the clip.
void EmrRegion(TEMFPlayer& p, const EmfRecord& r);

// Text (metafile_text.cpp).
void EmrExtTextOut(TEMFPlayer& p, const EmfRecord& r);
void EmrSmallTextOut(TEMFPlayer& p, const EmfRecord& r);

// Bitmaps (metafile_bitmaps.cpp).
void EmrBitBlt(TEMFPlayer& p, const EmfRecord& r);
void EmrStretchBltOrAlphaBlend(TEMFPlayer& p, const EmfRecord& r);
// SETDIBITSTODEVICE and STRETCHDIBITS.
void EmrDibits(TEMFPlayer& p, const EmfRecord& r);
void EmrCreateDibPatternBrush(TEMFPlayer& p, const EmfRecord& r);

}  // namespace orvo::content::emf

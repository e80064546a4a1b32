// The dispatch of metafile records: the text-fill state every record
// passes through, then the handler the table gives for the record's type.
// Records without a handler are skipped.
#include <array>

#include "content/metafile_record.h"

namespace orvo::content {

namespace {

using namespace emf;

// Pairs one record type with the handler for it. Several types share a handler when that handler
// reads the record's type itself.
struct Entry {
  uint32_t type;
  RecordHandler handler;
};

// The order of the entries does not matter. If a type were listed twice, the later handler would
// win.
constexpr Entry kEntries[] = {
    {kPolyBezier, &EmrPolyBezier},
    {kPolyBezier16, &EmrPolyBezier},
    {kPolygon, &EmrPolygonOrPolyline},
    {kPolygon16, &EmrPolygonOrPolyline},
    {kPolyline, &EmrPolygonOrPolyline},
    {kPolyline16, &EmrPolygonOrPolyline},
    {kPolyBezierTo, &EmrPolyBezierTo},
    {kPolyBezierTo16, &EmrPolyBezierTo},
    {kPolylineTo, &EmrPolylineTo},
    {kPolylineTo16, &EmrPolylineTo},
    {kPolyPolyline, &EmrPolyPolyline},
    {kPolyPolyline16, &EmrPolyPolyline},
    {kPolyPolygon, &EmrPolyPolygon},
    {kPolyPolygon16, &EmrPolyPolygon},
    {kPolyDraw, &EmrPolyDraw},
    {kPolyDraw16, &EmrPolyDraw},
    {kSetWindowExt, &EmrSetExtent},
    {kSetViewportExt, &EmrSetExtent},
    {kSetWindowOrg, &EmrSetOrigin},
    {kSetViewportOrg, &EmrSetOrigin},
    {kSetPixel, &EmrSetPixel},
    {kSetMapMode, &EmrSetMapMode},
    {kSetBkMode, &EmrSetBkMode},
    {kSetPolyFillMode, &EmrSetPolyFillMode},
    {kSetStretchBltMode, &EmrSetStretchBltMode},
    {kSetArcDirection, &EmrSetArcDirection},
    {kSetTextAlign, &EmrSetTextAlign},
    {kSetTextColor, &EmrSetTextColor},
    {kSetBkColor, &EmrSetBkColor},
    {kMoveTo, &EmrMoveTo},
    {kLineTo, &EmrLineTo},
    {kIntersectClipRect, &EmrIntersectClipRect},
    {kSaveDC, &EmrSaveDC},
    {kRestoreDC, &EmrRestoreDC},
    {kSetWorldTransform, &EmrWorldTransform},
    {kModifyWorldTransform, &EmrWorldTransform},
    {kSelectObject, &EmrSelectObject},
    {kCreatePen, &EmrCreatePen},
    {kExtCreatePen, &EmrExtCreatePen},
    {kCreateBrush, &EmrCreateBrush},
    {kExtCreateFont, &EmrExtCreateFont},
    {kDeleteObject, &EmrDeleteObject},
    {kAngleArc, &EmrAngleArc},
    {kArc, &EmrArcs},
    {kArcTo, &EmrArcs},
    {kChord, &EmrArcs},
    {kPie, &EmrArcs},
    {kEllipse, &EmrEllipse},
    {kRectangle, &EmrRectangle},
    {kRoundRect, &EmrRoundRect},
    {kBeginPath, &EmrBeginPath},
    {kCloseFigure, &EmrCloseFigure},
    {kFillPath, &EmrFillPath},
    {kStrokeAndFillPath, &EmrStrokeAndFillPath},
    {kStrokePath, &EmrStrokePath},
    {kAbortPath, &EmrAbortPath},
    {kSelectClipPath, &EmrSelectClipPath},
    {kFillRgn, &EmrRegion},
    {kExtSelectClipRgn, &EmrRegion},
    {kExtTextOutA, &EmrExtTextOut},
    {kExtTextOutW, &EmrExtTextOut},
    {kSmallTextOut, &EmrSmallTextOut},
    {kBitBlt, &EmrBitBlt},
    {kStretchBlt, &EmrStretchBltOrAlphaBlend},
    {kAlphaBlend, &EmrStretchBltOrAlphaBlend},
    {kSetDIBitsToDevice, &EmrDibits},
    {kStretchDIBits, &EmrDibits},
    {kCreateDibPatternBrush, &EmrCreateDibPatternBrush},
};

// Sized to cover every type from 0 up to the largest listed one. For example, a largest type of
// 114 gives 115 slots.
constexpr uint32_t kTableSize = [] {
  uint32_t size = 0;
  for (const Entry& e : kEntries) size = e.type >= size ? e.type + 1 : size;
  return size;
}();

// Handlers by record type.
constexpr std::array<RecordHandler, kTableSize> kHandlers = [] {
  // Value-initialised, so every type without an entry holds nullptr, and Dispatch skips those
  // types.
  std::array<RecordHandler, kTableSize> table{};
  for (const Entry& e : kEntries) table[e.type] = e.handler;
  return table;
}();

// Records that leave the text colour in force as the fill colour.
bool KeepsTextFill(uint32_t type) {
  // Records listed here neither draw nor fill, so the text colour can stay in force through them.
  // Any other non-text record first restores the brush colour through EndTextFill.
  switch (type) {
    case kSetBkMode:
    case kSetTextAlign:
    case kSetTextColor:
    case kSetBkColor:
    case kMoveTo:
    case kSaveDC:
    case kRestoreDC:
    case kSelectObject:
    case kCreatePen:
    case kCreateBrush:
    case kDeleteObject:
    case kBitBlt:
    case kExtCreateFont:
      return true;
    default:
      return false;
  }
}

}  // namespace

// Counts every record, including those that are dropped or have no handler; Play returns this
// count.
void Dispatch(TEMFPlayer& p, const platform::EmfRecord& r) {
  ++p.records;
  if (r.type == kExtTextOutA || r.type == kExtTextOutW || r.type == kSmallTextOut) {
    // A text record while a path is open is dropped: no handler runs and the text-fill state stays
    // as it is.
    if (p.pathOpen) return;
    p.textFill = 1;
  } else if (p.textFill && !KeepsTextFill(r.type)) {
    EndTextFill(p);
  }
  // Types at or above the table size, or without a handler, are skipped after the text-fill step.
  if (r.type < kTableSize && kHandlers[r.type] != nullptr) kHandlers[r.type](p, r);
}

}  // namespace orvo::content

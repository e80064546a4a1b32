// Metafile records that clip, and the filled region that shares their
// rectangles. A clip is a saved graphics state ("q ... W n") that the next
// clip, a RESTOREDC or the end of the page closes again; what that "Q"
// discards of the pen, the brush and the font is written again after it.
#include "content/metafile_record.h"
#include "content/paint_box.h"
#include "content/paths.h"

namespace orvo::content::emf {

namespace {

void ReapplyAfterClip(TEMFPlayer& p) {
  StateRestore(p.pbx);
  p.fontChanged = 1;
  if (p.penColor != kUnknown) ApplyPenColor(p);
  if (p.brushColor != kUnknown) ApplyBrushColor(p, true);
  ApplyPenStyle(p);
  ApplyPenWidth(p);
}

void ReapplyAfterClipPath(TEMFPlayer& p) {
  StateRestore(p.pbx);
  ApplyPenWidth(p);
  if (p.brushColor != kUnknown) ApplyBrushColor(p, true);
  ApplyPenStyle(p);
  if (p.penColor != kUnknown) ApplyPenColor(p);
  p.fontChanged = 1;
}

void ClipToRect(TEMFPlayer& p) {
  PaintOp(p, "n");
  Rectangle(p.pbx, MapX(p, p.clipRect[0]), MapY(p, p.clipRect[1]), MapX(p, p.clipRect[2]),
            MapY(p, p.clipRect[3]));
}

}  // namespace

void ClipAfterText(TEMFPlayer& p, bool hadClip) {
  if (hadClip && p.rectClip) {
    StateStore(p.pbx);
    ClipToRect(p);
    PaintOp(p, "W");
    PaintOp(p, "n");
  } else if (hadClip) {
    p.clipOpen = 0;
  }
}

void EmrIntersectClipRect(TEMFPlayer& p, const EmfRecord& r) {
  const Fields f{r};
  if (!f.Has(8, 16)) return;
  if (p.clipOpen) ReapplyAfterClip(p);
  StateStore(p.pbx);
  p.clipOpen = 1;
  for (int i = 0; i < 4; ++i) p.clipRect[i] = f.I(8 + 4 * i);
  ClipToRect(p);
  p.rectClip = 1;
  PaintOp(p, "W");
  PaintOp(p, "n");
}

void EmrSelectClipPath(TEMFPlayer& p, const EmfRecord&) {
  if (p.clipOpen) ReapplyAfterClipPath(p);
  StateStore(p.pbx);
  p.clipOpen = 1;
  p.rectClip = 0;
  PaintOp(p, p.evenOdd ? "W*" : "W");
  p.pathOpen = 0;
  PaintOp(p, "n");
}

void EmrRegion(TEMFPlayer& p, const EmfRecord& r) {
  const Fields f{r};
  const bool fill = r.type == kFillRgn;
  const uint32_t size = f.U(fill ? 24 : 8);
  const uint32_t at = fill ? 32 : 16;
  if (!fill && p.clipOpen) {
    ReapplyAfterClip(p);
    p.clipOpen = 0;
  }
  if (size < 32 || !f.Has(at, size)) return;
  const uint32_t count = f.U(at + 8);
  if (uint64_t(count) * 16 > size - 32) return;
  if (!fill) {
    StateStore(p.pbx);
    p.clipOpen = 1;
  }
  PaintOp(p, "n");
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t o = at + 32 + 16 * i;
    if (fill)
      Rectangle(p.pbx, MapX(p, f.I(o)), MapY(p, f.I(o + 4)), MapX(p, f.I(o + 8)), MapY(p, f.I(o + 12)));
    else
      DeviceRect(p, f.I(o), f.I(o + 4), f.I(o + 8), f.I(o + 12));
  }
  if (fill) return PaintOp(p, p.nullBrush ? "n" : "f");
  p.rectClip = 0;
  PaintOp(p, "W");
  PaintOp(p, "n");
}

}  // namespace orvo::content::emf

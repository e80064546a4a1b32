// Metafile records of the device context's state and its objects: the
// mapping, the modes and colours, saving and restoring, the world
// transform, and the pens, brushes and fonts made, selected and deleted.
// Each is replayed into the platform's mirror of the context as well, so
// that a later RESTOREDC finds what GDI would.
#include <cmath>
#include <cstring>

#include "content/metafile_record.h"
#include "content/paint_box.h"
#include "content/resource_use.h"
#include "content/state_ops.h"

namespace orvo::content::emf {

namespace {

// Mirrors a logical pen into the paint box, writing only the parts that differ from the player's
// copy; an old style of kUnknown forces the join, cap and dash to be written. The join bits 0x1000
// give 2, 0x2000 give 0 and any other give 1, and the cap bits 0x100, 0x200 and others map to 2, 0
// and 1 the same way, so a style of 0x1200 gives join 2 and cap 0.
void SelectPen(TEMFPlayer& p, const platform::LogPen& pen) {
  if (pen.color != p.penColor) {
    p.penColor = pen.color;
    ApplyPenColor(p);
  }
  // The former style is kept before it is overwritten, so that the join, cap and dash fields can
  // each be compared with it.
  const uint32_t old = p.penStyle;
  p.penStyle = pen.style;
  const bool unknown = old == kUnknown;
  if (unknown || (old & 0xF000) != (pen.style & 0xF000)) {
    const uint32_t join = pen.style & 0xF000;
    SetLineJoin(p.pbx, join == 0x1000 ? 2 : join == 0x2000 ? 0 : 1);
  }
  if (unknown || (old & 0xF00) != (pen.style & 0xF00)) {
    const uint32_t cap = pen.style & 0xF00;
    SetLineCap(p.pbx, cap == 0x100 ? 2 : cap == 0x200 ? 0 : 1);
  }
  if (unknown || (old & 0xF) != (pen.style & 0xF)) ApplyPenStyle(p);
  if (pen.width != p.penWidth) {
    p.penWidth = pen.width;
    ApplyPenWidth(p);
  }
}

// Linear search of the pattern brushes by DIB address, which a pattern brush carries in its hatch
// field; null when no entry matches.
const PatternBrush* PatternOf(const TEMFPlayer& p, uintptr_t dib) {
  for (uint32_t i = 0; i < p.patternCount; ++i)
    if (reinterpret_cast<uintptr_t>(p.patterns[i].dib) == dib) return &p.patterns[i];
  return nullptr;
}

void SelectBrush(TEMFPlayer& p, const platform::LogBrush& brush) {
  // Cleared first, so that a pattern brush is never taken for the null brush.
  p.nullBrush = 0;
  // A pattern style whose DIB is not in the table falls through and is treated as a solid colour.
  if (brush.style == 5 || brush.style == 8) {
    if (const PatternBrush* pattern = PatternOf(p, brush.hatch)) {
      EndText(p.pbx);
      SetPatternFill(p.pbx, pattern->pattern);
      // The fill is a pattern now: the next solid colour must be written.
      p.lastFill = kUnknown;
      return;
    }
  }
  // The colour is written to the paint box only while no path is open and the fill is not the
  // text's; otherwise only brushColor is kept.
  p.brushColor = brush.color;
  p.nullBrush = brush.style == kNullBrushStyle;
  if (!p.pathOpen && !p.textFill) ApplyBrushColor(p, false);
}

// When every field that decides the face and size is unchanged, only escapement and orientation
// are taken and fontChanged is left alone, so the next text record does not run SelectFont again;
// any other difference copies the whole font and marks it changed.
void SelectFontValue(TEMFPlayer& p, const platform::GdiFont& font) {
  const platform::LogFont &a = p.font.log, &b = font.log;
  if (std::strcmp(a.faceName, b.faceName) == 0 && std::strcmp(p.font.faceUtf8, font.faceUtf8) == 0 &&
      a.italic == b.italic && a.weight == b.weight && a.charSet == b.charSet && a.strikeOut == b.strikeOut &&
      a.underline == b.underline && a.height == b.height && a.width == b.width) {
    p.font.log.escapement = b.escapement;
    p.font.log.orientation = b.orientation;
    return;
  }
  p.font = font;
  p.fontChanged = 1;
}

// Horizontal bits 2 and 6 become hAlign 2 and 1, vertical bits 8 and 0x18 become vAlign 2 and 1,
// and the rest become 0. For example, 0x1E gives hAlign 1, vAlign 1 and updateCP 0; the text
// records then centre on the advance for hAlign 1 and end at it for hAlign 2.
void SetTextAlign(TEMFPlayer& p, uint32_t a) {
  const uint32_t h = a & 6, v = a & 0x18;
  p.hAlign = h == 2 ? 2 : h == 6 ? 1 : 0;
  p.vAlign = v == 8 ? 2 : v == 0x18 ? 1 : 0;
  p.updateCP = a & 1;
}

// The stock index arrives with its high bit stripped. Values 0 to 5 set the brush, with 5 being
// the null brush kept white; 6 and 7 set a one-unit solid pen, white or black; 8 sets the null
// pen; 10 to 13 set the face to Arial. Any other value reaches only the platform's context.
void SelectStock(TEMFPlayer& p, uint32_t stock) {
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
    // Both face buffers are zeroed over their full size before the short name is copied in.
    std::memset(p.font.log.faceName, 0, sizeof p.font.log.faceName);
    std::memset(p.font.faceUtf8, 0, sizeof p.font.faceUtf8);
    std::strcpy(p.font.log.faceName, "Arial");
    std::strcpy(p.font.faceUtf8, "Arial");
    p.fontChanged = 1;
  }
}

// The object table slot a record names, or null when it names none.
platform::HGDIOBJ* Slot(TEMFPlayer& p, uint32_t index) {
  return index < p.handleCount ? &p.handles[index] : nullptr;
}

// Releases whatever the slot held through the platform's DeleteObject before putting the new
// object in, so a create into a used slot, or a delete, never leaves the former object in the
// table.
void Store(platform::HGDIOBJ* slot, platform::HGDIOBJ made) {
  platform::DeleteObject(*slot);
  *slot = made;
}

}  // namespace

// The extents at offsets 8 and 12 reach the player only when the platform accepts them; the world
// transform is applied again in either case.
void EmrSetExtent(TEMFPlayer& p, const EmfRecord& r) {
  const Fields f{r};
  if (r.type == kSetWindowExt) {
    if (platform::SetWindowExt(p.dc, f.I(8), f.I(12))) p.wex = f.I(8), p.wey = f.I(12);
  } else if (platform::SetViewportExt(p.dc, f.I(8), f.I(12))) {
    p.vex = f.I(8), p.vey = f.I(12);
  }
  ApplyWorld(p);
}

void EmrSetOrigin(TEMFPlayer& p, const EmfRecord& r) {
  const Fields f{r};
  const bool window = r.type == kSetWindowOrg;
  // Origins go into the platform state directly as well as into the player, unchecked.
  int32_t* origin = window ? platform::StateOf(p.dc).windowOrg : platform::StateOf(p.dc).viewportOrg;
  int32_t &x = window ? p.wox : p.vox, &y = window ? p.woy : p.voy;
  x = f.I(8), y = f.I(12);
  origin[0] = x, origin[1] = y;
  ApplyWorld(p);
}

void EmrSetMapMode(TEMFPlayer& p, const EmfRecord& r) {
  const int32_t mode = Fields{r}.I(8);
  // Marked because SelectFont sizes the font from vey and wey, which a map mode changes.
  p.fontChanged = 1;
  SetMapMode(p, mode);
  // For modes 1 to 8, the platform state takes the extents SetMapMode left in the player, and zero
  // origins; other modes leave it untouched.
  if (mode >= 1 && mode <= 8) {
    platform::DcState& s = platform::StateOf(p.dc);
    s.mapMode = mode;
    s.windowExt[0] = p.wex, s.windowExt[1] = p.wey, s.viewportExt[0] = p.vex, s.viewportExt[1] = p.vey;
    s.windowOrg[0] = s.windowOrg[1] = s.viewportOrg[0] = s.viewportOrg[1] = 0;
  }
  ApplyWorld(p);
}

void EmrSetBkMode(TEMFPlayer& p, const EmfRecord& r) {
  const Fields f{r};
  // Any mode but 1 counts as an opaque background.
  p.opaqueBackground = f.U(8) != 1;
  platform::StateOf(p.dc).bkMode = f.I(8);
}

void EmrSetPolyFillMode(TEMFPlayer& p, const EmfRecord& r) {
  const Fields f{r};
  p.evenOdd = f.U(8) == 1;
  platform::StateOf(p.dc).polyFillMode = f.I(8);
}

void EmrSetStretchBltMode(TEMFPlayer& p, const EmfRecord& r) {
  platform::StateOf(p.dc).stretchMode = Fields{r}.I(8);
}

void EmrSetArcDirection(TEMFPlayer& p, const EmfRecord& r) {
  const Fields f{r};
  p.counterClockwise = f.U(8) == 1;
  platform::StateOf(p.dc).arcDirection = f.I(8);
}

void EmrSetTextAlign(TEMFPlayer& p, const EmfRecord& r) {
  const Fields f{r};
  platform::StateOf(p.dc).textAlign = f.U(8);
  SetTextAlign(p, f.U(8));
}

void EmrSetTextColor(TEMFPlayer& p, const EmfRecord& r) {
  p.textColor = Fields{r}.U(8);
  platform::StateOf(p.dc).textColor = p.textColor;
  if (p.textFill) ApplyTextColor(p);
}

void EmrSetBkColor(TEMFPlayer& p, const EmfRecord& r) {
  p.bkColor = Fields{r}.U(8);
  platform::StateOf(p.dc).bkColor = p.bkColor;
}

void EmrSaveDC(TEMFPlayer& p, const EmfRecord&) {
  // A save refused at the depth limit saves no transform either.
  if (platform::SaveDC(p.dc) != 0) WorldRecord(p, kSaveDC, nullptr, 0);
}

// Restores the platform state and the world transform first, then closes a clip this player had
// open, and then reads every mode, colour, extent, origin and object back from the restored
// platform state, so the player matches it.
void EmrRestoreDC(TEMFPlayer& p, const EmfRecord& r) {
  const int32_t index = Fields{r}.I(8);
  platform::RestoreDC(p.dc, index);
  WorldRecord(p, kRestoreDC, nullptr, index);
  // As in EmrExtTextOut, a state restore in the paint box is followed by marking the font changed,
  // so the next text selects it again.
  if (p.clipOpen) {
    p.clipOpen = 0;
    p.fontChanged = 1;
    EndTextFill(p);
    StateRestore(p.pbx);
  }
  const platform::DcState& s = platform::StateOf(p.dc);
  SetMapMode(p, s.mapMode);
  p.opaqueBackground = s.bkMode != 1;
  p.counterClockwise = s.arcDirection == 1;
  // The text colour is written again only when it differs and text fill is active.
  if (s.textColor != p.textColor) {
    p.textColor = s.textColor;
    if (p.textFill) ApplyTextColor(p);
  }
  p.bkColor = s.bkColor;
  p.evenOdd = s.polyFillMode == 1;
  p.wox = s.windowOrg[0], p.woy = s.windowOrg[1], p.vox = s.viewportOrg[0], p.voy = s.viewportOrg[1];
  p.wex = s.windowExt[0], p.wey = s.windowExt[1], p.vex = s.viewportExt[0], p.vey = s.viewportExt[1];
  SelectPen(p, s.pen);
  SelectBrush(p, s.brush);
  // A font with a nonzero height is taken and marked changed; with zero height, only a difference
  // in escapement or orientation replaces it, without a new selection.
  if (p.font.log.height != 0) {
    p.font = s.font;
    p.fontChanged = 1;
  } else if (p.font.log.escapement != s.font.log.escapement ||
             p.font.log.orientation != s.font.log.orientation) {
    p.font = s.font;
  }
  SetTextAlign(p, s.textAlign);
  ApplyWorld(p);
}

// SETWORLDTRANSFORM and MODIFYWORLDTRANSFORM.
void EmrWorldTransform(TEMFPlayer& p, const EmfRecord& r) {
  const Fields f{r};
  // Needs the six floats at offsets 8 to 31.
  if (!f.Has(8, 24)) return;
  const Xform x{f.F(8), f.F(12), f.F(16), f.F(20), f.F(24), f.F(28)};
  for (float v : {x.m11, x.m12, x.m21, x.m22, x.dx, x.dy})
    if (!std::isfinite(v)) return;  // a transform that is not finite is refused, as GDI does
  // The record type tells WorldRecord whether to set or to modify; the mode comes from offset 32.
  WorldRecord(p, r.type, &x, f.I(32));
}

void EmrSelectObject(TEMFPlayer& p, const EmfRecord& r) {
  const uint32_t index = Fields{r}.U(8);
  // The high bit marks a stock object.
  if (index & 0x80000000u) return SelectStock(p, index & 0x7FFFFFFFu);
  // An index past the table, or an empty slot, selects nothing.
  if (index >= p.handleCount || p.handles[index] == nullptr) return;
  platform::HGDIOBJ o = p.handles[index];
  platform::SelectObject(p.dc, o);
  // Only pens, brushes and fonts update the player; any other object goes only into the platform's
  // context.
  if (o->type == platform::kObjPen)
    SelectPen(p, o->pen);
  else if (o->type == platform::kObjBrush)
    SelectBrush(p, o->brush);
  else if (o->type == platform::kObjFont)
    SelectFontValue(p, o->font);
}

void EmrCreatePen(TEMFPlayer& p, const EmfRecord& r) {
  const Fields f{r};
  platform::HGDIOBJ* slot = Slot(p, f.U(8));
  // The index sits at offset 8, the style at 12, the width at 16 and the colour at 24.
  if (slot == nullptr || !f.Has(8, 20)) return;
  Store(slot, platform::CreatePen(cos::LibOf(p.pbx->doc), f.U(12), f.I(16), f.U(24)));
}

void EmrExtCreatePen(TEMFPlayer& p, const EmfRecord& r) {
  const Fields f{r};
  platform::HGDIOBJ* slot = Slot(p, f.U(8));
  if (slot == nullptr || !f.Has(8, 44)) return;
  // The style at offset 28 loses the bits 0xF0, so 0x12F3 becomes 0x1203; the width is at 32 and
  // the colour at 40.
  Store(slot, platform::CreatePen(cos::LibOf(p.pbx->doc), f.U(28) & 0xFF0F, f.I(32), f.U(40)));
}

void EmrCreateBrush(TEMFPlayer& p, const EmfRecord& r) {
  const Fields f{r};
  platform::HGDIOBJ* slot = Slot(p, f.U(8));
  if (slot == nullptr || !f.Has(8, 16)) return;
  const uint32_t style = f.U(12);
  // A style of 0 is passed a hatch of 0, whatever offset 20 holds.
  Store(slot, platform::CreateBrush(cos::LibOf(p.pbx->doc), style, f.U(16), style == 0 ? 0 : f.U(20)));
}

void EmrExtCreateFont(TEMFPlayer& p, const EmfRecord& r) {
  const Fields f{r};
  platform::HGDIOBJ* slot = Slot(p, f.U(8));
  // Covers offsets 12 to 103: five int32 fields, eight byte fields at 32 to 39, and the UTF-16
  // face from offset 40.
  if (slot == nullptr || !f.Has(12, 92)) return;
  platform::LogFont lf{};
  lf.height = f.I(12), lf.width = f.I(16), lf.escapement = f.I(20), lf.orientation = f.I(24);
  lf.weight = f.I(28);
  const uint8_t* b = r.data + 32;
  lf.italic = b[0], lf.underline = b[1], lf.strikeOut = b[2], lf.charSet = b[3];
  lf.outPrecision = b[4], lf.clipPrecision = b[5], lf.quality = b[6], lf.pitchAndFamily = b[7];
  uint16_t face[platform::kFaceSize];
  for (uint32_t k = 0; k < platform::kFaceSize; ++k) face[k] = platform::EmfU16(r.data + 40 + size_t(2) * k);
  Store(slot,
        platform::CreateFont(cos::LibOf(p.pbx->doc), platform::FontFromWide(lf, face, platform::kFaceSize)));
}

void EmrDeleteObject(TEMFPlayer& p, const EmfRecord& r) {
  // Empties the slot, releasing its object through Store.
  if (platform::HGDIOBJ* slot = Slot(p, Fields{r}.U(8))) Store(slot, nullptr);
}

}  // namespace orvo::content::emf

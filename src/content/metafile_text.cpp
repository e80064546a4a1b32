// Metafile records that draw text, and the choice of the document font and
// size for the font selected into the context.
#include <cmath>
#include <cstring>

#include "content/metafile_ops.h"
#include "content/metafile_record.h"
#include "content/paint_box.h"
#include "content/paths.h"
#include "content/text.h"
#include "core/api.h"
#include "document/document.h"

namespace orvo::content {

namespace {

// Case-blind comparison with an upper-case word.
bool EqualsUpper(const char* s, const char* upper) {
  // Only ASCII a to z are folded, and the match requires s to end exactly where upper does:
  // "Symbol" matches "SYMBOL", "Symbols" does not.
  for (; *upper != 0; ++s, ++upper)
    if (*s == 0 || (*s >= 'a' && *s <= 'z' ? *s - 32 : *s) != *upper) return false;
  return *s == 0;
}

}  // namespace

void SelectFont(TEMFPlayer& p) {
  TPBX* pbx = p.pbx;
  TPDFDoc* doc = pbx->doc;
  const MetafileOps& ops = kMetafileOps;
  // Both flags are cleared first; synthetic italic is set again below only when it is needed.
  p.fontChanged = 0;
  pbx->syntheticItalic = 0;
  const platform::LogFont& f = p.font.log;
  const bool underline = f.underline != 0, strikeout = f.strikeOut != 0;
  const bool bold = f.weight >= 600, italic = f.italic != 0;
  uint32_t index;
  const bool unnamed = std::strchr(f.faceName, '?') != nullptr;
  if (unnamed) {
    // The ANSI name lost characters: the face is found by its full name,
    // and by the ANSI name (substituted) when that fails.
    api::KeepLastError keep(cos::LibOf(doc));
    try {
      index = ops.selectedFont(doc, p.dc);
    } catch (const EngineError& e) {
      // Running out of memory is passed on; any other engine error falls back to looking up the
      // TrueType face by its ANSI name.
      if (e.code == err::kNotEnoughMemory) throw;
      index = ops.trueTypeFont(doc, f.faceName, bold, italic);
    }
  } else if (EqualsUpper(f.faceName, "SYMBOL")) {
    // A face named Symbol, in any case, gets the standard font rather than a TrueType one.
    index = ops.standardFont(doc, 12, 3);
  } else {
    index = ops.trueTypeFont(doc, f.faceName, bold, italic);
  }
  double h;
  // A negative height is the character height and is used as it is; a positive height is the cell
  // height, so the internal leading from the metrics is taken off.
  if (f.height < 0) {
    h = -double(f.height) * 72;
  } else {
    const platform::TextMetrics tm = platform::GetTextMetrics(p.dc, p.font);
    h = double(tm.height - tm.internalLeading) * 72;
  }
  const double d = platform::GetDeviceCaps(p.dc, platform::kLogPixelsY);
  // The logical height is scaled by the viewport-to-window ratio and divided by the paint box
  // resolution, since d cancels. For example, height -20 with vey 1000, wey 2000 and resolution 72
  // gives h = 1440 and size = 0.5 × 1440 / 72 = 10.
  const double size = std::fabs(p.vey * (h / d) / p.wey) * (d / pbx->resolution);
  SetActiveFont(pbx, index, size, f.charSet, underline, strikeout);
  // Only a named face whose family lacks an italic is slanted synthetically.
  if (!unnamed && italic && !platform::FamilyHasItalic(p.dc, p.font.faceUtf8)) pbx->syntheticItalic = 1;
  // Horizontal scaling is the percentage of the width of "A" at the set width against its natural
  // width; 30 against 20 gives 150.
  if (f.width != 0) {
    platform::GdiFont natural = p.font;
    natural.log.width = 0;
    const double first = platform::GetTextExtent(p.dc, p.font, "A", 1).cx;
    const double second = platform::GetTextExtent(p.dc, natural, "A", 1).cx;
    if (second > 0) SetHorizontalScaling(pbx, first / second * 100);
  } else if (pbx->horizontalScaling != 100) {
    SetHorizontalScaling(pbx, 100);
  }
}

}  // namespace orvo::content

namespace orvo::content::emf {

namespace {

// Option bits of the text records' options field.
constexpr uint32_t kEtoOpaque = 0x2, kEtoClipped = 0x4, kEtoGlyphIndex = 0x10, kEtoNoRect = 0x100,
                   kEtoSmallChars = 0x200, kEtoPdy = 0x2000;

// Text drawn with the active font; UTF-16 text in a font that is not
// TrueType (the standard Symbol font) goes as single bytes, its symbol
// code points taken by their low byte.
void DrawText(TPBX* pbx, double x, double y, double angle, const uint8_t* chars, uint32_t n, bool wide,
              bool glyphs, const double* dx) {
  TPDFLib* lib = cos::LibOf(pbx->doc);
  const bool trueType = ActiveFont(pbx).kind == kTrueTypeFont;
  if (wide && trueType) {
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
  // After this point, wide characters are stored as bytes: code units below 0x100 are kept, 0xF0xx
  // keeps its low byte (so 0xF041 becomes 0x41), and any other unit becomes '?'.
  if (glyphs) return;  // glyph ids mean nothing without the TrueType font
  // One more byte than n, for the terminator written after the last character kept.
  auto bytes = ctx::MakeVector<char>(lib, size_t(n) + 1);
  uint32_t used = 0;
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t c = wide ? platform::EmfU16(chars + size_t(2) * i) : chars[i];
    if (c == 0) break;  // the text ends at its first NUL
    bytes[used++] = static_cast<char>(c < 0x100 ? c : (c & 0xFF00) == 0xF000 ? c & 0xFF : '?');
  }
  bytes[used] = 0;
  if (dx != nullptr)
    TextOutDx(pbx, x, y, angle, bytes.data(), dx);
  else
    TextOut(pbx, x, y, angle, bytes.data());
}

}  // namespace

// EXTTEXTOUTA and EXTTEXTOUTW.
void EmrExtTextOut(TEMFPlayer& p, const EmfRecord& r) {
  const Fields f{r};
  // The fixed part runs up to the advance offset at 72.
  if (!f.Has(0, 76)) return;
  TPBX* pbx = p.pbx;
  TPDFLib* lib = cos::LibOf(pbx->doc);
  const bool wide = r.type == kExtTextOutW;
  const int32_t refX = f.I(36), refY = f.I(40);
  const uint32_t n = f.U(44), offString = f.U(48), options = f.U(52), offDx = f.U(72);
  const int32_t rl = f.I(56), rt = f.I(60), rr = f.I(64), rb = f.I(68);
  // The angle comes from the selected font, not from the record.
  const int32_t e = p.font.log.escapement;
  const bool clipped = options & kEtoClipped, opaque = options & kEtoOpaque;
  // Characters and advances that do not fit the record leave it unplayed.
  const uint64_t charBytes = uint64_t(n) * (wide ? 2 : 1);
  // With kEtoPdy each advance is a pair of int32 values, and only the first of each pair is read.
  const uint32_t dxStride = options & kEtoPdy ? 8 : 4;
  if (n > 0 && !f.Has(offString, charBytes)) return;
  // Advances are used only when their offset is nonzero and all n fit; otherwise the text is drawn
  // without them.
  const bool withDx = n > 0 && offDx != 0 && f.Has(offDx, uint64_t(n) * dxStride);
  bool hadClip = false;
  // Set when this record saved the state for a clip of its own, which it
  // then restores; a record whose rectangle is empty clips nothing.
  bool ownClip = false;
  // Backgrounds are drawn only for unrotated text. Opaque background mode alone, or an empty
  // rectangle, fills the record bounds at offsets 8 to 20 with the background colour; otherwise
  // the rectangle is clipped to, filled, or both.
  if (e == 0 && (clipped || opaque || p.opaqueBackground)) {
    // The differences are taken in 64 bits, since rr = INT32_MAX and rl = -1 would overflow int32.
    if ((!clipped && !opaque) || int64_t(rr) - rl < 1 || int64_t(rb) - rt < 1) {
      pbx->worldPointInUse = 1;
      PaintOp(p, "n");
      ApplyBkColor(p);
      Rectangle(pbx, f.I(8), f.I(12), f.I(16), f.I(20));
      PaintOp(p, "f");
      pbx->worldPointInUse = 0;
    } else {
      // A clip is made only when there is text. An open clip's saved state is closed first, and
      // hadClip lets ClipAfterText know it was open.
      if (clipped && n > 0) {
        if (p.clipOpen) {
          hadClip = true;
          StateRestore(pbx);
        }
        StateStore(pbx);
        ownClip = true;
      }
      if (opaque) ApplyBkColor(p);
      PaintOp(p, "n");
      // The far edges are inclusive; one past the largest coordinate stays
      // at the range's end.
      Rectangle(pbx, MapX(p, rl), MapY(p, rt), MapX(p, platform::SaturateToInt32(double(rr) + 1)),
                MapY(p, platform::SaturateToInt32(double(rb) + 1)));
      // The PDF operator W makes the path the clip; f then fills it, or n ends it without
      // painting.
      if (ownClip) PaintOp(p, "W");
      PaintOp(p, opaque ? "f" : "n");
    }
  }
  if (n > 0) {
    pbx->baseline = 0;
    ApplyTextColor(p);
    if (p.fontChanged) SelectFont(p);
    auto dx = ctx::MakeVector<double>(lib);
    // g is the advance: the rectangle width, or the sum of the advances when present, so advances
    // of 10, 12 and 10 give 32.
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
    const double radians = e / 10.0 * kPi / 180;
    double x, y;
    // The text starts at the current position, which moves on by g along the escapement; at 900
    // tenths the cosine is near 0, so mostly curY falls by g.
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
    // For rotated text the alignment offsets combine: m along the baseline, and the font height fh
    // across it. With m = 30 and fh = 40, the point moves back 50 units along the angle minus
    // asin(0.8).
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
      // Unrotated text: vAlign 1 is left to the paint box's baseline flag, vAlign 2 lifts by the
      // height of "Wg", and hAlign shifts x back by half the advance or by all of it.
      if (p.vAlign == 1)
        pbx->baseline = 1;
      else if (p.vAlign == 2)
        y -= platform::GetTextExtent(p.dc, p.font, "Wg", 2).cy;
      if (p.hAlign == 1)
        x -= double(g) / 2;
      else if (p.hAlign == 2)
        x -= double(g);
    }
    // Escapement is in tenths of a degree; glyph ids are used only for the wide record with
    // kEtoGlyphIndex set.
    DrawText(pbx, MapXd(p, x), MapYd(p, y), e / 10.0, r.data + offString, n, wide,
             wide && (options & kEtoGlyphIndex), withDx ? dx.data() : nullptr);
  }
  // Restores the clip state this record saved, and marks the font for reselection, since the
  // restore drops the font set inside that state.
  if (ownClip) {
    p.fontChanged = 1;
    StateRestore(pbx);
    ClipAfterText(p, hadClip);
  }
}

void EmrSmallTextOut(TEMFPlayer& p, const EmfRecord& r) {
  const Fields f{r};
  if (!f.Has(0, 36)) return;
  TPBX* pbx = p.pbx;
  const int32_t x = f.I(8), y = f.I(12);
  const uint32_t n = f.U(16), options = f.U(20);
  // A record with no characters draws nothing, not even its rectangle.
  if (n == 0) return;
  const bool rect = !(options & kEtoNoRect);
  // Without kEtoNoRect, a rectangle at offsets 36 to 51 comes before the text; kEtoSmallChars
  // makes the characters single bytes.
  const uint32_t textAt = rect ? 52 : 36;
  const bool wide = !(options & kEtoSmallChars);
  if (!f.Has(textAt, uint64_t(n) * (wide ? 2 : 1))) return;
  pbx->baseline = 0;
  ApplyTextColor(p);
  if (p.fontChanged) SelectFont(p);
  const double angle = p.font.log.escapement / 10.0;
  const uint8_t* text = r.data + textAt;
  // The rectangle always clips and is never filled; on this path neither alignment is applied.
  if (rect) {
    const bool hadClip = p.clipOpen;
    if (hadClip) StateRestore(pbx);
    StateStore(pbx);
    PaintOp(p, "n");
    Rectangle(pbx, MapX(p, f.I(36)), MapY(p, f.I(40)), MapX(p, f.I(44)), MapY(p, f.I(48)));
    PaintOp(p, "W");
    PaintOp(p, "n");
    DrawText(pbx, MapX(p, x), MapY(p, y), angle, text, n, wide, false, nullptr);
    StateRestore(pbx);
    ClipAfterText(p, hadClip);
    return;
  }
  // Without a rectangle, only vertical alignment is applied; hAlign is not used here.
  double ty = y;
  if (p.vAlign == 1)
    pbx->baseline = 1;
  else if (p.vAlign == 2)
    ty -= platform::GetTextExtent(p.dc, p.font, "Wg", 2).cy;
  DrawText(pbx, MapX(p, x), MapYd(p, ty), angle, text, n, wide, false, nullptr);
}

}  // namespace orvo::content::emf

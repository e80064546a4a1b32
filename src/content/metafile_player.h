// Playback of an enhanced metafile onto a paint box: the player's state,
// the logical-to-paint-box mapping, world transforms, the record dispatch
// and the colour, pen and font routines the record handlers share. The
// handlers themselves are in one file per family of records
// (metafile_record.h).
//
// GDI state that records refer to later (selected objects, modes, the
// font) is kept in a metafile device context of the platform layer, into
// which state records are replayed; the player itself keeps what it has
// written to the paint box, so that unchanged state is not written again.
#pragma once

#include <cstdint>

#include "content/paint_box.h"
#include "platform/emf_file.h"
#include "platform/gdi.h"

namespace orvo::content {

using platform::Xform;

struct PatternBrush {
  TCosObj* pattern;
  uint8_t* dib;  // the brush's packed DIB, owned
};

struct TEMFPlayer {
  PatternBrush* patterns;
  uint32_t patternCount, patternCapacity;
  TPBX* pbx;
  HDC dc;
  int32_t curX, curY;
  uint8_t evenOdd, opaqueBackground;
  uint32_t textColor, bkColor;
  int32_t vAlign, hAlign;  // 0 top, 1 baseline, 2 bottom; 0 left, 1 centre, 2 right
  uint8_t updateCP;
  uint8_t clipOpen, counterClockwise;
  uint32_t penStyle;
  int32_t penWidth;
  uint32_t penColor, brushColor;
  platform::GdiFont font;
  uint32_t lastFill;
  int32_t clipRect[4];
  uint8_t rectClip, textFill, pathOpen;
  // The path being built in the content has a current point (a move was
  // written since the last painting or ending operator). GDI draws lines
  // from its current position whatever came before; the content needs a
  // move first.
  uint8_t figure;
  uint8_t nullBrush;
  uint8_t fontChanged, dcWorld;
  Xform world;
  Xform* worldStack;
  uint32_t worldCount, worldCapacity;
  int32_t wox, vox, wex, vex, woy, voy, wey, vey;
  uint32_t handleCount;
  platform::HGDIOBJ* handles;
  uint32_t records;  // records dispatched, for callers counting work
};

constexpr uint32_t kUnknown = 0xFFFFFFFFu;
constexpr uint32_t kNullPen = 5;
constexpr uint32_t kNullBrushStyle = 1;

// Plays `emf` onto the paint box with the placement [sx 0 0 sy x y]; the
// metafile is deleted on every outcome. Returns the records dispatched.
uint32_t PlayMetafile(TPBX* pbx, HENHMETAFILE emf, double x, double y, double sx, double sy);

// Logical units to paint-box units.
int32_t MapX(const TEMFPlayer& p, int32_t x);
int32_t MapY(const TEMFPlayer& p, int32_t y);
double MapXd(const TEMFPlayer& p, double x);
double MapYd(const TEMFPlayer& p, double y);
int32_t LengthX(const TEMFPlayer& p, int32_t w);
int32_t LengthY(const TEMFPlayer& p, int32_t h);

void SetWorldTransform(TPBX* pbx, const Xform& w);
void SetMapMode(TEMFPlayer& p, int32_t mode);
void ApplyPenColor(TEMFPlayer& p);
void ApplyBrushColor(TEMFPlayer& p, bool force);
void ApplyTextColor(TEMFPlayer& p);
void ApplyBkColor(TEMFPlayer& p);
void ApplyPenStyle(TEMFPlayer& p);
// The pen's line width (one device unit for width 0).
void ApplyPenWidth(TEMFPlayer& p);
// The line width of one logical unit.
void ApplyUnitWidth(TEMFPlayer& p);
// Makes the font selected into the context the active font of the paint
// box (metafile_text.cpp).
void SelectFont(TEMFPlayer& p);
// Ends the text-fill state: the brush colour becomes the fill colour again.
void EndTextFill(TEMFPlayer& p);
// The world transform records (SETWORLDTRANSFORM, MODIFYWORLDTRANSFORM,
// SAVEDC, RESTOREDC).
void WorldRecord(TEMFPlayer& p, uint32_t type, const Xform* record, int32_t value);
// Gives the paint box the world transform in paint-box units, after any
// change of the transform or of the mapping.
void ApplyWorld(TEMFPlayer& p);
void FillColorRef(TPBX* pbx, uint32_t colorRef);
void StrokeColorRef(TPBX* pbx, uint32_t colorRef);

// One record's output and state change (metafile_dispatch.cpp).
void Dispatch(TEMFPlayer& p, const platform::EmfRecord& r);

}  // namespace orvo::content

// A mirror of the GDI state that metafile records change: the objects
// records create (pens, brushes, fonts), a metafile device context holding
// the selected objects and modes with its save stack, stock objects, the
// default palette, and the text metrics and extents of the selected font.
// Objects are kept by value in the context, so deleting an object that is
// still selected changes nothing a later query sees, as with GDI.
#pragma once

#include <cstdint>

#include "core/memory.h"
#include "orvopdf/platform.h"
#include "platform/device_context.h"

namespace orvo::platform {

enum GdiObjectType : uint32_t { kObjPen = 1, kObjBrush = 2, kObjFont = 6 };

enum DeviceCap : int32_t {
  kHorzSize = 4,  // mm
  kVertSize = 6,
  kHorzRes = 8,  // pixels
  kVertRes = 10,
  kLogPixelsX = 88,
  kLogPixelsY = 90,
};
int32_t GetDeviceCaps(HDC dc, DeviceCap cap);

struct LogPen {
  uint32_t style;
  int32_t width;
  uint32_t color;
};

struct LogBrush {
  uint32_t style;
  uint32_t color;
  // For a DIB pattern brush, the address of its packed DIB.
  uintptr_t hatch;
};

constexpr uint32_t kFaceSize = 32;

struct LogFont {
  int32_t height, width, escapement, orientation, weight;
  uint8_t italic, underline, strikeOut, charSet;
  uint8_t outPrecision, clipPrecision, quality, pitchAndFamily;
  char faceName[kFaceSize];  // ANSI; characters it cannot hold are '?'
};

// A font object: its ANSI description and its face in UTF-8, which keeps
// the characters a wide face name had.
struct GdiFont {
  LogFont log;
  char faceUtf8[kFaceSize * 3 + 1];
};

struct Xform {
  float m11, m12, m21, m22, dx, dy;
};

struct TPlatformGdiObject {
  TPDFLib* lib;
  uint32_t type;  // GdiObjectType
  LogPen pen;
  LogBrush brush;
  GdiFont font;
};
using HGDIOBJ = TPlatformGdiObject*;

HGDIOBJ CreatePen(TPDFLib* lib, uint32_t style, int32_t width, uint32_t color);
HGDIOBJ CreateBrush(TPDFLib* lib, uint32_t style, uint32_t color, uintptr_t hatch);
HGDIOBJ CreateFont(TPDFLib* lib, const GdiFont& font);
// A font from a wide LOGFONT's fields and its UTF-16 face name.
GdiFont FontFromWide(const LogFont& fields, const uint16_t* face, uint32_t units);
void DeleteObject(HGDIOBJ object) noexcept;

// What a metafile device context holds.
struct DcState {
  LogPen pen;
  LogBrush brush;
  GdiFont font;
  int32_t mapMode, bkMode, arcDirection, polyFillMode, stretchMode, graphicsMode;
  uint32_t textColor, bkColor, textAlign;
  int32_t windowOrg[2], windowExt[2], viewportOrg[2], viewportExt[2];
};

struct GdiDC {
  DcState state;
  DcState* saved;  // SaveDC stack
  uint32_t savedCount, savedCapacity;
  // The last family asked about italic faces, and the answer.
  char italicFamily[sizeof(GdiFont::faceUtf8)];
  uint8_t italicKnown, italicFound;
};

// A metafile device context on `reference` (its resolution and size); it
// starts with the stock black pen, white brush and system font, MM_TEXT,
// opaque background, white background, black text.
HDC CreateEnhMetaFileDC(TPDFLib* lib, HDC reference);
void CloseEnhMetaFileDC(HDC dc) noexcept;
DcState& StateOf(HDC dc);

// Stock objects by index (0 WHITE_BRUSH ... 8 NULL_PEN, 10..13 fonts);
// false for an index that names none.
bool SelectStockObject(HDC dc, uint32_t index);
void SelectObject(HDC dc, HGDIOBJ object);
// Pushes the state and returns its index from 1, or 0 when the stack is
// at its depth limit (65536); RestoreDC pops to `index` (negative:
// relative to the top, positive: the index SaveDC returned). False for an
// index that names no saved state.
int32_t SaveDC(HDC dc);
bool RestoreDC(HDC dc, int32_t index);
// Extents of 0 are refused, as GDI refuses them.
bool SetWindowExt(HDC dc, int32_t x, int32_t y);
bool SetViewportExt(HDC dc, int32_t x, int32_t y);

// Entries 0..19 of the default palette as COLORREFs.
uint32_t DefaultPaletteEntry(uint32_t index);

// A computed coordinate or size in GDI's 32-bit integers, truncated toward
// zero: records carry any 32-bit values, so sums, scalings and arcs of
// them may leave the range; they stop at its ends (NaN gives 0).
inline int32_t SaturateToInt32(double v) {
  if (v != v) return 0;
  if (v <= INT32_MIN) return INT32_MIN;
  if (v >= INT32_MAX) return INT32_MAX;
  return static_cast<int32_t>(v);
}

struct TextMetrics {
  int32_t height, ascent, descent, internalLeading, aveCharWidth;
};
struct TextSize {
  int32_t cx, cy;
};
// Metrics and extents of a font in device units at its own height: the
// installed face of its family (or the one fontconfig substitutes), with
// plain proportions when no face is installed at all.
TextMetrics GetTextMetrics(HDC dc, const GdiFont& font);
TextSize GetTextExtent(HDC dc, const GdiFont& font, const char* text, int32_t count);
// Whether the family has an italic face installed.
bool FamilyHasItalic(HDC dc, const char* family);

}  // namespace orvo::platform

// Text output of the paint box: font selection, the text state operators,
// placement, the single-byte and UTF-16 run writers, width measurement,
// underline and strikeout, and the writers with explicit advances.
//
// The font size is carried by the text matrix ("/Fnt0 1 Tf" and a matrix
// scaled by the size), so every text-space operand (Tc, Tw, TL, Td) is a
// length in points divided by the size; the matrix alone carries the
// UserUnit.
#pragma once

#include <cstdint>

#include "content/paint_box.h"
#include "content/text_font.h"

namespace orvo::content {

// The active font; raises 0x00007 when none was chosen.
TextFont ActiveFont(const TPBX* pbx);

void SetActiveFont(TPBX* pbx, uint32_t index, double size, uint8_t charset, bool underline, bool strikeout);
void SetCharacterSpacing(TPBX* pbx, double spacing);
void SetWordSpacing(TPBX* pbx, double spacing);
void SetHorizontalScaling(TPBX* pbx, double percent);
void SetTextRenderingMode(TPBX* pbx, int32_t mode);

void TextOut(TPBX* pbx, double x, double y, double angle, const char* text);
void UnicodeTextOut(TPBX* pbx, double x, double y, double angle, const uint16_t* text, int32_t count);
// Paint-box units.
double TextWidth(TPBX* pbx, const char* text);
double UnicodeWidth(TPBX* pbx, const uint16_t* text, int32_t count);
double TextHeight(TPBX* pbx);
void RectRotated(TPBX* pbx, double x, double y, double w, double h, double angle);

// Pieces the text boxes share.
void SelectFontResource(TPBX* pbx, uint8_t mode);
// The angle, in degrees counter-clockwise in user space, that stands text
// upright on the displayed page: the page's clockwise quarter turns (any
// other value turns nothing, as it does in the base matrix).
inline double PageTurn(const TPBX* pbx) {
  return pbx->rotation >= 1 && pbx->rotation <= 3 ? pbx->rotation * 90.0 : 0.0;
}
void SetTextMatrix(TPBX* pbx, double x, double y, double angle);
// Text-space operands for the current size: Tc and Tw follow the size.
void SyncSpacing(TPBX* pbx);
// Advance of one character in points with the text state applied.
double AnsiAdvance(const TPBX* pbx, const TextFont& font, uint8_t byte);
double UnicodeAdvance(const TPBX* pbx, const TextFont& font, uint16_t unit);
// Records what text writes as used, for the subset and widths made at
// save: single-byte codes of the simple form (TrueType fonts only; other
// fonts are written whole), and a composite glyph by its character or by
// its id. The records that hold the marks are made when the form's font
// dictionary is selected, so every writer marks after SelectFontResource.
void MarkBytesUsed(const TPBX* pbx, const TextFont& f, const uint8_t* bytes, uint32_t n);
TextGlyph MarkGlyphUsed(const TPBX* pbx, const TextFont& f, uint16_t key, bool byId);
// Writes a single-byte string as one "( ... )" operand and the operator.
void WriteLiteral(TPBX* pbx, const uint8_t* bytes, uint32_t length, const char* op);

// Text with one advance per character in paint-box units (the metafile
// player's); without advances they are TextOut and UnicodeTextOut.
void TextOutDx(TPBX* pbx, double x, double y, double angle, const char* text, const double* advances);
void UnicodeTextOutDx(TPBX* pbx, double x, double y, double angle, const uint16_t* text, int32_t count,
                      const double* advances);
void GlyphTextOutDx(TPBX* pbx, double x, double y, double angle, const uint16_t* glyphs, int32_t count,
                    const double* advances);

// Whether a UTF-16 unit goes to the simple (WinAnsi) form.
bool InsideWinAnsi(uint16_t unit);

}  // namespace orvo::content

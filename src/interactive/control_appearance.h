// The faces of form controls, drawn through a paint box opened on an
// appearance form: text placed in a box, the edit-box face (also used for
// combo boxes), the check-box and radio-button face, the bevelled
// push-button face and the list-box face.
//
// Coordinates are paint-box units with the origin at the top-left corner of
// the form and y growing downwards; w and h are the paint box's size. The
// painters leave the paint box's save depth as they found it.
#pragma once

#include <cstdint>

#include "content/paint_box.h"
#include "core/memory.h"
#include "interactive/form_controls.h"

// A request to draw single-byte text inside a box.
struct TPDFAcroTextBox {
  const char* text;      // null draws an empty string
  uint8_t standardFont;  // 1: font is a standard-font identifier; 0: a font-list index
  int32_t font;
  double size;  // points; shrinking writes the size it ended with back here
  TPDFColor color;
  double x1, y1, x2, y2;
  int32_t align;  // TPDFAcroAlign
  double angle;   // degrees
};

namespace orvo::interactive {

// A colour whose first component is PDFColorNone paints nothing.
inline bool IsNone(const TPDFColor& c) { return c.components[0] == PDFColorNone; }

// The top-left corner of text `tw` wide and `th` high placed in the box by
// `align` (any value outside 0..8 places at the box's top-left corner).
struct TextPlace {
  double x, y;
};
TextPlace PlaceInBox(const TPDFAcroTextBox& request, double tw, double th);

// Steps the size down by 0.1 from request->size while the text does not
// fit the box, stopping at the first size that fits or is no longer
// positive, and draws it.
void DrawTextInBox(TPBX* box, TPDFAcroTextBox* request, bool shrink);
void DrawEditBox(TPBX* box, const TPDFAcroObject* control);
// The control a combo box's closed face is drawn as: its text at the
// middle left, never masked.
TPDFAcroObject ComboFaceOf(const TPDFAcroObject& control);
void DrawCheckBox(TPBX* box, const TPDFAcroObject* control, bool on);
// The bevelled face; the caller draws the caption afterwards.
void DrawPushButton(TPBX* box, const TPDFAcroObject* control, const TPDFColor* topLeft,
                    const TPDFColor* bottomRight);
// Draws the items, highlighting `selection` (kNoSelection or an index not
// below count: none); returns the index of the first line shown when there
// is a selection, else -1.
constexpr uint32_t kNoSelection = 0xFFFFFFFFu;
int32_t DrawListBox(TPBX* box, const TPDFAcroObject* control, char* const* items, uint32_t count,
                    uint32_t selection);

// The factor of a font's ascent that spaces list-box lines, and the lines
// of a multi-line edit box.
double ListLineFactor(const TPDFAcroObject* control);
double StandardLineFactor(int32_t id);

// The inset of a text face's text from its edges.
constexpr double kTextInset = 2;

// One line of a text: `length` bytes from `start`.
struct LineSpan {
  uint32_t start, length;
};
// The lines a multi-line field shows `text` in: ended by CR, LF or CR LF,
// and wrapped after the last space that keeps a line within `width`
// (`advance` gives a byte's width); a word wider than a line is broken
// between characters, and a line holds at least one character. The
// space a line is wrapped at is left out of both lines.
template <class Advance>
void BreakLines(const uint8_t* text, uint32_t n, double width, Advance&& advance,
                ctx::Vector<LineSpan>* out) {
  constexpr uint32_t kNone = 0xFFFFFFFFu;
  uint32_t i = 0;
  for (;;) {
    const uint32_t start = i;
    uint32_t space = kNone;
    double used = 0;
    for (uint32_t j = start;; ++j) {
      if (j == n) {
        out->push_back(LineSpan{start, j - start});
        return;
      }
      const uint8_t c = text[j];
      if (c == '\r' || c == '\n') {
        out->push_back(LineSpan{start, j - start});
        i = j + (c == '\r' && j + 1 < n && text[j + 1] == '\n' ? 2 : 1);
        break;
      }
      const double a = advance(c);
      if (used + a > width && j > start) {
        const uint32_t end = c == ' ' ? j : space != kNone ? space : j;
        out->push_back(LineSpan{start, end - start});
        i = end == j && c != ' ' ? j : end + 1;
        break;
      }
      if (c == ' ') space = j;
      used += a;
    }
  }
}

// The pieces every text face shares: the background filled and the border
// stroked around the whole box (a colour of none leaves its part out, a
// negative width writes no line width), then the marked, clipped text
// area inset from the edges, opened and closed around the text.
void TextFrame(TPBX* box, const TPDFColor& border, const TPDFColor& background, double borderWidth);
void OpenTextArea(TPBX* box);
void CloseTextArea(TPBX* box);

}  // namespace orvo::interactive

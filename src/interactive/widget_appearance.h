// The parts of a widget that a viewer draws it from: its appearance forms
// and the default appearance a viewer regenerating a field's face uses.
#pragma once

#include <cstdint>

#include "content/paint_box.h"
#include "interactive/form_controls.h"

namespace orvo::interactive {

// Where an appearance stream goes in the widget's AP.
enum AppearanceKind : int32_t { kNormalAppearance = 0, kRolloverAppearance = 1, kDownAppearance = 2 };

// A new appearance form of the widget, `rect`'s size, stored in AP under
// the kind (and under `state` in a sub-dictionary when given). A widget
// that MK turns (`turn`: 90, 180 or 270 degrees counter-clockwise) gets
// the unturned box, its sides swapped for a quarter turn, and a Matrix that
// turns it into `rect`, as readers draw the widget.
TCosObj* AppearanceNew(TCosObj* widget, AppearanceKind kind, const char* state, const TPDFRect& rect,
                       int32_t turn = 0);
// A paint box on an appearance form at 72 units per inch, operators
// separated by blanks; raises 0x10002 for an object that is not a stream.
TPBX* AppearancePaintBox(TCosObj* stream);

// Draws one appearance of the widget: `paint` runs on a paint box opened
// on a new form of `rect`'s size (AppearanceNew), whose fonts are named in
// `dr` too when it is given, and the box is closed with the stream left
// unfiltered.
template <class Paint>
void DrawAppearance(TCosObj* widget, AppearanceKind kind, const char* state, const TPDFRect& rect,
                    int32_t turn, TCosObj* dr, Paint&& paint) {
  TCosObj* stream = AppearanceNew(widget, kind, state, rect, turn);
  content::PaintBoxPtr box(AppearancePaintBox(stream));
  if (dr != nullptr) box->secondResources = dr;
  paint(box.get());
  content::Close(box.get(), false);
  box.release();
}
template <class Paint>
void DrawAppearance(TCosObj* widget, AppearanceKind kind, const char* state, const TPDFRect& rect,
                    TCosObj* dr, Paint&& paint) {
  DrawAppearance(widget, kind, state, rect, 0, dr, static_cast<Paint&&>(paint));
}

// The short resource name the form's default appearance gives a standard
// font ("Helv" for Helvetica, ...).
const char* StandardFontShortName(int32_t id);

// Stores the widget's DA: the control's font, size and text colour, the
// font named in the form's resources `dr` (a standard font added in
// WinAnsiEncoding, as every face shows it, when DR lacks it).
void WriteDefaultAppearance(TCosObj* widget, TCosObj* dr, const TPDFAcroObject* c);

}  // namespace orvo::interactive

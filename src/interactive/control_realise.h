// Writing form controls: each pending control becomes a widget annotation
// on its page (and a field of the catalog's AcroForm, but for push
// buttons) with generated appearance streams. A control is written once,
// by the first save or when an action is attached to it.
#pragma once

#include <cstdint>

#include "content/paint_box.h"
#include "interactive/form_controls.h"

namespace orvo::interactive {

// Where an appearance stream goes in the widget's AP.
enum AppearanceKind : int32_t { kNormalAppearance = 0, kRolloverAppearance = 1, kDownAppearance = 2 };

class GroupIndex;

// Writes control `index` unless it was written. On failure the control
// stays pending and nothing new refers to what was made for it.
void Realise(TPDFDoc* doc, uint32_t index);
// The same within a pass that shares what it learnt of the form's fields.
void Realise(TPDFDoc* doc, uint32_t index, GroupIndex& groups);
// Writes every pending control in list order; the save runs it.
void RealiseAll(TPDFDoc* doc);

// A new appearance form of the widget, `rect`'s size, stored in AP under
// the kind (and under `state` in a sub-dictionary when given).
TCosObj* AppearanceNew(TCosObj* widget, AppearanceKind kind, const char* state, const TPDFRect& rect);
// A paint box on an appearance form at 72 units per inch, operators
// separated by blanks; raises 0x10002 for an object that is not a stream.
TPBX* AppearancePaintBox(TCosObj* stream);

// The short resource name the form's default appearance gives a standard
// font ("Helv" for Helvetica, ...).
const char* StandardFontShortName(int32_t id);

void AddAction(TPDFDoc* doc, uint32_t index, TCosObj* action, int32_t trigger);

}  // namespace orvo::interactive

// Writing form controls: each pending control becomes a widget annotation
// on its page (and a field of the catalog's AcroForm, but for push
// buttons) with generated appearance streams. A control is written once,
// by the first save or when an action is attached to it.
#pragma once

#include <cstdint>

#include "interactive/form_controls.h"
#include "interactive/widget_appearance.h"

namespace orvo::interactive {

class GroupIndex;

// Writes control `index` unless it was written. On failure the control
// stays pending and nothing new refers to what was made for it.
void Realise(TPDFDoc* doc, uint32_t index);
// The same within a pass that shares what it learnt of the form's fields.
void Realise(TPDFDoc* doc, uint32_t index, GroupIndex& groups);
// Writes every pending control in list order; the save runs it.
void RealiseAll(TPDFDoc* doc);
// Hands `take` the name of each top-level field that RealiseAll would add:
// a radio button's group, the name of any other control listed as a field.
void PendingFieldNames(TPDFDoc* doc, doc::NameSink take, void* user);

void AddAction(TPDFDoc* doc, uint32_t index, TCosObj* action, int32_t trigger);

}  // namespace orvo::interactive

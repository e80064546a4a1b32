// The document's graphics-state parameter dictionaries (/Type /ExtGState),
// addressed by index; a paint box selects one with SetGState.
#pragma once

#include <cstdint>

#include "cos/cos_object.h"

namespace orvo::content {

// What the graphics-state list does when an object of the table is freed
// (document_hooks.h): a state whose dictionary goes keeps its index (the
// states after it keep theirs), and setting or selecting it raises 0x10002.
void ForgetGraphicStates(TPDFDoc* doc, const TCosObj* object);
uint32_t ExtGStateNew(TPDFDoc* doc);
// The dictionary of graphics state `index` (0x00007 when out of range,
// 0x10002 when it was deleted).
TCosObj* ExtGState(TPDFDoc* doc, uint32_t index);
// Stores the direct object `value` under `key`, taking it over; on failure
// the value is freed.
void ExtGStateSet(TPDFDoc* doc, uint32_t index, TULAtom key, TCosObj* value);

}  // namespace orvo::content

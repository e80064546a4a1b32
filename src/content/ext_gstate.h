// The document's graphics-state parameter dictionaries (/Type /ExtGState),
// addressed by index; a paint box selects one with SetGState.
#pragma once

#include <cstdint>

#include "cos/cos_object.h"

namespace orvo::content {

uint32_t ExtGStateNew(TPDFDoc* doc);
// The dictionary of graphics state `index` (0x00007 when out of range).
TCosObj* ExtGState(TPDFDoc* doc, uint32_t index);
// Stores the direct object `value` under `key`, taking it over; on failure
// the value is freed.
void ExtGStateSet(TPDFDoc* doc, uint32_t index, TULAtom key, TCosObj* value);

}  // namespace orvo::content

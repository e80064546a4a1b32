// A value held inside another object made an object of its own, in the
// place that holds it: the holder then keeps a reference to it.
#pragma once

#include "cos/cos_object.h"
#include "document/document.h"

namespace orvo::doc {

// A reference to the indirect object `o`.
TCosObj* RefTo(TPDFDoc* doc, const TCosObj* o);
// The direct value in `*slot` (a value `container` holds) gets a number of
// its own and the slot a reference to it. It stays the same object, so
// pointers callers hold to it stay good. Nothing changes when it fails.
void MakeIndirectInPlace(TPDFDoc* doc, TCosObj* container, TCosObj** slot);
// `object`, direct and held by nobody, gets a number, and `*slot` (a value
// `container` holds) a reference to it in place of what it held, which is
// freed. Returns the object. Nothing changes when it fails.
TCosObj* StoreIndirect(TPDFDoc* doc, TCosObj* container, TCosObj** slot, cos::CosPtr object);

}  // namespace orvo::doc

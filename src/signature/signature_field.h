// The form field a signature request names, when the document has one of
// that name already: a signature field prepared empty (a signature box made
// here, or a field another producer left for signing) is signed in place,
// so that the signed file keeps one field of the name and one widget.
#pragma once

#include <cstdint>

#include "document/document.h"

namespace orvo::signature {

struct PreparedField {
  TCosObj* field;   // the terminal field dictionary; null when the form has none of the name
  TCosObj* widget;  // what shows it on a page: the field itself, or its first widget kid
};

// The first field, in the order of the form's tree, whose full name (the
// partial names joined by ".", compared as text whatever form each is
// stored in) is `name`; none for a null or empty name. Refuses what cannot
// be signed, before anything changes: a field of another type, without a
// type or with fields below it, or one held directly in its parent's
// array rather than as an object of the table (0x50002); a signature field
// that holds a signature already (0x40016).
PreparedField FindPreparedField(TPDFDoc* doc, const char* name);

// The index of the page whose Annots hold `widget`, else of the page its
// P names; -1 when there is neither.
int32_t WidgetPageIndex(TPDFDoc* doc, TCosObj* widget);

// Takes every reference to `widget` out of the page's Annots.
void RemoveFromAnnots(TCosObj* page, TCosObj* widget);

}  // namespace orvo::signature

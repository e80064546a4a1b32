// The packed writer: objects that are not streams go into compressed
// object streams of at most 200 members, and a compressed
// cross-reference stream replaces the table and the trailer.
#pragma once

#include "document/document.h"

namespace orvo::doc {

// Object streams hold at most this many objects, so no buffer of members
// grows without bound.
constexpr uint32_t kObjectStreamMembers = 200;

// The object streams and the cross-reference stream exist only in the
// written file: they take the numbers after the document's own objects and
// never enter the object table.
void SavePacked(TPDFDoc* doc, TULStream* out);

}  // namespace orvo::doc

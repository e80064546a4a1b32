// The linearized writer: the first page and what opening the document
// needs come first, behind a linearization dictionary, a first-page
// cross-reference section and a hint stream, so a reader can show the
// first page before the rest of the file has arrived. Every offset is
// computed from exact serialised lengths before the first byte goes out,
// and the file is written front to back.
#pragma once

#include "document/document.h"

namespace orvo::doc {

void SaveLinearized(TPDFDoc* doc, TULStream* out);

}  // namespace orvo::doc

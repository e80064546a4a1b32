// The cross-reference chain of a file being opened: classic tables,
// cross-reference streams and hybrids of both, newest section first along
// Prev, filling the document's object table.
#pragma once

#include <cstdint>

#include "cos/cos_object.h"
#include "document/document.h"

namespace orvo::doc {

// The offset "startxref" gives when the file has no cross-reference data.
constexpr int64_t kNoSection = -1;

// Reads every section from `start` (relative to the header offset) and
// returns the kept trailer: the newest trailer dictionary, or the newest
// cross-reference stream's dictionary when that section is a stream.
// Sets the document's packed flag when a stream section was read.
cos::CosPtr ReadXRefChain(TPDFDoc* doc, int64_t start);

}  // namespace orvo::doc

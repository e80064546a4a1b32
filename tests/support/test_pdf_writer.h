// A minimal serialiser of a document's objects for tests that need a whole
// file before the engine's own writer does: every object in use, a classic
// cross-reference table and a trailer with Size, Root and Info. It records
// where each object starts, so tests can hand offsets to the code that
// patches a written file.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "orvopdf/cos.h"

namespace orvo::test {

struct WrittenPdf {
  std::string bytes;
  std::map<uint32_t, uint32_t> offsets;  // object number -> offset of "N G obj"
};

// Uses engine calls that raise (for allocation-failure sweeps).
WrittenPdf WriteDocumentForTest(TPDFDoc* doc);

}  // namespace orvo::test

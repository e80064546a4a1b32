// The bytes of a document saved by the engine's plain writer, so that
// independent tools can check a document built in memory; a document
// closed however a scope ends, and the sweep over loading and saving one.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "orvopdf/cos.h"

namespace orvo::test {

// Saves the document into memory (the save completes Info and stores the
// new offsets in the table, as any save does). Close paint boxes first:
// their streams are written as they stand.
std::string SerializeWholeDocument(TPDFDoc* doc);

// Closes the document when the scope ends, whichever way it ends (a
// sweep's failing allocation included): `ScopedClose closer{doc};`.
struct ScopedClose {
  TPDFDoc* doc;
  ~ScopedClose();
};

// The allocation-failure sweep (SweepAllocationFailures) over loading
// `file` from memory, `change` and a save into memory; the document is
// closed however a run ends. Returns the allocations of a whole run.
int64_t SweepLoadChangeSave(const std::vector<uint8_t>& file, const std::function<void(TPDFDoc*)>& change);

}  // namespace orvo::test

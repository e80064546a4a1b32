// The bytes of a document saved by the engine's plain writer, so that
// independent tools can check a document built in memory.
#pragma once

#include <string>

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

}  // namespace orvo::test

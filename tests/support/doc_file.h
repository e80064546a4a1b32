// Test-only: the bytes of a plain PDF file holding every object of a
// document's table, with a classic cross-reference table, so that
// independent tools can check a document built in memory.
#pragma once

#include <string>

#include "orvopdf/cos.h"

namespace orvo::test {

// Every object the table holds (loading those not yet read), numbered as
// in the table. Streams are written with their data as it stands: close
// paint boxes first, so that every Length is set.
std::string SerializeWholeDocument(TPDFDoc* doc);

}  // namespace orvo::test

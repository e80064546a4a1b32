// The index of the field list's names, built and freed with the list: each
// full name and each mapping name (TM) leads to the first entries, in list
// order, that it matches, so that a lookup costs the name's length rather
// than the list's. The index keeps the mapping names the fields had when
// the list was built; a match is checked against the field's TM as it is.
#pragma once

#include <cstdint>

#include "document/document.h"

namespace orvo::interactive {

// Indexes the document's built list (doc->fields), replacing any index.
void FieldNamesBuild(TPDFDoc* doc);
// Frees the index, when there is one.
void FieldNamesFree(TPDFDoc* doc) noexcept;

// The first entry whose full name is `name` (NUL-terminated, single
// bytes), else the first whose mapping name is; -1 for none. Wide names
// and UTF-16 mapping names match only when `unicode` is set, each code
// unit as its WinAnsi byte. The list must be built.
int32_t FieldNamesFind(TPDFDoc* doc, const char* name, bool unicode);

// The names lookups have compared with the ones asked for since the index
// was built: the work a lookup costs.
uint64_t FieldNameCompares(TPDFDoc* doc);

}  // namespace orvo::interactive

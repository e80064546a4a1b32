// The object table: indirect objects by number, loaded on demand from the
// source stream or unpacked from object streams; added, deleted and
// purged. The face of the table for the rest of the document: its
// entries (table_entries.h), deletion (object_deletion.h) and loading
// (object_loading.h) come with it. The sweep of unused objects
// (unused_objects.h) and the renumbering (renumbering.h) build on it.
#pragma once

#include <cstdint>

#include "document/document.h"
#include "document/object_deletion.h"
#include "document/object_loading.h"
#include "document/table_entries.h"

namespace orvo::doc {

// The operations the COS layer reaches the table through.
extern const cos::DocOps kDocOps;

// Sets up entry 0 (one entry, capacity 1).
void InitTable(TPDFDoc* doc);
// Frees every loaded object and the entry array.
void FreeTable(TPDFDoc* doc) noexcept;

TCosObj* GetFromDoc(TPDFDoc* doc, uint32_t number);
void AddToDoc(TPDFDoc* doc, TCosObj* object);

}  // namespace orvo::doc

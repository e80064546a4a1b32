// Deleting, purging and discarding objects of the table, and what is told
// of an object about to be freed: the document's own records and those of
// the later layers let go of it.
#pragma once

#include <cstdint>

#include "document/document.h"

namespace orvo::doc {

// Both free the entry's object and keep its number from ever being handed
// out again (TPDFDoc::numberFloor): what still refers to it reads null.
void DeleteFromDoc(TPDFDoc* doc, uint32_t number);
void PurgeFromDoc(TPDFDoc* doc, uint32_t number);
// Purges an object the engine made for its own use, which nothing names
// once it is gone (a writer's objects, what a failed page copy made): its
// number may be handed out again.
void DiscardFromDoc(TPDFDoc* doc, uint32_t number);

// For the table's own files.

// Interns the keys the forgetters read, before anything is freed.
void InternForgetterKeys(TPDFDoc* doc);
// A direct object a record marked as held is about to be freed.
void ForgetDirect(TPDFDoc* doc, const TCosObj* o) noexcept;
// An object of the table is about to be freed: every record lets go of it.
void ForgetHeld(TPDFDoc* doc, TCosObj* o);

}  // namespace orvo::doc

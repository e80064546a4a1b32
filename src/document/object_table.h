// The object table: indirect objects by number, loaded on demand from the
// source stream or unpacked from object streams; delete and purge; the
// reachability sweep and dense renumbering used by the writers.
#pragma once

#include <cstdint>

#include "core/memory.h"
#include "core/stream.h"

#include "document/document.h"

namespace orvo::doc {

// The operations the COS layer reaches the table through.
extern const cos::DocOps kDocOps;

// Sets up entry 0 (one entry, capacity 1).
void InitTable(TPDFDoc* doc);
// Frees every loaded object and the entry array.
void FreeTable(TPDFDoc* doc) noexcept;

TCosObj* GetFromDoc(TPDFDoc* doc, uint32_t number);
void AddToDoc(TPDFDoc* doc, TCosObj* object);
// Both free the entry's object and keep its number from ever being handed
// out again (TPDFDoc::numberFloor): what still refers to it reads null.
void DeleteFromDoc(TPDFDoc* doc, uint32_t number);
void PurgeFromDoc(TPDFDoc* doc, uint32_t number);
// Purges an object the engine made for its own use, which nothing names
// once it is gone (a writer's objects, what a failed page copy made): its
// number may be handed out again.
void DiscardFromDoc(TPDFDoc* doc, uint32_t number);
// Grows the table to exactly `count` entries (the reader's sizing); new
// entries are free, generation 65535, no offset.
void ResizeTable(TPDFDoc* doc, uint32_t count);
void CutTrailingFree(TPDFDoc* doc);

// The most one decode may produce now: while the file is being opened,
// no more than its load allowance still holds; later the context's limit.
uint32_t LoadDecodeLimit(TPDFDoc* doc);
// Takes `bytes` decoded (or read) while opening from the load allowance;
// false when they are more than it still holds.
bool ChargeLoadDecode(TPDFDoc* doc, uint64_t bytes);
// The bytes of a stream the reader reads itself (an object stream, a
// cross-reference stream): decoded within `limit` and charged to the load
// allowance when it is filtered, else a view of its data, so that reading
// moves nothing of the stream object.
core::StreamPtr ReaderData(TPDFDoc* doc, TCosObj* stream, uint32_t limit);

// The object allowance for a parser reading now: while the file is being
// opened, the reader's; null later.
uint64_t* LoadObjectAllowance(TPDFDoc* doc);

// Unpacks every member of an object stream that the table expects there.
// `streamNumber` is the stream's own object number.
void UnpackObjectStream(TPDFDoc* doc, TCosObj* stream, uint32_t streamNumber);

// The two halves of renumbering, and the numbering between them. The
// sweep frees what nothing reaches and nobody can hold (objects never
// loaded that no free-standing object names), and parks the other objects
// that no root reaches: they leave the table, so that no writer sees
// them, and stay alive.
void RemoveUnusedObjects(TPDFDoc* doc);
// The parked objects, or null when there are none. A renumbering rewrites
// their references to the table's objects as it does the table's own.
const ctx::Vector<TCosObj*>* ParkedObjects(TPDFDoc* doc);
// Puts the parked objects back into the table with numbers after the
// last, and points every reference to them at their numbers. With
// `mayGrow` the table grows as needed (and may raise 0x00002, leaving the
// rest parked); without, it uses the room it has and never raises: what
// finds no place stays parked (and alive) until the next save or the
// close.
void RestoreParked(TPDFDoc* doc, bool mayGrow);
void AssignNewNumbers(TPDFDoc* doc);
// Gives every object its new number, references included (the writers
// use the steps of Renumbering, which can be undone).
void RenumberObjects(TPDFDoc* doc);

}  // namespace orvo::doc

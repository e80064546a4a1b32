// The removal of unused objects before a save renumbers the table, and
// the objects it parks outside the table while the save writes.
#pragma once

#include "core/memory.h"

#include "document/document.h"

namespace orvo::doc {

// Before a renumbering (renumbering.h), the sweep frees what nothing reaches and nobody can hold (objects
// never loaded that no free-standing object names), and parks the other objects that no root reaches: they
// leave the table, so that no writer sees them, and stay alive.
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

}  // namespace orvo::doc

// Renumbering the table: each object takes the number its entry's
// newNumber holds, references included, in steps a save can undo.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/memory.h"

#include "document/document.h"
#include "document/table_entries.h"

namespace orvo::doc {

// Gives every object the number its entry's newNumber holds, in two steps
// so that a save can fail at any point and leave the numbers as they were.
// The constructor finds every reference in the table's loaded objects, in
// the pages' inherited attributes, in the parked objects and in the
// free-standing objects callers hold (it may fail, and changes nothing);
// Apply rewrites them and sorts the table, and cannot fail. When newNumber
// was a permutation of the entries in use, Undo puts back the numbers and
// the order of before. Generations become 0, as they are once unreachable
// objects were dropped; every object in use must be loaded by then.
class Renumbering {
 public:
  explicit Renumbering(TPDFDoc* doc);
  ~Renumbering();
  Renumbering(const Renumbering&) = delete;
  Renumbering& operator=(const Renumbering&) = delete;
  void Apply();
  void Undo();
  // The references Apply rewrites: the work a renumbering does.
  size_t ReferenceCount() const { return refs_.size(); }

 private:
  TPDFDoc* doc_;
  uint32_t count_;
  ctx::Vector<TCosObj*> refs_;
  ctx::Vector<uint32_t> numbers_;    // each reference's number before Apply
  ctx::Vector<uint32_t> positions_;  // by new number, the entry's number before Apply
  GatheredSparse gathered_;          // the sparse entries Apply moved into the dense part
};

// Gives the entries in use new numbers from 1 on, in number order (free
// entries get kFreeNewNumber).
void AssignNewNumbers(TPDFDoc* doc);
// Gives every object its new number, references included (the writers
// use the steps of Renumbering, which can be undone).
void RenumberObjects(TPDFDoc* doc);

}  // namespace orvo::doc

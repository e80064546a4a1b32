/*
 * Turns a value held in a container into a numbered object of the table, leaving a reference to it
 * in the container's slot. Each function makes the reference before changing anything, so a failed
 * allocation there leaves the slot as it was.
 */
#include "document/indirect_values.h"

#include <utility>

#include "core/edit_version.h"
#include "document/object_table.h"

namespace orvo::doc {

TCosObj* RefTo(TPDFDoc* doc, const TCosObj* o) { return cos::RefNew(doc, o->id.number, o->id.generation); }

void MakeIndirectInPlace(TPDFDoc* doc, TCosObj* container, TCosObj** slot) {
  TCosObj* o = *slot;
  cos::CosPtr ref(cos::RefNew(doc, 0, 0));
  o->parent = nullptr;
  try {
    AddToDoc(doc, o);
  } catch (...) {
    o->parent = container;
    throw;
  }
  // Set only once AddToDoc has given the object its number; the reference keeps the generation 0
  // it was made with.
  ref->ref.number = o->id.number;
  ref->parent = container;
  *slot = ref.release();
  core::NoteEdit(LibOf(doc));
}

TCosObj* StoreIndirect(TPDFDoc* doc, TCosObj* container, TCosObj** slot, cos::CosPtr object) {
  cos::CosPtr ref(cos::RefNew(doc, 0, 0));
  AddToDoc(doc, object.get());
  TCosObj* stored = object.release();
  ref->ref.number = stored->id.number;
  ref->parent = container;
  cos::Free(std::exchange(*slot, ref.release()));
  core::NoteEdit(LibOf(doc));
  return stored;
}

}  // namespace orvo::doc

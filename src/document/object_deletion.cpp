#include "document/object_deletion.h"

#include <algorithm>

#include "core/atoms.h"
#include "core/context.h"
#include "core/edit_version.h"
#include "document/list_index.h"
#include "document/page_tree.h"
#include "document/table_entries.h"

namespace orvo::doc {

namespace {

// The keys the forgetters read. They are interned before anything is
// freed, so that forgetting finds them in the name cache and never
// allocates.
constexpr const names::StdName* kForgetterKeys[] = {&names::Type,   &names::Page, &names::Pages,
                                                    &names::Parent, &names::Kids, &names::Count};

}  // namespace

void InternForgetterKeys(TPDFDoc* doc) {
  for (const names::StdName* key : kForgetterKeys) CachedAtom(LibOf(doc), *key);
}

namespace {

// The later layers' records let go of an object about to be freed (the
// order and what each does: document_hooks.h).
void ForgetInLayers(TPDFDoc* doc, const TCosObj* o) noexcept {
  const DocumentHooks& hooks = doc->hooks;
  for (ObjectForgetter forget : {hooks.forgetPaintBoxes, hooks.forgetGraphicStates, hooks.forgetFonts,
                                 hooks.forgetControls, hooks.forgetFields, hooks.forgetSignRequest})
    if (forget != nullptr) forget(doc, o);
}

}  // namespace

// A direct object a record marked as held, freed by its container or by
// CosFree. The document's own records keep only objects of the table, so
// only the later layers are told.
void ForgetDirect(TPDFDoc* doc, const TCosObj* o) noexcept { ForgetInLayers(doc, o); }

// The record's own pointers, and those of the lists the document and the
// later layers keep, must not outlive an object that is freed (the order
// and what each does: document_hooks.h).
void ForgetHeld(TPDFDoc* doc, TCosObj* o) {
  if (o == nullptr || cos::IsNullObject(o)) return;
  ForgetInLayers(doc, o);
  for (TCosObj** held : {&doc->root, &doc->info, &doc->signAppearance})
    if (*held == o) *held = NullOf(doc);
  // An image whose XObject is gone can no longer be drawn: it is refused
  // as an invalid object instead of naming freed memory.
  ForgetImage(doc, o);
  ForgetPage(doc, o);
}

namespace {

// Frees an entry's object and makes the entry free.
void Release(TPDFDoc* doc, uint32_t number, uint16_t generation) {
  TXRefEntry& e = *FindEntry(doc, number);
  TCosObj* o = e.loaded ? e.object : nullptr;
  SetUnused(e, NullOf(doc), generation);
  core::NoteEdit(LibOf(doc));
  ForgetHeld(doc, o);
  cos::Free(o);
}

// While a reader fills the table, entries carry the mark of the section
// that gave them (xref_reader.cpp), which cutting them would lose; the
// reader cuts once it is done.
bool BeingRead(const TPDFDoc* doc) { return doc->loadBounded && !doc->loadFinished; }

void Remove(TPDFDoc* doc, uint32_t number, uint16_t generation, bool reserve) {
  if (number == 0 || number >= doc->entryCount) return;
  InternForgetterKeys(doc);
  const TXRefEntry* e = FindEntry(doc, number);
  if (e != nullptr && e->loaded && (e->object->listed & kListedImage) != 0) PrepareImagePlaces(doc);
  if (reserve) {
    doc->numberFloor = std::max(doc->numberFloor, number + 1);
    // Only streams and arrays of streams are page content; an object not
    // read yet may be either.
    if (e == nullptr || !e->loaded || (e->object->type & (CosTypeStream | CosTypeArray)) != 0)
      NoteDeletedContent(doc, number);
  }
  if (e != nullptr) Release(doc, number, generation);
  if (number == doc->entryCount - 1 && !BeingRead(doc)) CutTrailingFree(doc);
}

}  // namespace

void DeleteFromDoc(TPDFDoc* doc, uint32_t number) {
  const TXRefEntry* e = FindEntry(doc, number);
  Remove(doc, number, e != nullptr ? e->generation : kPurgedGeneration, true);
}

void PurgeFromDoc(TPDFDoc* doc, uint32_t number) { Remove(doc, number, kPurgedGeneration, true); }

void DiscardFromDoc(TPDFDoc* doc, uint32_t number) { Remove(doc, number, kPurgedGeneration, false); }

}  // namespace orvo::doc

#include "document/renumbering.h"

#include <algorithm>

#include "core/context.h"
#include "core/edit_version.h"
#include "document/object_walk.h"
#include "document/unused_objects.h"

namespace orvo::doc {

namespace {

// Sorts the table by newNumber and gives each object its place as number.
void SortByNewNumber(TPDFDoc* doc) {
  doc->entries[0].newNumber = 0;
  std::sort(doc->entries + 1, doc->entries + doc->entryCount,
            [](const TXRefEntry& a, const TXRefEntry& b) { return a.newNumber < b.newNumber; });
  for (uint32_t i = 1; i < doc->entryCount; ++i) {
    TXRefEntry& e = doc->entries[i];
    if (e.kind == kEntryFree || cos::IsNullObject(e.object)) continue;
    e.object->id.number = i;
    e.object->id.generation = 0;
    e.generation = 0;
  }
}

}  // namespace

Renumbering::Renumbering(TPDFDoc* doc)
    : doc_(doc),
      count_(doc->entryCount),
      refs_(ctx::MakeVector<TCosObj*>(LibOf(doc))),
      numbers_(ctx::MakeVector<uint32_t>(LibOf(doc))),
      positions_(ctx::MakeVector<uint32_t>(LibOf(doc), EntriesHeld(doc))) {
  // Sorting moves every entry into the dense part.
  ReserveDenseForAll(doc);
  // Each object is walked through its direct values only: the objects its
  // references name are walked as entries of their own.
  auto work = ctx::MakeVector<TCosObj*>(LibOf(doc));
  auto walk = [&](TCosObj* start) {
    WalkFrom(work, start, [&](TCosObj* ref) -> TCosObj* {
      refs_.push_back(ref);
      return nullptr;
    });
  };
  ForEachEntry(doc, [&](uint32_t, const TXRefEntry& e) {
    if (e.kind != kEntryFree && e.loaded && !cos::IsNullObject(e.object)) walk(e.object);
  });
  if (doc->pages != nullptr)
    for (uint32_t i = 0; i < doc->pages->count; ++i) {
      auto* entry = static_cast<TPDFPageEntry*>(doc->pages->items[i]);
      if (entry != nullptr && entry->inherited->type != CosTypeNull) walk(entry->inherited);
    }
  // Objects a save keeps out of the table name the table's objects too,
  // and so do the free-standing objects callers hold.
  if (const ctx::Vector<TCosObj*>* parked = ParkedObjects(doc))
    for (TCosObj* o : *parked) walk(o);
  if (const cos::FreeStandingSet* held = cos::FreeStanding(doc))
    for (TCosObj* o : *held) walk(o);
  numbers_.resize(refs_.size());
  for (size_t k = 0; k < refs_.size(); ++k) numbers_[k] = refs_[k]->ref.number;
}

Renumbering::~Renumbering() { FreeGathered(doc_, gathered_); }

void Renumbering::Apply() {
  core::NoteEdit(LibOf(doc_));
  for (TCosObj* ref : refs_) {
    const uint32_t number = ref->ref.number;
    if (number == 0) continue;
    // Beyond the table (its object was deleted last and the table cut), or
    // a number it never held: as for any freed object, a number no object
    // will ever carry.
    const TXRefEntry* e = number < count_ ? FindEntry(doc_, number) : nullptr;
    ref->ref.number = e == nullptr ? kFreeNewNumber : e->newNumber;
    ref->ref.generation = 0;
  }
  ForEachEntry(doc_, [&](uint32_t i, const TXRefEntry& e) {
    if (e.newNumber < positions_.size()) positions_[e.newNumber] = i;
  });
  gathered_ = GatherSparse(doc_);
  SortByNewNumber(doc_);
}

void Renumbering::Undo() {
  core::NoteEdit(LibOf(doc_));
  // A reference met twice was rewritten twice: the first number comes back
  // last.
  for (size_t k = refs_.size(); k > 0; --k) refs_[k - 1]->ref.number = numbers_[k - 1];
  for (uint32_t i = 1; i < doc_->entryCount; ++i) {
    TXRefEntry& e = doc_->entries[i];
    e.newNumber = i < positions_.size() && positions_[i] != 0 ? positions_[i] : kFreeNewNumber;
  }
  SortByNewNumber(doc_);
  ScatterSparse(doc_, gathered_);
  // Each object carries its number again, the sparse ones too.
  ForEachEntry(doc_, [&](uint32_t i, TXRefEntry& e) {
    if (e.kind != kEntryFree && !cos::IsNullObject(e.object)) e.object->id.number = i;
  });
}

void AssignNewNumbers(TPDFDoc* doc) {
  uint32_t next = 1;
  ForEachEntry(
      doc, [&](uint32_t, TXRefEntry& e) { e.newNumber = e.kind == kEntryFree ? kFreeNewNumber : next++; });
}

void RenumberObjects(TPDFDoc* doc) { Renumbering(doc).Apply(); }

}  // namespace orvo::doc

#include "document/unused_objects.h"

#include <algorithm>

#include "core/api.h"
#include "core/context.h"
#include "core/edit_version.h"
#include "document/object_table.h"
#include "document/object_walk.h"
#include "document/table_index.h"

namespace orvo::doc {

namespace {

// An object whose whole value is a reference leads on to what it names:
// the file holds that value in its place (FileValue).
bool LeadsFurther(const TCosObj* o) { return (o->type & kWalkedTypes) != 0; }

// The indirect roots of a save: catalog, Info, and the pending signature's
// appearance.
template <class F>
void ForEachRoot(TPDFDoc* doc, F&& f) {
  if (doc->root->indirect) f(doc->root);
  if (doc->info->indirect) f(doc->info);
  if (doc->signaturePending && doc->signAppearance->indirect) f(doc->signAppearance);
}

template <class F>
void ForEachFreeStanding(TPDFDoc* doc, F&& f) {
  if (const cos::FreeStandingSet* set = cos::FreeStanding(doc))
    for (TCosObj* o : *set) f(o);
}

template <class F>
void ForEachInherited(TPDFDoc* doc, F&& f) {
  if (doc->pages == nullptr) return;
  for (uint32_t i = 0; i < doc->pages->count; ++i) {
    auto* entry = static_cast<TPDFPageEntry*>(doc->pages->items[i]);
    if (entry != nullptr && entry->inherited->type != CosTypeNull) f(entry->inherited);
  }
}

}  // namespace

namespace {

constexpr uint8_t kReached = 1;  // reached from a root: written by the save
constexpr uint8_t kKept = 2;     // loaded, or reached from one that is: parked

// Calls `f` at every reference among the direct values of `start`.
template <class F>
void ForEachDirectRef(ctx::Vector<TCosObj*>& work, TCosObj* start, F&& f) {
  WalkFrom(work, start, [&](TCosObj* ref) -> TCosObj* {
    f(ref);
    return nullptr;
  });
}

// Takes every entry marked kept out of the table into the parked list.
// References to them (from parked objects, from the pages' inherited
// attributes and from the free-standing objects callers hold, the only
// holders outside what a root reaches) are noted and
// point at no object until the targets are back. Everything that can fail
// comes before the first change.
void Park(TPDFDoc* doc, const EntryMarks<uint8_t>& marks, uint32_t marked, ctx::Vector<TCosObj*>& work) {
  TPDFLib* lib = LibOf(doc);
  const uint32_t end = std::min(doc->entryCount, marked);
  // Kept entries, in number order.
  auto keptNumbers = ctx::MakeVector<uint32_t>(lib);
  ForEachEntry(doc, [&](uint32_t i, const TXRefEntry&) {
    if (i < end && marks.Get(i) == kKept) keptNumbers.push_back(i);
  });
  if (keptNumbers.empty()) return;
  TableIndex& index = IndexOf(doc);
  EntryMarks<size_t> places(doc);
  size_t next = index.parked.size();
  for (uint32_t i : keptNumbers) places[i] = next++;
  struct Found {
    TCosObj* ref;
    uint32_t number;
    bool inFreeStanding;
  };
  auto found = ctx::MakeVector<Found>(lib);
  bool inFreeStanding = false;
  auto note = [&](TCosObj* ref) {
    const uint32_t number = ref->ref.number;
    if (number != 0 && number < end && marks.Get(number) == kKept)
      found.push_back(Found{ref, number, inFreeStanding});
  };
  // Earlier parked objects too: a second sweep may park what they name.
  for (TCosObj* o : index.parked) ForEachDirectRef(work, o, note);
  for (uint32_t i : keptNumbers) ForEachDirectRef(work, FindEntry(doc, i)->object, note);
  ForEachInherited(doc, [&](TCosObj* inherited) { ForEachDirectRef(work, inherited, note); });
  inFreeStanding = true;
  ForEachFreeStanding(doc, [&](TCosObj* o) { ForEachDirectRef(work, o, note); });
  index.parked.reserve(next);
  index.parkedRefs.reserve(index.parkedRefs.size() + found.size());

  for (const Found& f : found) {
    index.parkedRefs.push_back(ParkedRef{f.ref, places.Get(f.number), f.inFreeStanding});
    f.ref->ref.number = kFreeNewNumber;
    f.ref->ref.generation = 0;
  }
  for (uint32_t i : keptNumbers) {
    TXRefEntry& e = *FindEntry(doc, i);
    TCosObj* o = e.object;
    index.parked.push_back(o);
    o->id.number = kFreeNewNumber;
    o->id.generation = 0;
    e.object = NullOf(doc);
    e.kind = kEntryFree;
    e.loaded = 0;
  }
}

// Loads an object that only a kept object names. One that cannot be read
// is left out, as it would be without the kept object: a save must not
// fail over what it does not write.
TCosObj* LoadKept(TPDFDoc* doc, uint32_t number) {
  try {
    return GetFromDoc(doc, number);
  } catch (const EngineError& e) {
    if (e.code == err::kNotEnoughMemory) throw;
    return NullOf(doc);
  }
}

}  // namespace

void RemoveUnusedObjects(TPDFDoc* doc) {
  TPDFLib* lib = LibOf(doc);
  core::NoteEdit(lib);  // entries freed, parked, references rewritten
  InternForgetterKeys(doc);
  const uint32_t marked = doc->entryCount;
  EntryMarks<uint8_t> marks(doc);
  auto work = ctx::MakeVector<TCosObj*>(lib);
  // Only numbers the table holds: any other names no object.
  auto mark = [&](uint32_t number, uint8_t how) {
    if (number == 0 || number >= marked || marks.Get(number)) return false;
    if (number >= doc->denseCount && FindEntry(doc, number) == nullptr) return false;
    marks[number] = how;
    return true;
  };
  // At a reference: a target not marked yet is marked `how`, loaded by
  // `load` and walked when it holds values.
  auto through = [&](uint8_t how, TCosObj* (*load)(TPDFDoc*, uint32_t)) {
    return [&mark, doc, how, load](TCosObj* ref) -> TCosObj* {
      const uint32_t number = ref->ref.number;
      ref->ref.generation = 0;
      if (!mark(number, how)) return nullptr;
      TCosObj* target = load(doc, number);
      return LeadsFurther(target) ? target : nullptr;
    };
  };
  auto follow = through(kReached, GetFromDoc);
  auto keep = through(kKept, LoadKept);
  auto stay = [&](TCosObj* ref) -> TCosObj* {
    ref->ref.generation = 0;
    return nullptr;
  };
  ForEachRoot(doc, [&](TCosObj* root) {
    mark(root->id.number, kReached);
    WalkFrom(work, root, follow);
  });
  ForEachInherited(doc, [&](TCosObj* inherited) { WalkFrom(work, inherited, stay); });
  // What a caller's free-standing object names stays alive for it, loaded
  // or not: the caller may yet place the object in the document. Loading
  // may call a client's stream, so the set is walked from a copy.
  if (const cos::FreeStandingSet* set = cos::FreeStanding(doc)) {
    auto held = ctx::MakeVector<TCosObj*>(lib);
    held.assign(set->begin(), set->end());
    for (TCosObj* o : held) WalkFrom(work, o, keep);
  }
  // Whatever is loaded may be held by the caller or a list of the
  // document, so it stays alive with all it names, though unwritten.
  for (uint32_t i = NextEntry(doc, 0); i < doc->entryCount && i < marked; i = NextEntry(doc, i)) {
    const TXRefEntry& e = *FindEntry(doc, i);
    if (marks.Get(i) || !e.loaded || cos::IsNullObject(e.object)) continue;
    marks[i] = kKept;
    WalkFrom(work, e.object, keep);
  }
  // Kept entries that gave null (unreadable) have nothing to keep.
  ForEachEntry(doc, [&](uint32_t i, const TXRefEntry& e) {
    if (i < marked && marks.Get(i) == kKept &&
        (e.kind == kEntryFree || !e.loaded || cos::IsNullObject(e.object)))
      marks[i] = 0;
  });
  ForEachEntry(doc, [&](uint32_t i, TXRefEntry& e) {
    const uint8_t how = i < marked ? marks.Get(i) : 0;
    if (how == kReached) {
      // Reached, so asked for, yet unread: its header or body could not be
      // read and it gave null. It keeps that null: renumbering moves the
      // entry, and a second read under its new number could find another
      // object's header at the old offset.
      if (e.kind != kEntryFree && !e.loaded) {
        e.kind = kEntryInUse;
        e.offset = kNoOffset;
        e.loaded = 1;
        e.object = NullOf(doc);
      }
      return;
    }
    if (how == kKept) return;
    TCosObj* o = e.loaded ? e.object : nullptr;
    e.object = NullOf(doc);
    e.kind = kEntryFree;
    e.loaded = 0;
    ForgetHeld(doc, o);
    cos::Free(o);
  });
  Park(doc, marks, marked, work);
  ForEachEntry(doc, [&](uint32_t, TXRefEntry& e) {
    e.generation = 0;
    if (!cos::IsNullObject(e.object)) e.object->id.generation = 0;
  });
}

const ctx::Vector<TCosObj*>* ParkedObjects(TPDFDoc* doc) {
  return doc->tableIndex != nullptr && !doc->tableIndex->parked.empty() ? &doc->tableIndex->parked : nullptr;
}

void RestoreParked(TPDFDoc* doc, bool mayGrow) {
  if (doc->tableIndex == nullptr || doc->tableIndex->parked.empty()) return;
  TableIndex& index = *doc->tableIndex;
  TPDFLib* lib = LibOf(doc);
  core::NoteEdit(lib);  // references rewritten
  size_t back = 0;
  bool failed = false;
  // Appended after what the save left; when the table has no room left
  // and may not grow (a failed save unwinding), a free entry is taken: at
  // this point only the writer's own objects, purged, leave any.
  uint32_t nextFree = 1;
  for (; back < index.parked.size(); ++back) {
    uint32_t number = doc->entryCount;
    // Appending into the room the dense part has never allocates.
    if ((doc->sparse != nullptr || doc->entryCount >= doc->entryCapacity) && !mayGrow) {
      while (nextFree < doc->denseCount &&
             (doc->entries[nextFree].kind != kEntryFree || doc->entries[nextFree].loaded))
        ++nextFree;
      if (nextFree >= doc->denseCount) break;  // stays parked until the next save or the close
      number = nextFree++;
    }
    TXRefEntry* e = nullptr;
    try {
      e = &MakeEntry(doc, number);
    } catch (const EngineError&) {
      failed = true;  // the rest stays parked; raised once the refs agree
      break;
    }
    SetUnused(*e, NullOf(doc), 0);
    e->kind = kEntryInUse;
    e->loaded = 1;
    e->object = index.parked[back];
    Register(e->object, number, 0);
  }
  size_t kept = 0;
  for (const ParkedRef& r : index.parkedRefs) {
    if (r.target < back) {
      r.ref->ref.number = index.parked[r.target]->id.number;
      r.ref->ref.generation = 0;
    } else if (!r.inFreeStanding) {
      index.parkedRefs[kept++] = ParkedRef{r.ref, r.target - back, false};
    }
    // The caller may free a free-standing object before the next save:
    // its references to what stays parked keep naming no object rather
    // than be remembered.
  }
  index.parkedRefs.resize(kept);
  index.parked.erase(index.parked.begin(), index.parked.begin() + static_cast<ptrdiff_t>(back));
  if (failed) Raise(lib, err::kNotEnoughMemory);
}

}  // namespace orvo::doc

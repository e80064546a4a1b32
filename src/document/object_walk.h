// Walks over object graphs keep their own worklist: deep or long chains of
// values and references cost heap, never stack. A container's values are
// taken in their order, the first one first.
#pragma once

#include <cstdint>

#include "core/memory.h"
#include "cos/cos_object.h"

namespace orvo::doc {

// The values a walk goes into or through.
constexpr uint32_t kWalkedTypes = CosTypeReference | CosTypeDictionary | CosTypeArray | CosTypeStream;

// Queues the values of an array, dictionary or stream that may lead
// further, last first; `skip(key)` leaves a dictionary's value out.
template <class Skip>
void PushValues(ctx::Vector<TCosObj*>& work, TCosObj* o, Skip&& skip) {
  if (o->type == CosTypeArray) {
    for (uint32_t i = o->arr.count; i > 0; --i)
      if (o->arr.items[i - 1]->type & kWalkedTypes) work.push_back(o->arr.items[i - 1]);
    return;
  }
  if (o->type != CosTypeDictionary && o->type != CosTypeStream) return;
  TCosObj* d = o->type == CosTypeStream ? o->stm.dict : o;
  for (uint32_t i = d->dict.count; i > 0; --i) {
    const cos::CosPair& pair = d->dict.pairs[i - 1];
    if ((pair.value->type & kWalkedTypes) && !skip(pair.key)) work.push_back(pair.value);
  }
}

inline bool SkipNone(TULAtom) { return false; }

// Takes queued objects until none is left. A container's values are
// queued in turn (less those `skip` leaves out); at every reference
// `visitRef(ref)` returns the object to walk next, or null, and may queue
// objects itself.
template <class F, class Skip>
void DrainWalk(ctx::Vector<TCosObj*>& work, F&& visitRef, Skip&& skip) {
  while (!work.empty()) {
    TCosObj* o = work.back();
    work.pop_back();
    if (o->type == CosTypeReference) {
      if (TCosObj* next = visitRef(o)) work.push_back(next);
    } else {
      PushValues(work, o, skip);
    }
  }
}

// Walks `start` and every value below it, and what `visitRef` leads to.
template <class F>
void WalkFrom(ctx::Vector<TCosObj*>& work, TCosObj* start, F&& visitRef) {
  work.clear();
  work.push_back(start);
  DrainWalk(work, visitRef, SkipNone);
}

}  // namespace orvo::doc

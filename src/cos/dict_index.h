// The index of a dictionary of many keys: where each key sits among the
// pairs, and which pairs hold references to which object numbers. A
// dictionary gets one when it reaches kIndexFrom keys; a smaller one is
// searched pair by pair, which costs less than any index at that size.
//
// The pairs stay the one record of the dictionary (their order, their
// growth); the index is an extra beside them, made from the context's
// memory and freed with the dictionary. Every function of the COS layer
// that changes a dictionary's keys keeps it exact, through the calls
// below; nothing else in the engine changes keys. The reverse part is
// exact for every change made through the COS functions, and a hit is
// checked against the pair's value as it stands, since the engine
// rewrites references in place when it renumbers.
#pragma once

#include <cstdint>

#include "cos/cos_object.h"

namespace orvo::cos {

constexpr uint32_t kIndexFrom = 24;

// The position of `key` among the pairs of `dict` (a dictionary, not a
// stream), or -1. Never allocates, never raises.
int64_t IndexFind(TCosObj* dict, TULAtom key) noexcept;

// Makes ready for one more pair: builds the index when the dictionary is
// about to reach kIndexFrom keys (sized for its capacity) and makes room in
// it, so that IndexAppended cannot fail. Raises 0x00002 with the
// dictionary unchanged.
void IndexReserve(TCosObj* dict);
// The pair at the end is new (the count includes it).
void IndexAppended(TCosObj* dict) noexcept;
// Makes room for one more reference among the values, so that
// IndexValueChanging cannot fail. Raises 0x00002 with nothing changed.
void IndexReserveReference(TCosObj* dict);
// The value of the pair at `at` is about to become `stored`.
void IndexValueChanging(TCosObj* dict, uint32_t at, const TCosObj* stored) noexcept;
// The pair at `at` is about to be taken out (its value is still there).
void IndexRemoving(TCosObj* dict, uint32_t at) noexcept;
// Frees the index, if any: the dictionary's pairs are about to go or to
// change all at once.
void IndexDrop(TCosObj* dict) noexcept;
// Builds the index of a dictionary filled pair by pair without one (a copy,
// a parsed dictionary) when it has kIndexFrom keys or more. Raises 0x00002.
void IndexBuildIfLarge(TCosObj* dict);

// The first position, in the pairs' order, whose stored value is a
// reference to object `number` of generation `generation`, or -1. Builds
// the index of a large dictionary that has none (raising 0x00002 when
// that fails).
int64_t IndexFindReference(TCosObj* dict, uint32_t number, uint16_t generation);

}  // namespace orvo::cos

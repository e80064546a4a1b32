#include "cos/dict_index.h"

#include <algorithm>

#include "core/memory.h"

namespace orvo::cos {

namespace {

// A key's place: the key, the stamp of its pair (0: an empty slot) and the
// position the pair had when last looked at. Pairs keep their order and
// only move towards the front (a removal before them), so the position is
// at most that, and the stamps, in the pairs' order, find it by halving
// when it has moved.
struct KeySlot {
  TULAtom key;
  uint32_t stamp;
  uint32_t hint;
};

// A pair whose value was a reference to `number` when it was stored.
struct RefSlot {
  uint32_t number;
  uint32_t stamp;  // 0: an empty slot
};

}  // namespace

struct DictIndex {
  explicit DictIndex(TPDFLib* lib)
      : keys(ctx::MakeVector<KeySlot>(lib)),
        stamps(ctx::MakeVector<uint32_t>(lib)),
        refs(ctx::MakeVector<RefSlot>(lib)) {}
  // Open addressing over a power of two, at most half full.
  ctx::Vector<KeySlot> keys;
  // The stamp of each pair, in the pairs' order, so rising.
  ctx::Vector<uint32_t> stamps;
  // Made by the first search for a reference, then kept like the keys;
  // one number may have several slots, as several keys may name one object.
  ctx::Vector<RefSlot> refs;
  uint32_t refsUsed = 0;
  uint32_t nextStamp = 1;
};

namespace {

constexpr size_t kSmallestTable = 64;

// Slots for `n` entries at most half full.
size_t TableFor(uint64_t n) {
  size_t size = kSmallestTable;
  while (size < 2 * n) size *= 2;
  return size;
}

size_t SlotOf(uint32_t value, size_t mask) {
  return static_cast<size_t>((uint64_t{value} * 0x9E3779B97F4A7C15ull) >> 32) & mask;
}

uint32_t HashedOf(const KeySlot& s) { return s.key; }
uint32_t HashedOf(const RefSlot& s) { return s.number; }

template <class Slot>
void Put(ctx::Vector<Slot>& table, const Slot& slot) noexcept {
  const size_t mask = table.size() - 1;
  for (size_t i = SlotOf(HashedOf(slot), mask);; i = (i + 1) & mask)
    if (table[i].stamp == 0) {
      table[i] = slot;
      return;
    }
}

// Empties slot `i`, moving back the slots after it that their own place
// lets move, so that no search stops early at the gap.
template <class Slot>
void EraseSlot(ctx::Vector<Slot>& table, size_t i) noexcept {
  const size_t mask = table.size() - 1;
  for (size_t j = (i + 1) & mask; table[j].stamp != 0; j = (j + 1) & mask) {
    const size_t home = SlotOf(HashedOf(table[j]), mask);
    // Slot j may fill the gap at i unless its home lies cyclically in (i, j].
    const bool stays = i <= j ? (home > i && home <= j) : (home > i || home <= j);
    if (stays) continue;
    table[i] = table[j];
    i = j;
  }
  table[i] = Slot{};
}

bool IsReference(const TCosObj* o) { return o->type == CosTypeReference; }

int64_t KeySlotOf(DictIndex& x, TULAtom key, uint64_t& probes) noexcept {
  const size_t mask = x.keys.size() - 1;
  for (size_t i = SlotOf(key, mask);; i = (i + 1) & mask) {
    ++probes;
    const KeySlot& s = x.keys[i];
    if (s.stamp == 0) return -1;
    if (s.key == key) return static_cast<int64_t>(i);
  }
}

// The position of the pair stamped `stamp` among the first `end` pairs, or
// -1 when no pair has it (any more).
int64_t PositionOfStamp(const DictIndex& x, uint32_t stamp, size_t end, uint64_t& probes) noexcept {
  size_t low = 0, high = std::min(end, x.stamps.size());
  while (low < high) {
    ++probes;
    const size_t mid = low + (high - low) / 2;
    if (x.stamps[mid] < stamp)
      low = mid + 1;
    else
      high = mid;
  }
  return low < x.stamps.size() && x.stamps[low] == stamp ? static_cast<int64_t>(low) : -1;
}

int64_t PositionOf(DictIndex& x, KeySlot& slot, uint64_t& probes) noexcept {
  const size_t count = x.stamps.size();
  if (slot.hint < count && x.stamps[slot.hint] == slot.stamp) return slot.hint;
  const int64_t at = PositionOfStamp(x, slot.stamp, size_t{slot.hint} + 1, probes);
  if (at >= 0) slot.hint = static_cast<uint32_t>(at);
  return at;
}

void FillKeys(DictIndex& x, const TCosObj* dict) noexcept {
  std::fill(x.keys.begin(), x.keys.end(), KeySlot{});
  for (uint32_t i = 0; i < dict->dict.count; ++i)
    Put(x.keys, KeySlot{dict->dict.pairs[i].key, x.stamps[i], i});
}

void FillRefs(DictIndex& x, const TCosObj* dict) noexcept {
  std::fill(x.refs.begin(), x.refs.end(), RefSlot{});
  x.refsUsed = 0;
  for (uint32_t i = 0; i < dict->dict.count; ++i) {
    const TCosObj* v = dict->dict.pairs[i].value;
    if (!IsReference(v)) continue;
    Put(x.refs, RefSlot{v->ref.number, x.stamps[i]});
    ++x.refsUsed;
  }
}

uint32_t ReferencesIn(const TCosObj* dict) {
  uint32_t n = 0;
  for (uint32_t i = 0; i < dict->dict.count; ++i) n += IsReference(dict->dict.pairs[i].value) ? 1 : 0;
  return n;
}

// New tables of `size` slots, filled from the pairs; the old ones stay when
// the allocation fails.
void RebuildKeys(DictIndex& x, const TCosObj* dict, size_t size) {
  ctx::Vector<KeySlot> keys(size, KeySlot{}, x.keys.get_allocator());
  x.keys.swap(keys);
  FillKeys(x, dict);
}

void RebuildRefs(DictIndex& x, const TCosObj* dict, size_t size) {
  ctx::Vector<RefSlot> refs(size, RefSlot{}, x.refs.get_allocator());
  x.refs.swap(refs);
  FillRefs(x, dict);
}

// Stamps from 1 again, when the next one would not fit.
void Renumber(DictIndex& x, const TCosObj* dict) noexcept {
  for (uint32_t i = 0; i < dict->dict.count; ++i) x.stamps[i] = i + 1;
  x.nextStamp = dict->dict.count + 1;
  FillKeys(x, dict);
  if (!x.refs.empty()) FillRefs(x, dict);
}

// An index of the pairs there are, with room for `room` of them.
void Build(TCosObj* dict, uint64_t room) {
  TPDFLib* lib = LibOf(dict);
  DictIndex* x = NewInContext<DictIndex>(lib, lib);
  try {
    x->stamps.reserve(std::max<uint64_t>(room, dict->dict.count));
    for (uint32_t i = 0; i < dict->dict.count; ++i) x->stamps.push_back(i + 1);
    x->nextStamp = dict->dict.count + 1;
    RebuildKeys(*x, dict, TableFor(std::max<uint64_t>(room, dict->dict.count)));
  } catch (...) {
    DeleteInContext(lib, x);
    throw;
  }
  dict->dict.index = x;
}

int64_t Scan(TCosObj* dict, TULAtom key) noexcept {
  for (uint32_t i = 0; i < dict->dict.count; ++i)
    if (dict->dict.pairs[i].key == key) {
      CountProbes(dict->doc, i + 1);
      return i;
    }
  CountProbes(dict->doc, dict->dict.count);
  return -1;
}

}  // namespace

int64_t IndexFind(TCosObj* dict, TULAtom key) noexcept {
  DictIndex* x = dict->dict.index;
  if (x == nullptr) return Scan(dict, key);
  uint64_t probes = 0;
  const int64_t slot = KeySlotOf(*x, key, probes);
  const int64_t at = slot < 0 ? -1 : PositionOf(*x, x->keys[static_cast<size_t>(slot)], probes);
  CountProbes(dict->doc, probes);
  // The index is kept exact; should it ever disagree with the pairs, the
  // pairs are the record.
  if (slot >= 0 && (at < 0 || dict->dict.pairs[at].key != key)) return Scan(dict, key);
  return at;
}

void IndexReserve(TCosObj* dict) {
  DictIndex* x = dict->dict.index;
  const uint64_t count = dict->dict.count;
  const uint64_t room = std::max<uint64_t>(count + 1, dict->dict.capacity);
  if (x == nullptr) {
    if (count + 1 >= kIndexFrom) Build(dict, room);
    return;
  }
  if (x->nextStamp == UINT32_MAX) Renumber(*x, dict);
  if (x->stamps.size() == x->stamps.capacity()) x->stamps.reserve(std::max<uint64_t>(room, 2 * count));
  if (2 * (count + 1) > x->keys.size()) RebuildKeys(*x, dict, TableFor(room));
  if (!x->refs.empty() && 2 * (uint64_t{x->refsUsed} + 1) > x->refs.size())
    RebuildRefs(*x, dict, TableFor(uint64_t{ReferencesIn(dict)} + 1));
}

void IndexAppended(TCosObj* dict) noexcept {
  DictIndex* x = dict->dict.index;
  if (x == nullptr) return;
  const uint32_t at = dict->dict.count - 1;
  const CosPair& pair = dict->dict.pairs[at];
  const uint32_t stamp = x->nextStamp++;
  x->stamps.push_back(stamp);  // room was made
  Put(x->keys, KeySlot{pair.key, stamp, at});
  if (!x->refs.empty() && IsReference(pair.value)) {
    Put(x->refs, RefSlot{pair.value->ref.number, stamp});
    ++x->refsUsed;
  }
}

void IndexReserveReference(TCosObj* dict) {
  DictIndex* x = dict->dict.index;
  if (x == nullptr || x->refs.empty() || 2 * (uint64_t{x->refsUsed} + 1) <= x->refs.size()) return;
  RebuildRefs(*x, dict, TableFor(uint64_t{ReferencesIn(dict)} + 1));
}

namespace {

// Takes out the slot of the pair stamped `stamp` as a reference to `number`.
void EraseRef(DictIndex& x, uint32_t number, uint32_t stamp) noexcept {
  const size_t mask = x.refs.size() - 1;
  for (size_t i = SlotOf(number, mask); x.refs[i].stamp != 0; i = (i + 1) & mask)
    if (x.refs[i].stamp == stamp && x.refs[i].number == number) {
      EraseSlot(x.refs, i);
      --x.refsUsed;
      return;
    }
  // Not there: the reference was rewritten in place since it was stored,
  // and its slot stays under the old number until the next rebuild; a
  // search checks every slot it finds against the pair's value.
}

}  // namespace

void IndexValueChanging(TCosObj* dict, uint32_t at, const TCosObj* stored) noexcept {
  DictIndex* x = dict->dict.index;
  if (x == nullptr || x->refs.empty()) return;
  const TCosObj* old = dict->dict.pairs[at].value;
  if (IsReference(old)) EraseRef(*x, old->ref.number, x->stamps[at]);
  if (IsReference(stored)) {
    Put(x->refs, RefSlot{stored->ref.number, x->stamps[at]});
    ++x->refsUsed;
  }
}

void IndexRemoving(TCosObj* dict, uint32_t at) noexcept {
  DictIndex* x = dict->dict.index;
  if (x == nullptr) return;
  const CosPair& pair = dict->dict.pairs[at];
  uint64_t probes = 0;
  const int64_t slot = KeySlotOf(*x, pair.key, probes);
  if (slot >= 0) EraseSlot(x->keys, static_cast<size_t>(slot));
  if (!x->refs.empty() && IsReference(pair.value)) EraseRef(*x, pair.value->ref.number, x->stamps[at]);
  x->stamps.erase(x->stamps.begin() + at);
  CountProbes(dict->doc, probes);
}

void IndexDrop(TCosObj* dict) noexcept {
  if (dict->dict.index == nullptr) return;
  DeleteInContext(LibOf(dict), dict->dict.index);
}

void IndexBuildIfLarge(TCosObj* dict) {
  if (dict->dict.index == nullptr && dict->dict.count >= kIndexFrom) Build(dict, dict->dict.capacity);
}

int64_t IndexFindReference(TCosObj* dict, uint32_t number, uint16_t generation) {
  auto names = [&](const TCosObj* v) {
    return IsReference(v) && v->ref.number == number && v->ref.generation == generation;
  };
  IndexBuildIfLarge(dict);
  DictIndex* x = dict->dict.index;
  if (x == nullptr) {
    for (uint32_t i = 0; i < dict->dict.count; ++i)
      if (names(dict->dict.pairs[i].value)) {
        CountProbes(dict->doc, i + 1);
        return i;
      }
    CountProbes(dict->doc, dict->dict.count);
    return -1;
  }
  if (x->refs.empty()) RebuildRefs(*x, dict, TableFor(uint64_t{ReferencesIn(dict)} + 1));
  uint64_t probes = 0;
  int64_t first = -1;
  const size_t mask = x->refs.size() - 1;
  for (size_t i = SlotOf(number, mask); x->refs[i].stamp != 0; i = (i + 1) & mask) {
    ++probes;
    if (x->refs[i].number != number) continue;
    const int64_t at = PositionOfStamp(*x, x->refs[i].stamp, x->stamps.size(), probes);
    if (at >= 0 && names(dict->dict.pairs[at].value) && (first < 0 || at < first)) first = at;
  }
  CountProbes(dict->doc, probes + 1);
  return first;
}

}  // namespace orvo::cos

/*
 * Keeps the object table's entries in two parts: an array indexed by number below denseCount, and
 * an ordered map above it that exists only while it holds an entry. MakeEntry uses the array when
 * the number stays within twice the entries made plus a slack; it then extends the array and pulls
 * any map entries below the new end into it. Otherwise it adds a map entry. After each change,
 * UpdateEnd sets entryCount to one past the highest entry held. The growth functions make the same
 * choice without allocating, and GatherSparse and ScatterSparse lay the map out after the array
 * for a renumbering and back.
 */
#include "document/table_entries.h"

#include <algorithm>
#include <iterator>
#include <new>

#include "core/api.h"
#include "core/context.h"

namespace orvo::doc {

namespace {

// What a sparse entry costs: the entry, its number and the tree's links.
constexpr uint64_t kSparseEntryBytes = sizeof(std::pair<const uint32_t, TXRefEntry>) + 4 * sizeof(void*);
// The dense part reaches any number below twice the entries made and this
// many more: a small table is always dense, and a large one stays at least
// about half full.
constexpr uint64_t kDenseSlack = 1024;

// `adding` is counted so the check judges the table after the addition. Example: with 100 entries
// made and 1 adding, ends up to 2 * 101 + 1024 = 1226 are dense, and 1227 is not.
bool DenseEnough(const TPDFDoc* doc, uint64_t end, uint64_t adding) {
  return end <= 2 * (uint64_t{doc->entriesMade} + adding) + kDenseSlack;
}

// The capacity the dense part takes to reach `end`: exactly that for the
// reader's sections, by the growth rule for objects added.
uint32_t DenseCapacityFor(const TPDFDoc* doc, uint32_t end, bool exact) {
  // With `exact` the array grows only to `end`. Otherwise it grows by at least GrowCapacity of the
  // current capacity, so appending one by one does not resize each time.
  if (end <= doc->entryCapacity) return doc->entryCapacity;
  return exact ? end : std::max(end, GrowCapacity(doc->entryCapacity));
}

void UpdateEnd(TPDFDoc* doc) {
  // Map keys all lie at or above denseCount, so its last key plus one is the end; this needs the
  // map to be non-empty, which FreeSparseIfEmpty keeps true.
  doc->entryCount = doc->sparse != nullptr ? doc->sparse->map.rbegin()->first + 1 : doc->denseCount;
}

}  // namespace

void FreeSparseIfEmpty(TPDFDoc* doc) noexcept {
  if (doc->sparse == nullptr || !doc->sparse->map.empty()) return;
  // The record was built with placement new in MemAlloc memory, so it is destroyed explicitly
  // before its memory is returned.
  doc->sparse->~SparseEntries();
  MemFree(LibOf(doc), doc->sparse);
  doc->sparse = nullptr;
}

namespace {

SparseEntries& SparseOf(TPDFDoc* doc) {
  if (doc->sparse == nullptr) {
    void* p = MemAlloc(LibOf(doc), sizeof(SparseEntries));
    if (p == nullptr) Raise(LibOf(doc), err::kNotEnoughMemory);
    doc->sparse = ::new (p) SparseEntries(LibOf(doc));
  }
  return *doc->sparse;
}

}  // namespace

// Clears every field, so a slot that held a moved or freed entry keeps nothing of it.
void SetUnused(TXRefEntry& e, TCosObj* null, uint16_t generation) {
  e.offset = kNoOffset;
  e.generation = generation;
  e.kind = kEntryFree;
  e.loaded = 0;
  e.loading = 0;
  e.unpackFailed = 0;
  e.object = null;
  e.saveMark = 0;
  e.newNumber = 0;
  e.streamIndex = 0;
  e.streamNumber = 0;
}

void Register(TCosObj* o, uint32_t number, uint16_t generation) {
  // Every unused entry's object is the document's one null object, so it must not take any entry's
  // number.
  if (cos::IsNullObject(o)) return;
  o->indirect = 1;
  o->id.number = number;
  o->id.generation = generation;
}

// Needs doc->sparse non-null; FindEntry and NextEntry check this before calling.
TXRefEntry* FindSparseEntry(TPDFDoc* doc, uint32_t number) {
  const auto hit = doc->sparse->map.find(number);
  return hit == doc->sparse->map.end() ? nullptr : &hit->second;
}

uint32_t NextSparseEntry(TPDFDoc* doc, uint32_t after) {
  const auto hit = doc->sparse->map.upper_bound(after);
  // upper_bound gives the first number strictly above `after`; returning entryCount when there is
  // none ends the caller's loop.
  return hit == doc->sparse->map.end() ? doc->entryCount : hit->first;
}

uint32_t EntriesHeld(TPDFDoc* doc) {
  return doc->denseCount + (doc->sparse != nullptr ? static_cast<uint32_t>(doc->sparse->map.size()) : 0);
}

uint64_t TableBytes(TPDFDoc* doc) {
  // Counts the whole allocated capacity, not only the slots in use.
  uint64_t bytes = uint64_t{doc->entryCapacity} * sizeof(TXRefEntry);
  if (doc->sparse != nullptr) bytes += sizeof(SparseEntries) + doc->sparse->map.size() * kSparseEntryBytes;
  return bytes;
}

namespace {

// Makes the dense part reach `end`: the slots it gains are blank, and the
// sparse entries below `end` move into theirs.
void ExtendDense(TPDFDoc* doc, uint32_t end, bool exact) {
  if (end <= doc->denseCount) return;
  const uint32_t capacity = DenseCapacityFor(doc, end, exact);
  if (capacity != doc->entryCapacity) ResizeArray(LibOf(doc), doc->entries, doc->entryCapacity, capacity);
  // New slots are blank: the purged generation makes IsBlankEntry treat them as unused until a
  // number is given.
  for (uint32_t i = doc->denseCount; i < end; ++i) SetUnused(doc->entries[i], NullOf(doc), kPurgedGeneration);
  if (doc->sparse != nullptr) {
    SparseEntries::Map& map = doc->sparse->map;
    // The map is ordered, so its first entry is always the lowest; each one below `end` overwrites
    // the blank just set in its slot.
    while (!map.empty() && map.begin()->first < end) {
      doc->entries[map.begin()->first] = map.begin()->second;
      map.erase(map.begin());
    }
    FreeSparseIfEmpty(doc);
  }
  doc->denseCount = end;
  UpdateEnd(doc);
}

void CountMade(TPDFDoc* doc, uint64_t made) {
  // Saturates rather than wraps, so a huge count cannot make DenseEnough suddenly accept a far-off
  // number.
  doc->entriesMade = static_cast<uint32_t>(std::min<uint64_t>(UINT32_MAX, doc->entriesMade + made));
}

}  // namespace

TXRefEntry& MakeEntry(TPDFDoc* doc, uint32_t number) {
  if (TXRefEntry* held = FindEntry(doc, number)) return *held;
  // The number that stands for no object is never an entry's.
  if (number >= kFreeNewNumber) Raise(LibOf(doc), err::kNotEnoughMemory);
  if (DenseEnough(doc, uint64_t{number} + 1, 1)) {
    ExtendDense(doc, number + 1, false);
  } else {
    TXRefEntry blank;
    SetUnused(blank, NullOf(doc), kPurgedGeneration);
    SparseEntries& sparse = SparseOf(doc);
    // If emplace fails just after SparseOf made the map, the empty map is freed so the sparse part
    // still exists only while it holds an entry.
    try {
      sparse.map.emplace(number, blank);
    } catch (...) {
      FreeSparseIfEmpty(doc);
      throw;
    }
    UpdateEnd(doc);
  }
  CountMade(doc, 1);
  // Looked up again because ExtendDense may have moved the array.
  return *FindEntry(doc, number);
}

void ReserveEntries(TPDFDoc* doc, uint32_t first, uint32_t count) {
  const uint64_t end = uint64_t{first} + count;
  // An empty range, one already dense, one reaching past kFreeNewNumber or one too sparse reserves
  // nothing; MakeEntry then makes those entries one by one.
  if (count == 0 || end <= doc->denseCount || end > kFreeNewNumber) return;
  // Only numbers at or above denseCount are new. Example: first 90, count 20, denseCount 100 gives
  // end 110 and beyond 10.
  const uint64_t beyond = end - std::max<uint64_t>(first, doc->denseCount);
  if (!DenseEnough(doc, end, beyond)) return;
  ExtendDense(doc, static_cast<uint32_t>(end), true);
  CountMade(doc, beyond);
}

uint64_t RangeGrowth(TPDFDoc* doc, uint32_t first, uint32_t count) {
  const uint64_t end = uint64_t{first} + count;
  if (count == 0 || end <= doc->denseCount) return 0;
  const uint64_t beyond = end - std::max<uint64_t>(first, doc->denseCount);
  if (end <= kFreeNewNumber && DenseEnough(doc, end, beyond))
    return (uint64_t{DenseCapacityFor(doc, static_cast<uint32_t>(end), true)} - doc->entryCapacity) *
           sizeof(TXRefEntry);
  // Entries given one by one: each costs at most a sparse entry, or is
  // checked on its own (EntryGrowth) when it joins the dense part.
  return beyond * kSparseEntryBytes;
}

uint64_t EntryGrowth(TPDFDoc* doc, uint32_t number) {
  if (FindEntry(doc, number) != nullptr) return 0;
  if (DenseEnough(doc, uint64_t{number} + 1, 1))
    return (uint64_t{DenseCapacityFor(doc, number + 1, false)} - doc->entryCapacity) * sizeof(TXRefEntry);
  // Includes the SparseEntries record itself when MakeEntry would have to create it.
  return kSparseEntryBytes + (doc->sparse == nullptr ? sizeof(SparseEntries) : 0);
}

void ReserveDenseForAll(TPDFDoc* doc) {
  const uint32_t held = EntriesHeld(doc);
  // held equals denseCount plus the map size, exactly the slots GatherSparse fills.
  if (held > doc->entryCapacity) ResizeArray(LibOf(doc), doc->entries, doc->entryCapacity, held);
}

GatheredSparse GatherSparse(TPDFDoc* doc) noexcept {
  // Saves the detached map and counts so ScatterSparse can restore them; nothing is freed here.
  GatheredSparse gathered{doc->sparse, doc->denseCount, doc->entriesMade};
  if (doc->sparse == nullptr) return gathered;
  uint32_t at = doc->denseCount;
  for (const auto& [number, e] : doc->sparse->map) doc->entries[at++] = e;
  doc->sparse = nullptr;
  doc->denseCount = doc->entriesMade = at;
  UpdateEnd(doc);
  return gathered;
}

void ScatterSparse(TPDFDoc* doc, GatheredSparse& gathered) noexcept {
  if (gathered.sparse == nullptr) return;
  uint32_t at = gathered.denseCount;
  // Copies back by position: the k-th slot from the old denseCount returns to the k-th map key in
  // number order.
  for (auto& [number, e] : gathered.sparse->map) e = doc->entries[at++];
  doc->sparse = gathered.sparse;
  doc->denseCount = gathered.denseCount;
  doc->entriesMade = gathered.entriesMade;
  gathered.sparse = nullptr;
  UpdateEnd(doc);
}

void FreeGathered(TPDFDoc* doc, GatheredSparse& gathered) noexcept {
  if (gathered.sparse == nullptr) return;
  gathered.sparse->~SparseEntries();
  MemFree(LibOf(doc), gathered.sparse);
  gathered.sparse = nullptr;
}

// Removes from the top: the map's last entry first, then the array once the map is gone. Entry 0
// always stays.
void CutTrailingFree(TPDFDoc* doc) {
  for (;;) {
    if (doc->sparse != nullptr) {
      SparseEntries::Map& map = doc->sparse->map;
      const auto last = std::prev(map.end());
      if (last->second.kind != kEntryFree) return;
      map.erase(last);
      FreeSparseIfEmpty(doc);
    } else if (doc->denseCount > 1 && doc->entries[doc->denseCount - 1].kind == kEntryFree) {
      --doc->denseCount;
    } else {
      return;
    }
    UpdateEnd(doc);
  }
}

}  // namespace orvo::doc

// The object table's entries: held densely below `doc->denseCount` and
// sparsely above, behind the one way to find them and go from one to the
// next; the reader's sizing, and the steps a renumbering takes on them.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <unordered_map>

#include "core/memory.h"

#include "document/document.h"

namespace orvo::doc {

// Entries by number. Every user reaches the table through these: its
// entries are held densely below `doc->denseCount` and sparsely above, so
// that loops over it must go from entry to entry, never over the numbers
// up to the entry count.

TXRefEntry* FindSparseEntry(TPDFDoc* doc, uint32_t number);
uint32_t NextSparseEntry(TPDFDoc* doc, uint32_t after);

// The entry of `number`, or null when the table holds none (a number no
// file section or object gave, or one not below the entry count).
inline TXRefEntry* FindEntry(TPDFDoc* doc, uint32_t number) {
  if (number < doc->denseCount) return &doc->entries[number];
  return doc->sparse == nullptr || number >= doc->entryCount ? nullptr : FindSparseEntry(doc, number);
}
// The entry of `number`, made free (no offset, generation 65535) when the
// table holds none. Pointers to entries stay good until the next entry is
// made or the table is cut or renumbered.
TXRefEntry& MakeEntry(TPDFDoc* doc, uint32_t number);
// The number of the next entry the table holds after `after`, or the
// entry count when there is none: loops run
// `for (n = NextEntry(doc, 0); n < doc->entryCount; n = NextEntry(doc, n))`
// and may change the table as they go.
inline uint32_t NextEntry(TPDFDoc* doc, uint32_t after) {
  if (after + 1 < doc->denseCount) return after + 1;
  return doc->sparse == nullptr ? doc->entryCount : NextSparseEntry(doc, after);
}
// Calls `f(number, entry)` for every entry from 1 on, in number order;
// `f` must not make, cut or renumber entries.
template <class F>
void ForEachEntry(TPDFDoc* doc, F&& f) {
  doc->entriesVisited += doc->denseCount > 0 ? doc->denseCount - 1 : 0;
  for (uint32_t n = 1; n < doc->denseCount; ++n) f(n, doc->entries[n]);
  if (doc->sparse == nullptr) return;
  for (uint32_t n = NextSparseEntry(doc, doc->denseCount - 1); n < doc->entryCount;
       n = NextSparseEntry(doc, n)) {
    ++doc->entriesVisited;
    f(n, *FindSparseEntry(doc, n));
  }
}
// How many entries the table holds, entry 0 included.
uint32_t EntriesHeld(TPDFDoc* doc);
// An entry that stands for no number given: free with generation 65535
// and nothing loaded. A save that keeps the numbers leaves such entries
// out of its cross-reference data.
inline bool IsBlankEntry(const TXRefEntry* e) {
  return e == nullptr || (e->kind == kEntryFree && e->generation == kPurgedGeneration && !e->loaded);
}

// The reader's sizing. `ReserveEntries` makes room for entries `first` to
// `first + count - 1` about to be given, densely when they are dense
// enough, exactly as many as they need. The growths are what the table's
// memory would grow by, so that a reader can refuse what its budget does
// not allow before any of it is allocated.
void ReserveEntries(TPDFDoc* doc, uint32_t first, uint32_t count);
uint64_t RangeGrowth(TPDFDoc* doc, uint32_t first, uint32_t count);
uint64_t EntryGrowth(TPDFDoc* doc, uint32_t number);
// Bytes the table's entries take now.
uint64_t TableBytes(TPDFDoc* doc);
// Drops the free entries at the end of the table.
void CutTrailingFree(TPDFDoc* doc);

// What a renumbering (renumbering.cpp) takes out of the table while it sorts
// the entries and may put back when it is undone.
struct GatheredSparse {
  SparseEntries* sparse = nullptr;
  uint32_t denseCount = 0;
  uint32_t entriesMade = 0;
};
// Room in the dense part for every entry the table holds (may raise
// 0x00002; changes nothing else).
void ReserveDenseForAll(TPDFDoc* doc);
// Moves the sparse entries, in number order, into the dense part right
// after its last entry, whatever their numbers: the table is ready to be
// sorted by new number. Needs the room reserved; never fails.
GatheredSparse GatherSparse(TPDFDoc* doc) noexcept;
// Undoes it once the entries are sorted back: those from the gathered
// dense count on return to the sparse entries they came from.
void ScatterSparse(TPDFDoc* doc, GatheredSparse& gathered) noexcept;
// Lets go of what GatherSparse took, once the renumbering stays.
void FreeGathered(TPDFDoc* doc, GatheredSparse& gathered) noexcept;

// How EntryMarks holds its values: kDense for a walk over much of the
// document, kSparse for one that meets few of its objects, which then
// costs what it meets and not what the table holds.
enum class MarkHolding { kDense, kSparse };

// A value per object number, T{} until set, for one walk over the
// document: held densely where the table is dense and sparsely beyond
// (or sparsely throughout), so that it costs what the numbers set cost.
template <class T>
class EntryMarks {
 public:
  explicit EntryMarks(TPDFDoc* doc, MarkHolding holding = MarkHolding::kDense)
      : dense_(ctx::MakeVector<T>(LibOf(doc), holding == MarkHolding::kDense ? doc->denseCount : 0)),
        sparse_(0, std::hash<uint32_t>(), std::equal_to<uint32_t>(),
                ctx::Allocator<std::pair<const uint32_t, T>>(LibOf(doc))) {
    doc->entriesVisited += dense_.size();
  }
  T Get(uint32_t number) const {
    if (number < dense_.size()) return dense_[number];
    const auto hit = sparse_.find(number);
    return hit == sparse_.end() ? T{} : hit->second;
  }
  // May raise 0x00002 for a number beyond the dense part.
  T& operator[](uint32_t number) { return number < dense_.size() ? dense_[number] : sparse_[number]; }

 private:
  ctx::Vector<T> dense_;
  std::unordered_map<uint32_t, T, std::hash<uint32_t>, std::equal_to<uint32_t>,
                     ctx::Allocator<std::pair<const uint32_t, T>>>
      sparse_;
};

// For the table's own files.

// The entries above the dense part, by number.
struct SparseEntries {
  using Map = std::map<uint32_t, TXRefEntry, std::less<uint32_t>,
                       ctx::Allocator<std::pair<const uint32_t, TXRefEntry>>>;
  explicit SparseEntries(TPDFLib* lib)
      : map(std::less<uint32_t>(), ctx::Allocator<std::pair<const uint32_t, TXRefEntry>>(lib)) {}
  Map map;
};

// The sparse part exists only while it holds an entry.
void FreeSparseIfEmpty(TPDFDoc* doc) noexcept;
// Makes an entry free and unread: `null` as its object, `generation` as
// its generation.
void SetUnused(TXRefEntry& e, TCosObj* null, uint16_t generation);
// Gives an object (not the null object) the number it is stored under.
void Register(TCosObj* o, uint32_t number, uint16_t generation);

}  // namespace orvo::doc

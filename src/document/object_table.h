// The object table: indirect objects by number, loaded on demand from the
// source stream or unpacked from object streams; delete and purge; the
// reachability sweep and dense renumbering used by the writers.
#pragma once

#include <cstdint>
#include <functional>
#include <unordered_map>

#include "core/memory.h"
#include "core/stream.h"

#include "document/document.h"

namespace orvo::doc {

// The operations the COS layer reaches the table through.
extern const cos::DocOps kDocOps;

// Sets up entry 0 (one entry, capacity 1).
void InitTable(TPDFDoc* doc);
// Frees every loaded object and the entry array.
void FreeTable(TPDFDoc* doc) noexcept;

TCosObj* GetFromDoc(TPDFDoc* doc, uint32_t number);
void AddToDoc(TPDFDoc* doc, TCosObj* object);
// Both free the entry's object and keep its number from ever being handed
// out again (TPDFDoc::numberFloor): what still refers to it reads null.
void DeleteFromDoc(TPDFDoc* doc, uint32_t number);
void PurgeFromDoc(TPDFDoc* doc, uint32_t number);
// Purges an object the engine made for its own use, which nothing names
// once it is gone (a writer's objects, what a failed page copy made): its
// number may be handed out again.
void DiscardFromDoc(TPDFDoc* doc, uint32_t number);
void CutTrailingFree(TPDFDoc* doc);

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
  for (uint32_t n = 1; n < doc->denseCount; ++n) f(n, doc->entries[n]);
  if (doc->sparse == nullptr) return;
  for (uint32_t n = NextSparseEntry(doc, doc->denseCount - 1); n < doc->entryCount;
       n = NextSparseEntry(doc, n))
    f(n, *FindSparseEntry(doc, n));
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

// What a renumbering (writer.cpp) takes out of the table while it sorts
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

// A value per object number, T{} until set, for one walk over the
// document: held densely where the table is dense and sparsely beyond, so
// that it costs what the numbers set cost.
template <class T>
class EntryMarks {
 public:
  explicit EntryMarks(TPDFDoc* doc)
      : dense_(ctx::MakeVector<T>(LibOf(doc), doc->denseCount)),
        sparse_(0, std::hash<uint32_t>(), std::equal_to<uint32_t>(),
                ctx::Allocator<std::pair<const uint32_t, T>>(LibOf(doc))) {}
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

// The most one decode may produce now: while the file is being opened,
// no more than its load allowance still holds; later the context's limit.
uint32_t LoadDecodeLimit(TPDFDoc* doc);
// Takes `bytes` decoded (or read) while opening from the load allowance;
// false when they are more than it still holds.
bool ChargeLoadDecode(TPDFDoc* doc, uint64_t bytes);
// The bytes of a stream the reader reads itself (an object stream, a
// cross-reference stream): decoded within `limit` and charged to the load
// allowance when it is filtered, else a view of its data, so that reading
// moves nothing of the stream object.
core::StreamPtr ReaderData(TPDFDoc* doc, TCosObj* stream, uint32_t limit);

// The object allowance for a parser reading now: while the file is being
// opened, the reader's; null later.
uint64_t* LoadObjectAllowance(TPDFDoc* doc);

// Unpacks every member of an object stream that the table expects there.
// `streamNumber` is the stream's own object number.
void UnpackObjectStream(TPDFDoc* doc, TCosObj* stream, uint32_t streamNumber);

// The two halves of renumbering, and the numbering between them. The
// sweep frees what nothing reaches and nobody can hold (objects never
// loaded that no free-standing object names), and parks the other objects
// that no root reaches: they leave the table, so that no writer sees
// them, and stay alive.
void RemoveUnusedObjects(TPDFDoc* doc);
// The parked objects, or null when there are none. A renumbering rewrites
// their references to the table's objects as it does the table's own.
const ctx::Vector<TCosObj*>* ParkedObjects(TPDFDoc* doc);
// Puts the parked objects back into the table with numbers after the
// last, and points every reference to them at their numbers. With
// `mayGrow` the table grows as needed (and may raise 0x00002, leaving the
// rest parked); without, it uses the room it has and never raises: what
// finds no place stays parked (and alive) until the next save or the
// close.
void RestoreParked(TPDFDoc* doc, bool mayGrow);
void AssignNewNumbers(TPDFDoc* doc);
// Gives every object its new number, references included (the writers
// use the steps of Renumbering, which can be undone).
void RenumberObjects(TPDFDoc* doc);

}  // namespace orvo::doc

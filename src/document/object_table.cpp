#include "document/object_table.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <map>
#include <new>
#include <unordered_map>

#include "core/api.h"
#include "core/atoms.h"
#include "core/context.h"
#include "core/stream.h"
#include "cos/parser.h"
#include "cos/stream_decode.h"
#include "document/object_walk.h"
#include "document/pages.h"
#include "document/writer.h"

namespace orvo::doc {

// A reference held by a parked object (or by a page's inherited
// attributes, or by a free-standing object a caller holds) to a parked
// object, by the target's place in the list.
struct ParkedRef {
  TCosObj* ref;
  size_t target;
  bool inFreeStanding;
};

// What the table works out about its source when it first needs it, and
// the objects a save keeps alive outside the table while it writes.
struct TableIndex {
  explicit TableIndex(TPDFLib* lib)
      : endStreams(ctx::MakeVector<uint32_t>(lib)),
        starts(ctx::MakeVector<uint32_t>(lib)),
        failures(16, std::hash<uint32_t>(), std::equal_to<uint32_t>(),
                 ctx::Allocator<std::pair<const uint32_t, TPDFErrorCode>>(lib)),
        parked(ctx::MakeVector<TCosObj*>(lib)),
        parkedRefs(ctx::MakeVector<ParkedRef>(lib)) {}
  // Every position of "endstream" in the source, ascending.
  ctx::Vector<uint32_t> endStreams;
  bool endStreamsMade = false;
  // Where the objects the table places in the source begin, ascending.
  ctx::Vector<uint32_t> starts;
  bool startsMade = false;
  // The error of each object stream that failed to unpack.
  std::unordered_map<uint32_t, TPDFErrorCode, std::hash<uint32_t>, std::equal_to<uint32_t>,
                     ctx::Allocator<std::pair<const uint32_t, TPDFErrorCode>>>
      failures;
  // Loaded objects that nothing the file will hold reaches: the caller or
  // one of the document's lists may still hold them (an image not drawn
  // yet, an action not linked yet), so a save takes them out of the table
  // instead of freeing them, and puts them back after it has written.
  ctx::Vector<TCosObj*> parked;
  // Every reference to a parked object, each set to a number no object
  // has until its target is back.
  ctx::Vector<ParkedRef> parkedRefs;
};

// The entries above the dense part, by number.
struct SparseEntries {
  using Map = std::map<uint32_t, TXRefEntry, std::less<uint32_t>,
                       ctx::Allocator<std::pair<const uint32_t, TXRefEntry>>>;
  explicit SparseEntries(TPDFLib* lib)
      : map(std::less<uint32_t>(), ctx::Allocator<std::pair<const uint32_t, TXRefEntry>>(lib)) {}
  Map map;
};

namespace {

// What a sparse entry costs: the entry, its number and the tree's links.
constexpr uint64_t kSparseEntryBytes = sizeof(std::pair<const uint32_t, TXRefEntry>) + 4 * sizeof(void*);
// The dense part reaches any number below twice the entries made and this
// many more: a small table is always dense, and a large one stays at least
// about half full.
constexpr uint64_t kDenseSlack = 1024;

bool DenseEnough(const TPDFDoc* doc, uint64_t end, uint64_t adding) {
  return end <= 2 * (uint64_t{doc->entriesMade} + adding) + kDenseSlack;
}

// The capacity the dense part takes to reach `end`: exactly that for the
// reader's sections, by the growth rule for objects added.
uint32_t DenseCapacityFor(const TPDFDoc* doc, uint32_t end, bool exact) {
  if (end <= doc->entryCapacity) return doc->entryCapacity;
  return exact ? end : std::max(end, GrowCapacity(doc->entryCapacity));
}

void UpdateEnd(TPDFDoc* doc) {
  doc->entryCount = doc->sparse != nullptr ? doc->sparse->map.rbegin()->first + 1 : doc->denseCount;
}

// The sparse part exists only while it holds an entry.
void FreeSparseIfEmpty(TPDFDoc* doc) noexcept {
  if (doc->sparse == nullptr || !doc->sparse->map.empty()) return;
  doc->sparse->~SparseEntries();
  MemFree(LibOf(doc), doc->sparse);
  doc->sparse = nullptr;
}

SparseEntries& SparseOf(TPDFDoc* doc) {
  if (doc->sparse == nullptr) {
    void* p = MemAlloc(LibOf(doc), sizeof(SparseEntries));
    if (p == nullptr) Raise(LibOf(doc), err::kNotEnoughMemory);
    doc->sparse = ::new (p) SparseEntries(LibOf(doc));
  }
  return *doc->sparse;
}

TableIndex& IndexOf(TPDFDoc* doc) {
  if (doc->tableIndex == nullptr) {
    TPDFLib* lib = LibOf(doc);
    void* p = MemAlloc(lib, sizeof(TableIndex));
    if (p == nullptr) Raise(lib, err::kNotEnoughMemory);
    try {
      doc->tableIndex = ::new (p) TableIndex(lib);
    } catch (...) {  // its hash table allocates as it is made
      MemFree(lib, p);
      throw;
    }
  }
  return *doc->tableIndex;
}

void FreeIndex(TPDFDoc* doc) noexcept {
  if (doc->tableIndex == nullptr) return;
  doc->tableIndex->~TableIndex();
  MemFree(LibOf(doc), doc->tableIndex);
  doc->tableIndex = nullptr;
}

constexpr char kEndStream[] = "endstream";
constexpr uint32_t kEndStreamLength = sizeof kEndStream - 1;

// One pass over the source finds every "endstream", so that the search
// for the end of any number of streams costs that pass and a lookup each.
void MakeEndStreams(TableIndex& index, const uint8_t* data, uint64_t size) {
  index.endStreams.clear();
  uint64_t at = 0;
  while (at + kEndStreamLength <= size) {
    const void* hit = memmem(data + at, size - at, kEndStream, kEndStreamLength);
    if (hit == nullptr) break;
    const uint64_t p = static_cast<const uint8_t*>(hit) - data;
    index.endStreams.push_back(static_cast<uint32_t>(p));
    at = p + kEndStreamLength;
  }
  index.endStreamsMade = true;
}

// True when the bytes at `at` begin with `number` and white space: the
// header an entry expects there (an offset that points elsewhere is no
// object start to stop at).
bool HeaderNumberAt(const uint8_t* data, uint64_t size, uint64_t at, uint32_t number) {
  char digits[11];
  const int n = std::snprintf(digits, sizeof digits, "%u", number);
  if (at + static_cast<uint64_t>(n) >= size || std::memcmp(data + at, digits, static_cast<size_t>(n)) != 0)
    return false;
  const uint8_t next = data[at + static_cast<uint64_t>(n)];
  return next == ' ' || next == '\t' || next == '\r' || next == '\n' || next == '\f' || next == 0;
}

void MakeStarts(TPDFDoc* doc, TableIndex& index, const uint8_t* data, uint64_t size) {
  index.starts.clear();
  ForEachEntry(doc, [&](uint32_t i, const TXRefEntry& e) {
    if (e.kind == kEntryInUse && e.offset != kNoOffset && HeaderNumberAt(data, size, e.offset, i))
      index.starts.push_back(e.offset);
  });
  std::sort(index.starts.begin(), index.starts.end());
  index.startsMade = true;
}

int64_t FindEndStream(TPDFDoc* doc, TULStream* s, uint32_t from) {
  if (s != doc->source) return cos::kNotTheSource;
  const uint8_t* data;
  uint64_t size;
  if (!core::StreamContiguousView(s, &data, &size)) return cos::kNotTheSource;
  TableIndex& index = IndexOf(doc);
  if (!index.endStreamsMade) MakeEndStreams(index, data, size);
  const auto hit = std::lower_bound(index.endStreams.begin(), index.endStreams.end(), from);
  if (hit == index.endStreams.end()) return -1;
  // Once the table is complete, a stream ends before the next object
  // begins: without that, every stream lacking its "endstream" would run
  // to one much further on.
  if (doc->loadFinished) {
    if (!index.startsMade) MakeStarts(doc, index, data, size);
    const auto next = std::upper_bound(index.starts.begin(), index.starts.end(), from);
    if (next != index.starts.end() && *hit >= *next) return -1;
  }
  return *hit;
}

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
  if (cos::IsNullObject(o)) return;
  o->indirect = 1;
  o->id.number = number;
  o->id.generation = generation;
}

bool TableIsEmpty(TPDFDoc* doc) { return doc->entryCount <= 1; }

bool HoldsObject(TPDFDoc* doc, uint32_t number) {
  const TXRefEntry* e = number != 0 ? FindEntry(doc, number) : nullptr;
  return e != nullptr && e->kind != kEntryFree;
}

void CheckOpened(TPDFDoc* doc) {
  if (doc->loadFinished && !doc->opened) Raise(LibOf(doc), err::kCryptedFile);
}

// The keys the forgetters read. They are interned before anything is
// freed, so that forgetting finds them in the name cache and never
// allocates.
constexpr const names::StdName* kForgetterKeys[] = {&names::Type,   &names::Page, &names::Pages,
                                                    &names::Parent, &names::Kids, &names::Count};

void InternForgetterKeys(TPDFDoc* doc) {
  for (const names::StdName* key : kForgetterKeys) CachedAtom(LibOf(doc), *key);
}

// The later layers' records let go of an object about to be freed (the
// order and what each does: document_hooks.h).
void ForgetInLayers(TPDFDoc* doc, const TCosObj* o) noexcept {
  const DocumentHooks& hooks = doc->hooks;
  for (ObjectForgetter forget : {hooks.forgetPaintBoxes, hooks.forgetGraphicStates, hooks.forgetFonts,
                                 hooks.forgetControls, hooks.forgetFields, hooks.forgetSignRequest})
    if (forget != nullptr) forget(doc, o);
}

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
  if (doc->images != nullptr)
    for (uint32_t i = 0; i < doc->images->count; ++i) {
      auto* entry = static_cast<TPDFImageEntry*>(doc->images->items[i]);
      if (entry != nullptr && entry->xobject == o) entry->xobject = NullOf(doc);
    }
  ForgetPage(doc, o);
}

// Frees an entry's object and makes the entry free.
void Release(TPDFDoc* doc, uint32_t number, uint16_t generation) {
  TXRefEntry& e = *FindEntry(doc, number);
  TCosObj* o = e.loaded ? e.object : nullptr;
  SetUnused(e, NullOf(doc), generation);
  ForgetHeld(doc, o);
  cos::Free(o);
}

// Objects whose reading needs another object first (an indirect /Length,
// a member's object stream) nest; a file can chain such needs without end,
// so the nesting is bounded well above what real files use.
constexpr uint32_t kMaxLoadDepth = 64;

// Marks an entry as being read for the life of the guard.
class LoadingMark {
 public:
  LoadingMark(TPDFDoc* doc, uint32_t number) : doc_(doc), number_(number) {
    if (doc->loadDepth >= kMaxLoadDepth) Raise(LibOf(doc), err::kCorruptedFile);
    ++doc->loadDepth;
    FindEntry(doc, number)->loading = 1;
  }
  ~LoadingMark() {
    --doc_->loadDepth;
    if (TXRefEntry* e = FindEntry(doc_, number_)) e->loading = 0;
  }
  LoadingMark(const LoadingMark&) = delete;
  LoadingMark& operator=(const LoadingMark&) = delete;

 private:
  TPDFDoc* doc_;
  uint32_t number_;
};

bool IsIntegerToken(const cos::CosToken& t) { return t.kind == cos::kTokInteger; }

static_assert(cos::kNoObjectNumber == kFreeNewNumber,
              "a reference to no object reads as one to a freed object");

// The numbers the file's objects may name. While it is being opened, the
// table as read so far; afterwards the table as the file left it, since
// objects added later take the numbers above and must not become the
// target of a reference the file makes to an object it lacks.
uint32_t SourceReferenceLimit(TPDFDoc* doc) {
  return doc->loadFinished ? doc->fileEntryCount : doc->entryCount;
}

// Reads an in-use entry from the source stream: "number generation obj"
// and the object after it.
TCosObj* LoadFromSource(TPDFDoc* doc, uint32_t number) {
  TPDFLib* lib = LibOf(doc);
  const uint32_t offset = FindEntry(doc, number)->offset;
  if (doc->source == nullptr || offset == kNoOffset) return NullOf(doc);
  CheckOpened(doc);
  core::StreamSetPosition(doc->source, offset);
  // Decrypting works on the data in place, so encrypted files copy them.
  const uint8_t borrow = doc->stableSource && !doc->encrypted ? 1 : 0;
  cos::CosParser parser{doc, doc->source, 1, borrow, LoadObjectAllowance(doc), SourceReferenceLimit(doc)};
  cos::CosToken t;
  cos::ParserNextToken(&parser, &t);
  // A header that is not there (the cross-reference data point elsewhere)
  // gives the null object for this number only; the entry stays unread.
  if (!IsIntegerToken(t) || t.integer != number) return NullOf(doc);
  cos::ParserNextToken(&parser, &t);
  if (!IsIntegerToken(t)) return NullOf(doc);
  const auto generation = static_cast<uint16_t>(t.integer);
  cos::ParserNextToken(&parser, &t);
  if (!t.IsKeyword("obj")) return NullOf(doc);
  cos::CosPtr object(cos::ParseObject(&parser));
  if (object->type >= cos::kMarkerClose) Raise(lib, err::kCorruptedFile);
  // "N 0 obj endobj": an empty object, read as null.
  if (object->type == CosTypeKeyword) object.reset(NullOf(doc));
  if (doc->encrypted && doc->hooks.decryptLoaded != nullptr)
    doc->hooks.decryptLoaded(doc, object.get(), static_cast<uint64_t>(generation) << 32 | number);
  TXRefEntry& e = *FindEntry(doc, number);
  e.loaded = 1;
  e.object = object.release();
  Register(e.object, number, generation);
  TCosObj* o = e.object;
  if (o->type == CosTypeStream) {
    TCosObj* type = cos::DictValueByName(o, CachedAtom(lib, names::Type));
    if (type->type == CosTypeName && type->atom == CachedAtom(lib, names::ObjStm)) {
      try {
        UnpackObjectStream(doc, o, number);
      } catch (const EngineError& e) {
        // Back to unread. The failure is kept, so that each member asked
        // for later fails at once instead of decoding it all again; a lack
        // of memory says nothing about the stream and is not kept.
        TXRefEntry& back = *FindEntry(doc, number);
        back.loaded = 0;
        back.object = NullOf(doc);
        cos::Free(o);
        if (e.code != err::kNotEnoughMemory) {
          IndexOf(doc).failures[number] = e.code;
          FindEntry(doc, number)->unpackFailed = 1;
        }
        throw;
      } catch (...) {
        TXRefEntry& back = *FindEntry(doc, number);
        back.loaded = 0;
        back.object = NullOf(doc);
        cos::Free(o);
        throw;
      }
      PurgeFromDoc(doc, number);
      return NullOf(doc);
    }
  }
  return o;
}

}  // namespace

const cos::DocOps kDocOps = {GetFromDoc, AddToDoc, TableIsEmpty, FindEndStream, HoldsObject, ForgetDirect};

void InitTable(TPDFDoc* doc) {
  ResizeArray(LibOf(doc), doc->entries, doc->entryCapacity, 1);
  SetUnused(doc->entries[0], NullOf(doc), 0);
  doc->denseCount = doc->entryCount = doc->entriesMade = 1;
}

void FreeTable(TPDFDoc* doc) noexcept {
  if (doc->tableIndex != nullptr) {
    for (TCosObj* o : doc->tableIndex->parked) cos::Free(o);
    doc->tableIndex->parked.clear();
    doc->tableIndex->parkedRefs.clear();
  }
  ForEachEntry(doc, [&](uint32_t, TXRefEntry& e) {
    if (e.loaded) cos::Free(e.object);
    e.object = NullOf(doc);
    e.loaded = 0;
  });
  MemFree(LibOf(doc), doc->entries);
  doc->entries = nullptr;
  if (doc->sparse != nullptr) doc->sparse->map.clear();
  FreeSparseIfEmpty(doc);
  doc->entryCount = doc->entryCapacity = doc->denseCount = doc->entriesMade = 0;
  FreeIndex(doc);
}

TXRefEntry* FindSparseEntry(TPDFDoc* doc, uint32_t number) {
  const auto hit = doc->sparse->map.find(number);
  return hit == doc->sparse->map.end() ? nullptr : &hit->second;
}

uint32_t NextSparseEntry(TPDFDoc* doc, uint32_t after) {
  const auto hit = doc->sparse->map.upper_bound(after);
  return hit == doc->sparse->map.end() ? doc->entryCount : hit->first;
}

uint32_t EntriesHeld(TPDFDoc* doc) {
  return doc->denseCount + (doc->sparse != nullptr ? static_cast<uint32_t>(doc->sparse->map.size()) : 0);
}

uint64_t TableBytes(TPDFDoc* doc) {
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
  for (uint32_t i = doc->denseCount; i < end; ++i) SetUnused(doc->entries[i], NullOf(doc), kPurgedGeneration);
  if (doc->sparse != nullptr) {
    SparseEntries::Map& map = doc->sparse->map;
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
    try {
      sparse.map.emplace(number, blank);
    } catch (...) {
      FreeSparseIfEmpty(doc);
      throw;
    }
    UpdateEnd(doc);
  }
  CountMade(doc, 1);
  return *FindEntry(doc, number);
}

void ReserveEntries(TPDFDoc* doc, uint32_t first, uint32_t count) {
  const uint64_t end = uint64_t{first} + count;
  if (count == 0 || end <= doc->denseCount || end > kFreeNewNumber) return;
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
  return kSparseEntryBytes + (doc->sparse == nullptr ? sizeof(SparseEntries) : 0);
}

void ReserveDenseForAll(TPDFDoc* doc) {
  const uint32_t held = EntriesHeld(doc);
  if (held > doc->entryCapacity) ResizeArray(LibOf(doc), doc->entries, doc->entryCapacity, held);
}

GatheredSparse GatherSparse(TPDFDoc* doc) noexcept {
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

TCosObj* GetFromDoc(TPDFDoc* doc, uint32_t number) {
  if (number == 0) return NullOf(doc);
  TPDFLib* lib = LibOf(doc);
  {
    const TXRefEntry* e = FindEntry(doc, number);
    if (e == nullptr) return NullOf(doc);
    if (e->loaded) return e->object;
    if (e->kind == kEntryFree) return NullOf(doc);
    // Reached again while it is being read: a cycle in the file.
    if (e->loading) Raise(lib, err::kCorruptedFile);
    if (e->unpackFailed) Raise(lib, IndexOf(doc).failures[number]);
  }
  LoadingMark mark(doc, number);
  if (const TXRefEntry* e = FindEntry(doc, number); e->kind == kEntryCompressed) {
    GetFromDoc(doc, e->offset);  // unpacks the whole object stream
    const TXRefEntry* member = FindEntry(doc, number);
    return member != nullptr && member->loaded ? member->object : NullOf(doc);
  }
  return LoadFromSource(doc, number);
}

void AddToDoc(TPDFDoc* doc, TCosObj* object) {
  TPDFLib* lib = LibOf(doc);
  CheckOpened(doc);
  if (object == nullptr || object->doc != doc) Raise(lib, err::kObjectFromOtherDoc);
  if (cos::IsNullObject(object) || object->indirect || object->parent != nullptr)
    Raise(lib, err::kInvalidObject);
  // Above every number a deletion freed: the entries between the table's
  // end and the new one stay free.
  const uint32_t number = std::max(doc->entryCount, doc->numberFloor);
  TXRefEntry& e = MakeEntry(doc, number);
  SetUnused(e, NullOf(doc), 0);
  e.kind = kEntryInUse;
  e.loaded = 1;
  e.object = object;
  Register(object, number, 0);
  cos::Settle(object);
}

uint64_t* LoadObjectAllowance(TPDFDoc* doc) {
  return doc->loadBounded && !doc->loadFinished ? &doc->loadObjectsLeft : nullptr;
}

uint32_t LoadDecodeLimit(TPDFDoc* doc) {
  const uint32_t limit = LibOf(doc)->decodeLimit;
  if (doc->loadFinished || !doc->loadBounded) return limit;
  return static_cast<uint32_t>(std::min<uint64_t>(limit, doc->loadDecodeLeft));
}

core::StreamPtr ReaderData(TPDFDoc* doc, TCosObj* stream, uint32_t limit) {
  TPDFLib* lib = LibOf(doc);
  core::StreamPtr data;
  if (stream->stm.filtered) {
    data.reset(cos::StreamDecode(lib, stream, limit));
    ChargeLoadDecode(doc, data->size);
  } else {
    const uint8_t* bytes;
    uint64_t length;
    core::StreamContiguousView(stream->stm.data, &bytes, &length);
    data.reset(core::StreamMemReadOnlyNew(lib, bytes, static_cast<uint32_t>(length)));
  }
  return data;
}

bool ChargeLoadDecode(TPDFDoc* doc, uint64_t bytes) {
  if (doc->loadFinished || !doc->loadBounded) return true;
  if (bytes > doc->loadDecodeLeft) {
    doc->loadDecodeLeft = 0;
    return false;
  }
  doc->loadDecodeLeft -= bytes;
  return true;
}

void UnpackObjectStream(TPDFDoc* doc, TCosObj* stream, uint32_t streamNumber) {
  TPDFLib* lib = LibOf(doc);
  if (stream == nullptr || stream->type != CosTypeStream) Raise(lib, err::kInvalidObject);
  TCosObj* n = cos::DictValueByName(stream, CachedAtom(lib, names::N));
  TCosObj* first = cos::DictValueByName(stream, CachedAtom(lib, names::First));
  if (n->type != CosTypeInteger || first->type != CosTypeInteger || n->intValue <= 0 || first->intValue <= 0)
    Raise(lib, err::kInvalidObjStmDict);
  core::StreamPtr decoded = ReaderData(doc, stream, LoadDecodeLimit(doc));
  const uint32_t size = decoded->size;
  const auto count = static_cast<uint32_t>(n->intValue);
  const auto start = static_cast<uint32_t>(first->intValue);
  // Each pair takes at least four bytes before First ("1 0 "), and First
  // lies inside the data: N is bounded by the decoded size.
  if (start > size || count > (static_cast<uint64_t>(start) + 1) / 4) Raise(lib, err::kInvalidObjStmDict);

  struct Member {
    uint32_t number;
    uint32_t offset;
  };
  // Only entries that expect their object here and do not hold one yet:
  // never entry 0, never an object callers may already have. Only those
  // are kept, so the list is bounded by the table, whatever N says.
  auto wanted = [&](uint32_t number) {
    const TXRefEntry* e = number != 0 ? FindEntry(doc, number) : nullptr;
    return e != nullptr && e->kind == kEntryCompressed && e->offset == streamNumber && !e->loaded;
  };
  auto members = ctx::MakeVector<Member>(lib);
  cos::CosParser parser{doc, decoded.get(), 1, 0, LoadObjectAllowance(doc), SourceReferenceLimit(doc)};
  cos::CosToken t;
  for (uint32_t i = 0; i < count; ++i) {
    cos::ParserNextToken(&parser, &t);
    if (!IsIntegerToken(t) || t.integer < 0 || t.integer > UINT32_MAX) Raise(lib, err::kInvalidObjStm);
    const auto number = static_cast<uint32_t>(t.integer);
    cos::ParserNextToken(&parser, &t);
    if (!IsIntegerToken(t) || t.integer < 0 || start + static_cast<uint64_t>(t.integer) >= size)
      Raise(lib, err::kInvalidObjStm);
    if (wanted(number)) members.push_back(Member{number, start + static_cast<uint32_t>(t.integer)});
  }
  for (const Member& m : members) {
    if (!wanted(m.number)) continue;  // listed twice
    core::StreamSetPosition(decoded.get(), m.offset);
    cos::CosPtr object(cos::ParseObject(&parser));
    if (object->type >= cos::kMarkerClose || object->type == CosTypeStream) Raise(lib, err::kInvalidObjStm);
    if (object->type == CosTypeKeyword) object.reset(NullOf(doc));
    TXRefEntry& slot = *FindEntry(doc, m.number);
    slot.loaded = 1;
    slot.kind = kEntryInUse;
    slot.generation = 0;
    slot.offset = kNoOffset;
    slot.object = object.release();
    Register(slot.object, m.number, 0);
  }
}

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

namespace {

// While a reader fills the table, entries carry the mark of the section
// that gave them (xref_reader.cpp), which cutting them would lose; the
// reader cuts once it is done.
bool BeingRead(const TPDFDoc* doc) { return doc->loadBounded && !doc->loadFinished; }

void Remove(TPDFDoc* doc, uint32_t number, uint16_t generation, bool reserve) {
  if (number == 0 || number >= doc->entryCount) return;
  InternForgetterKeys(doc);
  const TXRefEntry* e = FindEntry(doc, number);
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

namespace {

bool IsWalkedContainer(const TCosObj* o) {
  return (o->type & (CosTypeDictionary | CosTypeArray | CosTypeStream)) != 0;
}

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
      return IsWalkedContainer(target) ? target : nullptr;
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

void AssignNewNumbers(TPDFDoc* doc) {
  uint32_t next = 1;
  ForEachEntry(
      doc, [&](uint32_t, TXRefEntry& e) { e.newNumber = e.kind == kEntryFree ? kFreeNewNumber : next++; });
}

void RenumberObjects(TPDFDoc* doc) { Renumbering(doc).Apply(); }

}  // namespace orvo::doc

using namespace orvo;

extern "C" {

ORVO_API TCosObj* CosGetFromDoc(TPDFDoc* d, uint32_t number) {
  return api::CallOn<TPDFDoc, TCosObj*>(d, nullptr, [&] { return doc::GetFromDoc(d, number); });
}
ORVO_API void CosAddToDoc(TPDFDoc* d, TCosObj* object) {
  api::CallOnVoid(d, [&] { doc::AddToDoc(d, object); });
}
ORVO_API void CosDeleteFromDoc(TPDFDoc* d, uint32_t number) {
  api::CallOnVoid(d, [&] { doc::DeleteFromDoc(d, number); });
}
ORVO_API void CosPurgeFromDoc(TPDFDoc* d, uint32_t number) {
  api::CallOnVoid(d, [&] { doc::PurgeFromDoc(d, number); });
}

}  // extern "C"

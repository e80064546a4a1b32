#include "document/object_table.h"

#include <algorithm>
#include <cstring>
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

namespace {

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
  for (uint32_t i = 1; i < doc->entryCount; ++i) {
    const TXRefEntry& e = doc->entries[i];
    if (e.kind == kEntryInUse && e.offset != kNoOffset && HeaderNumberAt(data, size, e.offset, i))
      index.starts.push_back(e.offset);
  }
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
  return number != 0 && number < doc->entryCount && doc->entries[number].kind != kEntryFree;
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
  TXRefEntry& e = doc->entries[number];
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
    doc->entries[number].loading = 1;
  }
  ~LoadingMark() {
    --doc_->loadDepth;
    if (number_ < doc_->entryCount) doc_->entries[number_].loading = 0;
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
  const uint32_t offset = doc->entries[number].offset;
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
  TXRefEntry& e = doc->entries[number];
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
        TXRefEntry& back = doc->entries[number];
        back.loaded = 0;
        back.object = NullOf(doc);
        cos::Free(o);
        if (e.code != err::kNotEnoughMemory) {
          IndexOf(doc).failures[number] = e.code;
          doc->entries[number].unpackFailed = 1;
        }
        throw;
      } catch (...) {
        TXRefEntry& back = doc->entries[number];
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
  doc->entryCount = 1;
}

void FreeTable(TPDFDoc* doc) noexcept {
  if (doc->tableIndex != nullptr) {
    for (TCosObj* o : doc->tableIndex->parked) cos::Free(o);
    doc->tableIndex->parked.clear();
    doc->tableIndex->parkedRefs.clear();
  }
  for (uint32_t i = 1; i < doc->entryCount; ++i) {
    TXRefEntry& e = doc->entries[i];
    if (e.loaded) cos::Free(e.object);
    e.object = NullOf(doc);
    e.loaded = 0;
  }
  MemFree(LibOf(doc), doc->entries);
  doc->entries = nullptr;
  doc->entryCount = doc->entryCapacity = 0;
  FreeIndex(doc);
}

void ResizeTable(TPDFDoc* doc, uint32_t count) {
  if (count <= doc->entryCount) return;
  ResizeArray(LibOf(doc), doc->entries, doc->entryCapacity, count);
  for (uint32_t i = doc->entryCount; i < count; ++i)
    SetUnused(doc->entries[i], NullOf(doc), kPurgedGeneration);
  doc->entryCount = count;
}

TCosObj* GetFromDoc(TPDFDoc* doc, uint32_t number) {
  if (number == 0 || number >= doc->entryCount) return NullOf(doc);
  TPDFLib* lib = LibOf(doc);
  {
    const TXRefEntry& e = doc->entries[number];
    if (e.loaded) return e.object;
    if (e.kind == kEntryFree) return NullOf(doc);
    // Reached again while it is being read: a cycle in the file.
    if (e.loading) Raise(lib, err::kCorruptedFile);
    if (e.unpackFailed) Raise(lib, IndexOf(doc).failures[number]);
  }
  LoadingMark mark(doc, number);
  if (doc->entries[number].kind == kEntryCompressed) {
    const uint32_t holder = doc->entries[number].offset;
    GetFromDoc(doc, holder);  // unpacks the whole object stream
    const TXRefEntry& e = doc->entries[number];
    return e.loaded ? e.object : NullOf(doc);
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
  if (number == UINT32_MAX) Raise(lib, err::kNotEnoughMemory);
  while (number >= doc->entryCapacity) {
    const uint32_t old = doc->entryCapacity;
    GrowForAppend(lib, doc->entries, doc->entryCapacity, doc->entryCapacity);
    for (uint32_t i = old; i < doc->entryCapacity; ++i)
      SetUnused(doc->entries[i], NullOf(doc), kPurgedGeneration);
  }
  for (uint32_t i = doc->entryCount; i < number; ++i)
    SetUnused(doc->entries[i], NullOf(doc), doc->entries[i].generation);
  TXRefEntry& e = doc->entries[number];
  SetUnused(e, NullOf(doc), 0);
  e.kind = kEntryInUse;
  e.loaded = 1;
  e.object = object;
  doc->entryCount = number + 1;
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
    if (number == 0 || number >= doc->entryCount) return false;
    const TXRefEntry& e = doc->entries[number];
    return e.kind == kEntryCompressed && e.offset == streamNumber && !e.loaded;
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
    TXRefEntry& slot = doc->entries[m.number];
    slot.loaded = 1;
    slot.kind = kEntryInUse;
    slot.generation = 0;
    slot.offset = kNoOffset;
    slot.object = object.release();
    Register(slot.object, m.number, 0);
  }
}

void CutTrailingFree(TPDFDoc* doc) {
  while (doc->entryCount > 1 && doc->entries[doc->entryCount - 1].kind == kEntryFree) --doc->entryCount;
}

namespace {

void Remove(TPDFDoc* doc, uint32_t number, uint16_t generation, bool reserve) {
  if (number == 0 || number >= doc->entryCount) return;
  InternForgetterKeys(doc);
  if (reserve) {
    doc->numberFloor = std::max(doc->numberFloor, number + 1);
    // Only streams and arrays of streams are page content; an object not
    // read yet may be either.
    const TXRefEntry& e = doc->entries[number];
    if (!e.loaded || (e.object->type & (CosTypeStream | CosTypeArray)) != 0) NoteDeletedContent(doc, number);
  }
  Release(doc, number, generation);
  if (number == doc->entryCount - 1) CutTrailingFree(doc);
}

}  // namespace

void DeleteFromDoc(TPDFDoc* doc, uint32_t number) {
  if (number < doc->entryCount) Remove(doc, number, doc->entries[number].generation, true);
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
void Park(TPDFDoc* doc, const ctx::Vector<uint8_t>& marks, ctx::Vector<TCosObj*>& work) {
  TPDFLib* lib = LibOf(doc);
  const auto marked = static_cast<uint32_t>(marks.size());
  const uint32_t end = std::min(doc->entryCount, marked);
  uint32_t kept = 0;
  for (uint32_t i = 1; i < end; ++i) kept += marks[i] == kKept;
  if (kept == 0) return;
  TableIndex& index = IndexOf(doc);
  auto places = ctx::MakeVector<size_t>(lib, marked);
  size_t next = index.parked.size();
  for (uint32_t i = 1; i < end; ++i)
    if (marks[i] == kKept) places[i] = next++;
  struct Found {
    TCosObj* ref;
    uint32_t number;
    bool inFreeStanding;
  };
  auto found = ctx::MakeVector<Found>(lib);
  bool inFreeStanding = false;
  auto note = [&](TCosObj* ref) {
    const uint32_t number = ref->ref.number;
    if (number != 0 && number < end && marks[number] == kKept)
      found.push_back(Found{ref, number, inFreeStanding});
  };
  // Earlier parked objects too: a second sweep may park what they name.
  for (TCosObj* o : index.parked) ForEachDirectRef(work, o, note);
  for (uint32_t i = 1; i < end; ++i)
    if (marks[i] == kKept) ForEachDirectRef(work, doc->entries[i].object, note);
  ForEachInherited(doc, [&](TCosObj* inherited) { ForEachDirectRef(work, inherited, note); });
  inFreeStanding = true;
  ForEachFreeStanding(doc, [&](TCosObj* o) { ForEachDirectRef(work, o, note); });
  index.parked.reserve(next);
  index.parkedRefs.reserve(index.parkedRefs.size() + found.size());

  for (const Found& f : found) {
    index.parkedRefs.push_back(ParkedRef{f.ref, places[f.number], f.inFreeStanding});
    f.ref->ref.number = kFreeNewNumber;
    f.ref->ref.generation = 0;
  }
  for (uint32_t i = 1; i < end; ++i) {
    if (marks[i] != kKept) continue;
    TXRefEntry& e = doc->entries[i];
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
  auto marks = ctx::MakeVector<uint8_t>(lib, marked);
  auto work = ctx::MakeVector<TCosObj*>(lib);
  auto mark = [&](uint32_t number, uint8_t how) {
    if (number == 0 || number >= marked || marks[number]) return false;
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
  for (uint32_t i = 1; i < doc->entryCount && i < marked; ++i) {
    const TXRefEntry& e = doc->entries[i];
    if (marks[i] || !e.loaded || cos::IsNullObject(e.object)) continue;
    marks[i] = kKept;
    WalkFrom(work, e.object, keep);
  }
  // Kept entries that gave null (unreadable) have nothing to keep.
  for (uint32_t i = 1; i < doc->entryCount && i < marked; ++i) {
    const TXRefEntry& e = doc->entries[i];
    if (marks[i] == kKept && (e.kind == kEntryFree || !e.loaded || cos::IsNullObject(e.object))) marks[i] = 0;
  }
  for (uint32_t i = 1; i < doc->entryCount; ++i) {
    TXRefEntry& e = doc->entries[i];
    if (i < marked && marks[i] == kReached) {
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
      continue;
    }
    if (i < marked && marks[i] == kKept) continue;
    TCosObj* o = e.loaded ? e.object : nullptr;
    e.object = NullOf(doc);
    e.kind = kEntryFree;
    e.loaded = 0;
    ForgetHeld(doc, o);
    cos::Free(o);
  }
  Park(doc, marks, work);
  for (uint32_t i = 1; i < doc->entryCount; ++i) {
    TXRefEntry& e = doc->entries[i];
    e.generation = 0;
    if (!cos::IsNullObject(e.object)) e.object->id.generation = 0;
  }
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
    uint32_t number = 0;
    if (doc->entryCount < doc->entryCapacity) {
      number = doc->entryCount;
    } else if (mayGrow) {
      try {
        const uint32_t old = doc->entryCapacity;
        GrowForAppend(lib, doc->entries, doc->entryCount, doc->entryCapacity);
        for (uint32_t i = old; i < doc->entryCapacity; ++i)
          SetUnused(doc->entries[i], NullOf(doc), kPurgedGeneration);
      } catch (const EngineError&) {
        failed = true;  // the rest stays parked; raised once the refs agree
        break;
      }
      number = doc->entryCount;
    } else {
      while (nextFree < doc->entryCount &&
             (doc->entries[nextFree].kind != kEntryFree || doc->entries[nextFree].loaded))
        ++nextFree;
      if (nextFree >= doc->entryCount) break;  // stays parked until the next save or the close
      number = nextFree++;
    }
    TXRefEntry& e = doc->entries[number];
    SetUnused(e, NullOf(doc), 0);
    e.kind = kEntryInUse;
    e.loaded = 1;
    e.object = index.parked[back];
    Register(e.object, number, 0);
    if (number == doc->entryCount) ++doc->entryCount;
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
  for (uint32_t i = 1; i < doc->entryCount; ++i) {
    TXRefEntry& e = doc->entries[i];
    e.newNumber = e.kind == kEntryFree ? kFreeNewNumber : next++;
  }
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

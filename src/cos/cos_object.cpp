/*
 * Creates, changes, copies and frees the document's object records and enforces who owns each one.
 * When the context allocates through the system, records come from a per-document pool of slabs
 * with two cell sizes and a free list for each; otherwise each record is its own full-size block.
 * A constructor holds its record in a CosPtr until it is whole and, when asked, registers it
 * through the document's ops table; containers hold direct children by pointer and indirect
 * objects as new reference records, and set each child's parent. Objects the C entry points hand
 * out unplaced stay in one of two free-standing sets until they are placed or freed, or until
 * ReleaseFreeStanding frees them. Free and Copy walk whole trees: Free without recursion, Copy
 * with a depth limit.
 */
#include "cos/cos_object.h"

#include <cstddef>
#include <cstring>
#include <new>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
// Under AddressSanitizer, unused slab space and cells on a free list are marked poisoned so any
// access to them is reported; the marks are lifted when a cell is handed out or a slab is
// returned.
#define ORVO_POISON(p, n) ASAN_POISON_MEMORY_REGION(p, n)
#define ORVO_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION(p, n)
#else
// Without the sanitizer, the macros still evaluate their arguments as void and do nothing else.
#define ORVO_POISON(p, n) ((void)(p), (void)(n))
#define ORVO_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

#include "core/api.h"
#include "core/atoms.h"
#include "core/context.h"
#include "core/edit_version.h"
#include "core/stream.h"
#include "cos/dict_index.h"
#include "orvopdf/cos.h"
#include "platform/file_io.h"

namespace orvo::cos {

namespace {

// A full record, used by strings, arrays, dictionaries, streams, keywords and markers, and by
// every record when the pool is not in use.
constexpr size_t kCell = sizeof(TCosObj);
// Numbers, booleans, names and references use nothing of the record past
// their 8-byte value, and none ever becomes another type: in a pool they
// take a cell of this size. They are most of the objects of a file.
constexpr size_t kScalarCell = offsetof(TCosObj, realValue) + sizeof(double);
// Checks the claim above at build time: each scalar field ends within the short cell, so a scalar
// record never writes past its cell.
static_assert(offsetof(TCosObj, intValue) + sizeof(int32_t) <= kScalarCell &&
              offsetof(TCosObj, boolValue) + sizeof(uint8_t) <= kScalarCell &&
              offsetof(TCosObj, atom) + sizeof(TULAtom) <= kScalarCell &&
              offsetof(TCosObj, ref) + sizeof(TCosObj::ref) <= kScalarCell);
// A slab starts with the link to the one before and its own size, which
// keeps its cells at the heap's alignment.
constexpr size_t kSlabHeader = 16;
// Slab sizes run 4 KB, 8 KB, 16 KB, 32 KB and 64 KB, then 2 MB for every later slab.
constexpr uint32_t kFirstSlab = 4096;
constexpr uint32_t kLargestSlab = 64 * 1024;
// Past the doubling, slabs are whole huge pages of the system's: from the
// heap, every 4 KB of a large document's objects would cost a page fault.
constexpr uint32_t kBulkSlab = 2u << 20;
// Cells of either size laid end to end after the header stay aligned for TCosObj, and the header
// has room for both the link and the size.
static_assert(kCell % alignof(TCosObj) == 0 && kScalarCell % alignof(TCosObj) == 0 &&
              kSlabHeader % alignof(TCosObj) == 0 && kSlabHeader >= sizeof(void*) + sizeof(size_t));

// Pooling is used only when SystemAllocates reports true for the context; otherwise AllocCell and
// FreeCell go straight to MemAlloc and MemFree.
bool Pooled(const TPDFLib* lib) { return SystemAllocates(lib); }

// The cell size follows from the type alone, so FreeCell can work it out again; this relies on a
// record's type never changing after NewRecord.
size_t CellSize(TCosType type) {
  switch (type) {
    case CosTypeInteger:
    case CosTypeReal:
    case CosTypeBoolean:
    case CosTypeName:
    case CosTypeReference:
      return kScalarCell;
    default:
      return kCell;
  }
}

// Slabs double from a page up to 64 KB, then come in huge pages, so a small
// document holds little and a larger one few slabs, each filled with one
// page fault.
void AddSlab(TPDFLib* lib, ObjectPool& pool) {
  // A slabBytes of zero marks an empty pool; the size of the next slab is kept in the pool rather
  // than taken from the slab list.
  const uint32_t bytes = pool.slabBytes == 0 ? kFirstSlab : pool.slabBytes;
  // Huge-page slabs come from the platform and smaller ones from the context heap;
  // ReleaseObjectPool picks the matching release by the same size test, applied to the size stored
  // in the header.
  auto* slab = static_cast<uint8_t*>(bytes >= kBulkSlab ? platform::BulkMemory(bytes) : MemAlloc(lib, bytes));
  if (slab == nullptr) Raise(lib, err::kNotEnoughMemory);
  *reinterpret_cast<void**>(slab) = pool.slabs;
  *reinterpret_cast<size_t*>(slab + sizeof(void*)) = bytes;
  // Each slab's first word links to the slab before it, which gives the list that
  // ReleaseObjectPool walks; any unused tail of the previous slab is abandoned.
  pool.slabs = slab;
  pool.next = slab + kSlabHeader;
  pool.end = slab + bytes;
  ORVO_POISON(pool.next, pool.end - pool.next);
  // At 64 KB the size jumps to kBulkSlab, and because that is past kLargestSlab, every later slab
  // stays at 2 MB.
  pool.slabBytes = bytes < kLargestSlab ? bytes * 2 : kBulkSlab;
}

// A cell of `size` bytes (one of the two sizes above).
void* AllocCell(TPDFDoc* doc, size_t size) {
  // Reuses a freed cell of the same size first, the most recently freed one, and otherwise bumps
  // pool.next. Without pooling, every record gets a full kCell block whatever its type, and
  // NewRecord matches this by zeroing kCell bytes.
  TPDFLib* lib = LibOf(doc);
  if (!Pooled(lib)) return MemAlloc(lib, kCell);
  ObjectPool& pool = Head(doc)->pool;
  // Each free list is threaded through the first word of its freed cells. The two sizes never
  // share a list, so a short cell is never handed out for a full record.
  void*& freeCells = size == kCell ? pool.freeCells : pool.freeScalarCells;
  void* cell = freeCells;
  if (cell != nullptr) {
    ORVO_UNPOISON(cell, size);
    // The link is read only after unpoisoning, because it lies inside the poisoned cell.
    freeCells = *static_cast<void**>(cell);
    return cell;
  }
  // What is left of a slab too small for the cell stays unused.
  if (static_cast<size_t>(pool.end - pool.next) < size) AddSlab(lib, pool);
  cell = pool.next;
  pool.next += size;
  ORVO_UNPOISON(cell, size);
  return cell;
}

// Pushes the cell onto the free list for its size; the pool's memory goes back to the system only
// in ReleaseObjectPool.
void FreeCell(TCosObj* o) noexcept {
  TPDFLib* lib = LibOf(o);
  if (!Pooled(lib)) {
    MemFree(lib, o);
    return;
  }
  // The pool and the cell size are read before the list link overwrites the record's first word;
  // after that, the record's contents are gone.
  ObjectPool& pool = Head(o->doc)->pool;
  const size_t size = CellSize(o->type);
  void*& freeCells = size == kCell ? pool.freeCells : pool.freeScalarCells;
  *reinterpret_cast<void**>(o) = freeCells;
  freeCells = o;
  ORVO_POISON(o, size);
}

// A new object, owned until it is complete: on the error path it is freed
// with whatever storage it got so far.
CosPtr NewRecord(TPDFDoc* doc, TCosType type) {
  // Only a pooled scalar cell is zeroed short; a heap block is always kCell long and is zeroed
  // whole. A null cell can come only from MemAlloc, since AddSlab raises on its own failure.
  const size_t size = CellSize(type);
  void* cell = AllocCell(doc, size);
  if (cell == nullptr) Raise(LibOf(doc), err::kNotEnoughMemory);
  auto* o = static_cast<TCosObj*>(std::memset(cell, 0, Pooled(LibOf(doc)) ? size : kCell));
  o->doc = doc;
  o->type = type;
  return CosPtr(o);
}

// Registers a new object when asked; a failed registration frees it.
TCosObj* Finish(CosPtr o, bool indirect) {
  if (indirect) Head(o->doc)->ops->addToDoc(o->doc, o.get());
  return o.release();
}

// Frees what the object itself holds, not its items, then the record.
void ReleaseOwn(TCosObj* o) noexcept {
  // Settle runs first, so no free-standing set keeps a pointer to the freed record. Children and a
  // stream's dictionary are left alone here: Free empties containers and detaches the dictionary
  // before it calls this.
  TPDFLib* lib = LibOf(o);
  Settle(o);
  switch (o->type) {
    case CosTypeString:
      MemFree(lib, o->str.bytes);
      break;
    case CosTypeKeyword:
      MemFree(lib, o->keyword);
      break;
    case CosTypeArray:
      MemFree(lib, o->arr.items);
      break;
    case CosTypeDictionary:
      IndexDrop(o);
      MemFree(lib, o->dict.pairs);
      break;
    case CosTypeStream:
      core::StreamCloseQuietly(o->stm.data);
      break;
    default:
      break;
  }
  FreeCell(o);
}

// A block for a new object's own storage; raises 0x00002 when there is none.
void* AllocFor(const CosPtr& o, size_t size) {
  // Taking the CosPtr ties the block to a record under construction, so when this raises, the
  // CosPtr frees the record together with whatever it already holds.
  TPDFLib* lib = LibOf(o.get());
  void* p = MemAlloc(lib, size);
  if (p == nullptr) Raise(lib, err::kNotEnoughMemory);
  return p;
}

}  // namespace

// Refuses an insertion that would break the ownership rules: another
// document, a second parent, a direct stream (which would be written inline,
// not as a reference), markers, or a container placed into itself or one of
// its own descendants.
void CheckInsert(TCosObj* container, TCosObj* o) {
  // A null object is an error. The shared null and indirect objects pass once the document
  // matches, since the shared null never takes a parent and an indirect object goes in as a new
  // reference.
  TPDFLib* lib = LibOf(container);
  if (o == nullptr) Raise(lib, err::kInvalidObject);
  if (o->doc != container->doc) Raise(lib, err::kObjectFromOtherDoc);
  if (IsNullObject(o) || o->indirect) return;
  if (o->parent != nullptr) Raise(lib, err::kObjectHasParent);
  // Markers are all the types from kMarkerClose up.
  if (o->type == CosTypeStream || o->type >= kMarkerClose) Raise(lib, err::kInvalidObject);
  // `o` has no parent, so it is an ancestor of the container exactly when
  // it is the top of the container's parent chain.
  for (TCosObj* c = container; c != nullptr; c = c->indirect ? nullptr : c->parent)
    if (c == o) Raise(lib, err::kInvalidObject);
}

// An indirect object is stored as a new reference record carrying its number and generation, never
// by pointer; a direct object is stored as itself.
TCosObj* StoredForm(TCosObj* o) {
  if (o->indirect) return RefNew(o->doc, o->id.number, o->id.generation);
  return o;
}

// The shared null takes no parent. Settling takes the stored object out of its free-standing set,
// because the container owns it from here on.
void Adopt(TCosObj* container, TCosObj* stored) {
  if (IsNullObject(stored)) return;
  Settle(stored);
  stored->parent = container;
}

namespace {

// Atoms belong to a context, so a name copied between documents of different contexts is interned
// again by its text; an atom the source context does not know raises out-of-bound.
TULAtom MapAtom(TPDFLib* from, TPDFLib* to, TULAtom atom) {
  if (from == to) return atom;
  const core::AtomNode* node = core::AtomNodeOf(from, atom);
  if (node == nullptr) Raise(from, err::kOutOfBound);
  return core::StringToAtom(to, node->text, node->length);
}

}  // namespace

namespace {

// The values whose references a renumbering must reach: containers, and
// references themselves (a copy of one is free-standing).
constexpr TCosType kHeldTypes = CosTypeArray | CosTypeDictionary | CosTypeStream | CosTypeReference;
// The values that name no object: a caller's are only to be freed.
constexpr TCosType kValueTypes = CosTypeInteger | CosTypeReal | CosTypeBoolean | CosTypeName | CosTypeString;

// which is the code kept in an object's freeStanding field: kInContainerSet selects the container
// set, and any other value selects the value set.
FreeStandingSet*& SetOf(TPDFDoc* doc, uint8_t which) {
  DocHead* head = Head(doc);
  return which == kInContainerSet ? head->freeStanding : head->freeStandingValues;
}

FreeStandingSet& FreeStandingOf(TPDFDoc* doc, uint8_t which) {
  FreeStandingSet*& set = SetOf(doc, which);
  // The set is made on first use, with an allocator from the document's context.
  if (set == nullptr) set = NewInContext<FreeStandingSet>(LibOf(doc), ctx::Allocator<TCosObj*>(LibOf(doc)));
  return *set;
}

// Frees each remaining member, then the set itself; a null set means nothing of that kind was ever
// handed out.
void ReleaseSet(TPDFDoc* doc, uint8_t which) noexcept {
  FreeStandingSet*& set = SetOf(doc, which);
  if (set == nullptr) return;
  // Freeing an object takes it out of the set.
  while (!set->empty()) Free(*set->begin());
  DeleteInContext(LibOf(doc), set);
}

}  // namespace

// Records direct objects that nothing owns, so ReleaseFreeStanding can free any that the caller
// neither places nor frees. Registered, placed, shared-null and already recorded objects come back
// unchanged.
TCosObj* HandOut(TCosObj* o) {
  if (o == nullptr || IsNullObject(o) || o->indirect || o->parent != nullptr || o->freeStanding) return o;
  // Containers and references go to one set and plain values to the other; types in neither set,
  // such as keywords and markers, are returned untracked.
  const uint8_t which = (o->type & kHeldTypes) != 0    ? kInContainerSet
                        : (o->type & kValueTypes) != 0 ? kInValueSet
                                                       : 0;
  if (which == 0) return o;
  // If the insert cannot allocate, owner frees o and the error propagates, so no object is left
  // both untracked and unowned.
  CosPtr owner(o);
  FreeStandingOf(o->doc, which).insert(o);
  o->freeStanding = which;
  return owner.release();
}

// Called when an object gains an owner or is freed; a freeStanding of zero means the object was
// never recorded.
void Settle(TCosObj* o) noexcept {
  if (!o->freeStanding) return;
  SetOf(o->doc, o->freeStanding)->erase(o);
  o->freeStanding = 0;
}

// Only the container set is exposed, and null stands for an empty set as well as one never made.
const FreeStandingSet* FreeStanding(TPDFDoc* doc) {
  const FreeStandingSet* set = Head(doc)->freeStanding;
  return set != nullptr && !set->empty() ? set : nullptr;
}

void ReleaseFreeStanding(TPDFDoc* doc) noexcept {
  ReleaseSet(doc, kInContainerSet);
  ReleaseSet(doc, kInValueSet);
}

// The shared null lives inside the document head, not in the pool; Free, Adopt and CheckInsert
// each test for it, so it is never freed or given a parent.
void InitNullObject(TPDFDoc* doc) {
  TCosObj& n = Head(doc)->nullObject;
  std::memset(&n, 0, sizeof n);
  n.doc = doc;
  n.type = CosTypeNull;
}

// Frees every slab whether or not its cells are still in use, so every pooled record must be
// finished with first. Each link is read before its slab is released.
void ReleaseObjectPool(TPDFDoc* doc) noexcept {
  TPDFLib* lib = LibOf(doc);
  ObjectPool& pool = Head(doc)->pool;
  for (void* slab = pool.slabs; slab != nullptr;) {
    void* before = *static_cast<void**>(slab);
    const size_t bytes = *reinterpret_cast<size_t*>(static_cast<uint8_t*>(slab) + sizeof(void*));
    // The whole slab is unpoisoned before it is returned, so its memory can be used again without
    // reports.
    ORVO_UNPOISON(slab, bytes);
    if (bytes >= kBulkSlab)
      platform::ReleaseBulkMemory(slab, bytes);
    else
      MemFree(lib, slab);
    slab = before;
  }
  // Resetting to an empty pool makes a later AllocCell start again from a 4 KB slab.
  pool = ObjectPool{};
}

// Type values are bits, so a mask of several types accepts any of them; types from kMarkerClose up
// are refused whatever the mask.
void RequireType(const TCosObj* o, uint32_t mask) {
  if ((o->type & mask) == 0 || o->type >= kMarkerClose) Raise(LibOf(o), err::kInvalidObject);
}

// Every null value of a document is the one shared record; a new one is never made.
TCosObj* NullNew(TPDFDoc* doc) { return NullOf(doc); }

TCosObj* IntNew(TPDFDoc* doc, bool indirect, int32_t value) {
  CosPtr o = NewRecord(doc, CosTypeInteger);
  o->intValue = value;
  return Finish(std::move(o), indirect);
}

TCosObj* RealNew(TPDFDoc* doc, bool indirect, double value) {
  CosPtr o = NewRecord(doc, CosTypeReal);
  o->realValue = value;
  return Finish(std::move(o), indirect);
}

TCosObj* BoolNew(TPDFDoc* doc, bool indirect, bool value) {
  CosPtr o = NewRecord(doc, CosTypeBoolean);
  o->boolValue = value ? 1 : 0;
  return Finish(std::move(o), indirect);
}

TCosObj* NameNew(TPDFDoc* doc, bool indirect, TULAtom atom) {
  CosPtr o = NewRecord(doc, CosTypeName);
  o->atom = atom;
  return Finish(std::move(o), indirect);
}

// For length 0 the record keeps the null bytes and zero length left by NewRecord's zeroing; a null
// pointer with a nonzero length raises.
TCosObj* StringNew(TPDFDoc* doc, bool indirect, const void* bytes, uint32_t length) {
  TPDFLib* lib = LibOf(doc);
  if (bytes == nullptr && length > 0) Raise(lib, err::kInvalidObject);
  CosPtr o = NewRecord(doc, CosTypeString);
  if (length > 0) {
    o->str.bytes = static_cast<uint8_t*>(AllocFor(o, length));
    std::memcpy(o->str.bytes, bytes, length);
    o->str.length = length;
  }
  return Finish(std::move(o), indirect);
}

// Takes ownership of bytes at once, so adopted frees them if NewRecord raises. A zero-length
// string frees them and stores null, as StringNew would. The result is never registered.
TCosObj* StringAdopt(TPDFDoc* doc, uint8_t* bytes, uint32_t length, bool hex) {
  CtxPtr<uint8_t> adopted = MakeCtxPtr(LibOf(doc), bytes);
  CosPtr o = NewRecord(doc, CosTypeString);
  adopted.release();
  o->str.bytes = length > 0 ? bytes : nullptr;
  if (length == 0) MemFree(LibOf(doc), bytes);
  o->str.length = length;
  o->str.hex = hex ? 1 : 0;
  return o.release();
}

TCosObj* ArrayNew(TPDFDoc* doc, bool indirect, uint32_t capacity) {
  CosPtr o = NewRecord(doc, CosTypeArray);
  // ResizeArray reserves room for capacity items; the count starts at zero.
  ResizeArray(LibOf(doc), o->arr.items, o->arr.capacity, capacity);
  return Finish(std::move(o), indirect);
}

TCosObj* DictNew(TPDFDoc* doc, bool indirect, uint32_t capacity) {
  CosPtr o = NewRecord(doc, CosTypeDictionary);
  ResizeArray(LibOf(doc), o->dict.pairs, o->dict.capacity, capacity);
  return Finish(std::move(o), indirect);
}

// The dictionary stays owned by its CosPtr until StreamFromDict attaches it, so a failure in
// between frees it.
TCosObj* StreamNewEmpty(TPDFDoc* doc, uint32_t capacity) {
  CosPtr dict(DictNew(doc, false, capacity));
  TCosObj* s = StreamFromDict(dict.get());
  dict.release();
  return s;
}

TCosObj* StreamNew(TPDFDoc* doc, bool indirect, uint32_t capacity) {
  return Finish(CosPtr(StreamNewEmpty(doc, capacity)), indirect);
}

// The dictionary must be direct and unparented. It becomes the stream's child, leaves any
// free-standing set and is paired with empty in-memory data; null input gives null.
TCosObj* StreamFromDict(TCosObj* dict) {
  if (dict == nullptr) return nullptr;
  if (dict->type != CosTypeDictionary || dict->indirect || dict->parent != nullptr)
    Raise(LibOf(dict), err::kInvalidObject);
  TPDFDoc* doc = dict->doc;
  CosPtr s = NewRecord(doc, CosTypeStream);
  s->stm.data = core::StreamMemNew(LibOf(doc), 0);
  s->stm.dict = dict;
  Settle(dict);
  dict->parent = s.get();
  return s.release();
}

// Copies length bytes and adds a NUL, so text need not be terminated; keywords are never
// registered.
TCosObj* KeywordNew(TPDFDoc* doc, const char* text, uint32_t length) {
  CosPtr o = NewRecord(doc, CosTypeKeyword);
  o->keyword = static_cast<char*>(AllocFor(o, static_cast<size_t>(length) + 1));
  std::memcpy(o->keyword, text, length);
  o->keyword[length] = '\0';
  return o.release();
}

TCosObj* KeywordNew(TPDFDoc* doc, const char* text) {
  return KeywordNew(doc, text, static_cast<uint32_t>(std::strlen(text)));
}

TCosObj* RefNew(TPDFDoc* doc, uint32_t number, uint16_t generation) {
  CosPtr o = NewRecord(doc, CosTypeReference);
  o->ref.number = number;
  o->ref.generation = generation;
  return o.release();
}

TCosObj* MarkerNew(TPDFDoc* doc, TCosType type, uint32_t subKind) {
  CosPtr o = NewRecord(doc, type);
  o->marker = subKind;
  return o.release();
}

// A direct object has no number, so asking for one raises kDirectObjectFound.
uint32_t GetID(const TCosObj* o) {
  if (!o->indirect) Raise(LibOf(o), err::kDirectObjectFound);
  return o->id.number;
}

uint16_t GetGeneration(const TCosObj* o) {
  if (!o->indirect) Raise(LibOf(o), err::kDirectObjectFound);
  return o->id.generation;
}

// An integer converts to double exactly, since every int32 fits in the mantissa.
double NumberGetValue(const TCosObj* o) {
  RequireType(o, CosTypeInteger | CosTypeReal);
  return o->type == CosTypeInteger ? o->intValue : o->realValue;
}

// The new bytes are copied before the old ones are freed, so a failed allocation leaves the string
// as it was, and bytes may point into the current value. Length 0 stores null.
void StringSetValue(TCosObj* o, const void* bytes, uint32_t length) {
  RequireType(o, CosTypeString);
  TPDFLib* lib = LibOf(o);
  if (bytes == nullptr && length > 0) Raise(lib, err::kInvalidObject);
  uint8_t* copy = nullptr;
  if (length > 0) {
    copy = static_cast<uint8_t*>(MemAlloc(lib, length));
    if (copy == nullptr) Raise(lib, err::kNotEnoughMemory);
    std::memcpy(copy, bytes, length);
  }
  MemFree(lib, o->str.bytes);
  o->str.bytes = copy;
  o->str.length = length;
}

TCosObj* StreamGetAttr(TCosObj* o) {
  RequireType(o, CosTypeStream);
  return o->stm.dict;
}

TULStream* StreamGetValue(TCosObj* o) {
  RequireType(o, CosTypeStream);
  return o->stm.data;
}

bool StreamUpdateFiltered(TCosObj* stream) {
  RequireType(stream, CosTypeStream);
  TPDFLib* lib = LibOf(stream);
  // Filter is looked up first, then F, both raw, so a reference is not resolved.
  TCosObj* f = DictValueByNameRaw(stream, CachedAtom(lib, names::Filter));
  if (f->type == CosTypeNull) f = DictValueByNameRaw(stream, CachedAtom(lib, names::F));
  // A reference is not followed here (the parser may be in the middle of
  // the source); it stands for a chain.
  const uint8_t filtered =
      (f->type == CosTypeName || f->type == CosTypeReference || (f->type == CosTypeArray && f->arr.count > 0))
          ? 1
          : 0;
  // The data read otherwise now: as changed as if written.
  if (filtered != stream->stm.filtered && stream->stm.data != nullptr) core::StreamTouch(stream->stm.data);
  // Filtered means a name, a reference or a non-empty array; an empty array or any other value
  // counts as unfiltered.
  stream->stm.filtered = filtered;
  return filtered != 0;
}

// Only the number is passed to the document; the reference's generation plays no part in the
// lookup.
TCosObj* Resolve(TCosObj* o) {
  if (o->type != CosTypeReference) return o;
  TPDFDoc* doc = o->doc;
  return Head(doc)->ops->getFromDoc(doc, o->ref.number);
}

// Arrays.

uint32_t ArrayCount(TCosObj* a) {
  RequireType(a, CosTypeArray);
  return a->arr.count;
}

// CheckInsert and the growth come before StoredForm, so a refusal or a failed growth leaves no new
// reference record without an owner. An index past the end is clamped: index 7 in a 3-item array
// inserts at 3, and 3 is returned.
uint32_t ArrayInsert(TCosObj* a, TCosObj* o, uint32_t index) {
  RequireType(a, CosTypeArray);
  CheckInsert(a, o);
  TPDFLib* lib = LibOf(a);
  GrowForAppend(lib, a->arr.items, a->arr.count, a->arr.capacity);
  TCosObj* stored = StoredForm(o);
  if (index > a->arr.count) index = a->arr.count;
  std::memmove(a->arr.items + index + 1, a->arr.items + index,
               static_cast<size_t>(a->arr.count - index) * sizeof(TCosObj*));
  a->arr.items[index] = stored;
  ++a->arr.count;
  core::NoteEdit(lib);
  Adopt(a, stored);
  return index;
}

uint32_t ArrayAppend(TCosObj* a, TCosObj* o) {
  RequireType(a, CosTypeArray);
  return ArrayInsert(a, o, a->arr.count);
}

TCosObj* ArrayItemRaw(TCosObj* a, uint32_t index) {
  RequireType(a, CosTypeArray);
  return index < a->arr.count ? a->arr.items[index] : NullOf(a->doc);
}

TCosObj* ArrayItem(TCosObj* a, uint32_t index) { return Resolve(ArrayItemRaw(a, index)); }

// An index past the end is ignored. The item is unlinked before Free, which frees either a
// reference record or a whole direct subtree.
void ArrayRemove(TCosObj* a, uint32_t index) {
  RequireType(a, CosTypeArray);
  if (index >= a->arr.count) return;
  TCosObj* item = a->arr.items[index];
  std::memmove(a->arr.items + index, a->arr.items + index + 1,
               static_cast<size_t>(a->arr.count - index - 1) * sizeof(TCosObj*));
  --a->arr.count;
  core::NoteEdit(LibOf(a));
  Free(item);
}

void ArrayClear(TCosObj* a) {
  RequireType(a, CosTypeArray);
  // Detach first so the items are freed as free-standing objects.
  TCosObj** items = a->arr.items;
  const uint32_t count = a->arr.count;
  a->arr.items = nullptr;
  a->arr.count = a->arr.capacity = 0;
  core::NoteEdit(LibOf(a));
  for (uint32_t i = 0; i < count; ++i) {
    // The shared null has no parent to clear.
    if (!IsNullObject(items[i])) items[i]->parent = nullptr;
    Free(items[i]);
  }
  MemFree(LibOf(a), items);
}

// Moves the items from start onward, in order, to the end of to and reparents them: with 5 items
// in from and start 2, three items move and from keeps 2. Items move as they are, so references
// stay references.
void ArrayMoveTail(TCosObj* from, uint32_t start, TCosObj* to) {
  RequireType(from, CosTypeArray);
  RequireType(to, CosTypeArray);
  if (from == to || from->doc != to->doc) Raise(LibOf(to), err::kInvalidObject);
  if (start >= from->arr.count) return;
  const uint32_t n = from->arr.count - start;
  // Computed in 64 bits, so a total past UINT32_MAX raises instead of wrapping.
  const uint64_t want = uint64_t{to->arr.count} + n;
  if (want > to->arr.capacity) {
    if (want > UINT32_MAX) Raise(LibOf(to), err::kNotEnoughMemory);
    ResizeArray(LibOf(to), to->arr.items, to->arr.capacity, static_cast<uint32_t>(want));
  }
  for (uint32_t i = 0; i < n; ++i) {
    TCosObj* item = from->arr.items[start + i];
    to->arr.items[to->arr.count++] = item;
    if (!IsNullObject(item)) item->parent = to;
  }
  from->arr.count = start;
  core::NoteEdit(LibOf(to));
}

// Whole objects.

namespace {

// Lets the records that keep `o` go of it; `o` is still whole.
void TellHeld(TCosObj* o) noexcept {
  // Only direct objects marked by MarkHeld are reported, and only when the document's ops supply
  // forgetDirect.
  if (!o->held || o->indirect) return;
  const DocOps* ops = Head(o->doc)->ops;
  if (ops != nullptr && ops->forgetDirect != nullptr) ops->forgetDirect(o->doc, o);
}

}  // namespace

void MarkHeld(TCosObj* o) noexcept {
  if (o != nullptr && !o->indirect && !IsNullObject(o)) o->held = 1;
}

void Free(TCosObj* root) noexcept {
  if (root == nullptr || IsNullObject(root)) return;
  // The root is reported before the walk starts, while its tree is still whole.
  TellHeld(root);
  // Depth first without a stack: descend into the last remaining child,
  // and climb back through the parent links once an object is empty. A
  // child is reached once, whole, when the walk descends into it.
  TCosObj* cur = root;
  for (;;) {
    TCosObj* child = nullptr;
    if (cur->type == CosTypeArray) {
      while (child == nullptr && cur->arr.count > 0) {
        TCosObj* c = cur->arr.items[--cur->arr.count];
        if (!IsNullObject(c)) child = c;
      }
    } else if (cur->type == CosTypeDictionary) {
      // The pairs go one by one from here on, which the index would not see.
      IndexDrop(cur);
      while (child == nullptr && cur->dict.count > 0) {
        TCosObj* c = cur->dict.pairs[--cur->dict.count].value;
        if (!IsNullObject(c)) child = c;
      }
    } else if (cur->type == CosTypeStream && cur->stm.dict != nullptr) {
      child = cur->stm.dict;
      cur->stm.dict = nullptr;
    }
    if (child != nullptr) {
      // Setting the parent here makes the climb return to cur whatever the link held before;
      // because the counts were already reduced, cur then resumes with its remaining children.
      child->parent = cur;
      TellHeld(child);
      cur = child;
      continue;
    }
    // The root's own parent is never followed, so freeing a subtree stops at its root and leaves
    // the container above it untouched.
    TCosObj* up = cur == root ? nullptr : cur->parent;
    ReleaseOwn(cur);
    if (up == nullptr) return;
    cur = up;
  }
}

namespace {

// As deep as the serialiser writes.
constexpr uint32_t kMaxCopyDepth = 4096;

// References are copied by number and generation without being followed, and an indirect source
// yields a direct copy. Children are written straight into the presized copy and adopted, without
// CheckInsert. A raise at any depth unwinds through the CosPtr of each unfinished container, which
// frees it with what it holds.
TCosObj* CopyAt(TPDFDoc* doc, TCosObj* o, uint32_t depth) {
  TPDFLib* from = LibOf(o);
  // Depth counts containers from the copy's root; a source nested more than kMaxCopyDepth deep
  // raises instead of exhausting the stack.
  if (depth > kMaxCopyDepth) Raise(from, err::kIllegalCosObject);
  TPDFLib* to = LibOf(doc);
  switch (o->type) {
    case CosTypeNull:
      return NullOf(doc);
    case CosTypeReference:
      return RefNew(doc, o->ref.number, o->ref.generation);
    case CosTypeInteger:
      return IntNew(doc, false, o->intValue);
    case CosTypeReal:
      return RealNew(doc, false, o->realValue);
    case CosTypeBoolean:
      return BoolNew(doc, false, o->boolValue != 0);
    case CosTypeName:
      return NameNew(doc, false, MapAtom(from, to, o->atom));
    case CosTypeString: {
      TCosObj* c = StringNew(doc, false, o->str.bytes, o->str.length);
      c->str.hex = o->str.hex;
      return c;
    }
    case CosTypeKeyword:
      return KeywordNew(doc, o->keyword);
    case CosTypeArray: {
      CosPtr c(ArrayNew(doc, false, o->arr.count));
      c->arr.minWidth = o->arr.minWidth;
      // One edit is noted for the whole array, because the items bypass ArrayAppend.
      core::NoteEdit(to);
      for (uint32_t i = 0; i < o->arr.count; ++i) {
        TCosObj* item = CopyAt(doc, o->arr.items[i], depth + 1);
        c->arr.items[c->arr.count++] = item;
        Adopt(c.get(), item);
      }
      return c.release();
    }
    case CosTypeDictionary:
    case CosTypeStream: {
      // A stream's pairs live in its dictionary, so src and dst pick that dictionary for streams
      // and the object itself for plain dictionaries.
      TCosObj* src = o->type == CosTypeStream ? o->stm.dict : o;
      CosPtr c(o->type == CosTypeStream ? StreamNewEmpty(doc, src->dict.count)
                                        : DictNew(doc, false, src->dict.count));
      TCosObj* dst = c->type == CosTypeStream ? c->stm.dict : c.get();
      for (uint32_t i = 0; i < src->dict.count; ++i) {
        const TULAtom key = MapAtom(from, to, src->dict.pairs[i].key);
        TCosObj* value = CopyAt(doc, src->dict.pairs[i].value, depth + 1);
        dst->dict.pairs[dst->dict.count++] = CosPair{key, value};
        Adopt(dst, value);
      }
      // The pairs were stored without DictAppend, so the lookup index is built here when the
      // dictionary is large enough to need one.
      IndexBuildIfLarge(dst);
      if (o->type == CosTypeStream) {
        core::StreamCopy(o->stm.data, c->stm.data);
        // The copied data is rewound to its start, and the filtered flag is carried over because
        // the dictionary was copied pair by pair.
        core::StreamSetPosition(c->stm.data, 0);
        c->stm.filtered = o->stm.filtered;
      }
      return c.release();
    }
    default:
      // Markers and any other type not listed above raise.
      Raise(from, err::kInvalidObject);
  }
}

}  // namespace

TCosObj* Copy(TPDFDoc* doc, TCosObj* o) { return CopyAt(doc, o, 0); }

}  // namespace orvo::cos

using namespace orvo;
using namespace orvo::cos;

extern "C" {

// A null doc gives null; otherwise the result is the shared null, which needs no tracking.
ORVO_API TCosObj* CosNullNew(TPDFDoc* doc) { return doc == nullptr ? nullptr : NullOf(doc); }
ORVO_API TCosObj* CosIntNew(TPDFDoc* doc, int indirect, int32_t value) {
  // Each constructor's result goes through HandOut, so a direct object that the caller never
  // places or frees is still freed by ReleaseFreeStanding.
  return api::CallOn<TPDFDoc, TCosObj*>(doc, nullptr,
                                        [&] { return HandOut(IntNew(doc, indirect != 0, value)); });
}
ORVO_API TCosObj* CosRealNew(TPDFDoc* doc, int indirect, double value) {
  return api::CallOn<TPDFDoc, TCosObj*>(doc, nullptr,
                                        [&] { return HandOut(RealNew(doc, indirect != 0, value)); });
}
ORVO_API TCosObj* CosBoolNew(TPDFDoc* doc, int indirect, int value) {
  return api::CallOn<TPDFDoc, TCosObj*>(doc, nullptr,
                                        [&] { return HandOut(BoolNew(doc, indirect != 0, value != 0)); });
}
ORVO_API TCosObj* CosNameNew(TPDFDoc* doc, int indirect, TULAtom atom) {
  return api::CallOn<TPDFDoc, TCosObj*>(doc, nullptr,
                                        [&] { return HandOut(NameNew(doc, indirect != 0, atom)); });
}
ORVO_API TCosObj* CosStringNew(TPDFDoc* doc, int indirect, const void* bytes, uint32_t length) {
  return api::CallOn<TPDFDoc, TCosObj*>(
      doc, nullptr, [&] { return HandOut(StringNew(doc, indirect != 0, bytes, length)); });
}
ORVO_API TCosObj* CosArrayNew(TPDFDoc* doc, int indirect, uint32_t capacity) {
  return api::CallOn<TPDFDoc, TCosObj*>(doc, nullptr,
                                        [&] { return HandOut(ArrayNew(doc, indirect != 0, capacity)); });
}
ORVO_API TCosObj* CosDictNew(TPDFDoc* doc, int indirect, uint32_t capacity) {
  return api::CallOn<TPDFDoc, TCosObj*>(doc, nullptr,
                                        [&] { return HandOut(DictNew(doc, indirect != 0, capacity)); });
}
ORVO_API TCosObj* CosStreamNew(TPDFDoc* doc, int indirect, uint32_t capacity) {
  return api::CallOn<TPDFDoc, TCosObj*>(doc, nullptr,
                                        [&] { return HandOut(StreamNew(doc, indirect != 0, capacity)); });
}

// A null object reads as type 0 and as direct.
ORVO_API TCosType CosGetType(TCosObj* o) { return o == nullptr ? 0 : o->type; }
ORVO_API int CosIsIndirect(TCosObj* o) { return o == nullptr ? 0 : o->indirect; }
ORVO_API uint32_t CosGetID(TCosObj* o) {
  return api::CallOn<TCosObj, uint32_t>(o, 0, [&] { return GetID(o); });
}
ORVO_API uint16_t CosGetGeneration(TCosObj* o) {
  return api::CallOn<TCosObj, uint16_t>(o, 0, [&] { return GetGeneration(o); });
}
ORVO_API int32_t CosIntGetValue(TCosObj* o) {
  return api::CallOn<TCosObj, int32_t>(o, 0, [&] {
    RequireType(o, CosTypeInteger);
    return o->intValue;
  });
}
ORVO_API void CosIntSetValue(TCosObj* o, int32_t value) {
  api::CallOnVoid(o, [&] {
    RequireType(o, CosTypeInteger);
    o->intValue = value;
  });
}
ORVO_API double CosRealGetValue(TCosObj* o) {
  return api::CallOn<TCosObj, double>(o, 0.0, [&] {
    RequireType(o, CosTypeReal);
    return o->realValue;
  });
}
ORVO_API void CosRealSetValue(TCosObj* o, double value) {
  api::CallOnVoid(o, [&] {
    RequireType(o, CosTypeReal);
    o->realValue = value;
  });
}
ORVO_API double CosNumberGetValue(TCosObj* o) {
  return api::CallOn<TCosObj, double>(o, 0.0, [&] { return NumberGetValue(o); });
}
ORVO_API int CosBoolGetValue(TCosObj* o) {
  return api::CallOn<TCosObj, int>(o, 0, [&] {
    RequireType(o, CosTypeBoolean);
    return static_cast<int>(o->boolValue);
  });
}
ORVO_API void CosBoolSetValue(TCosObj* o, int value) {
  api::CallOnVoid(o, [&] {
    RequireType(o, CosTypeBoolean);
    o->boolValue = value != 0 ? 1 : 0;
  });
}
ORVO_API TULAtom CosNameGetValue(TCosObj* o) {
  return api::CallOn<TCosObj, TULAtom>(o, 0, [&] {
    RequireType(o, CosTypeName);
    return o->atom;
  });
}
ORVO_API void CosNameSetValue(TCosObj* o, TULAtom atom) {
  api::CallOnVoid(o, [&] {
    RequireType(o, CosTypeName);
    o->atom = atom;
  });
}
// length is optional; an empty string returns null bytes with length 0.
ORVO_API const void* CosStringGetValue(TCosObj* o, uint32_t* length) {
  return api::CallOn<TCosObj, const void*>(o, nullptr, [&]() -> const void* {
    RequireType(o, CosTypeString);
    if (length != nullptr) *length = o->str.length;
    return o->str.bytes;
  });
}
ORVO_API void CosStringSetValue(TCosObj* o, const void* bytes, uint32_t length) {
  api::CallOnVoid(o, [&] { StringSetValue(o, bytes, length); });
}
ORVO_API TCosObj* CosStreamGetAttr(TCosObj* o) {
  return api::CallOn<TCosObj, TCosObj*>(o, nullptr, [&] { return StreamGetAttr(o); });
}
ORVO_API TULStream* CosStreamGetValue(TCosObj* o) {
  return api::CallOn<TCosObj, TULStream*>(o, nullptr, [&] { return StreamGetValue(o); });
}

ORVO_API uint32_t CosArrayCount(TCosObj* a) {
  return api::CallOn<TCosObj, uint32_t>(a, 0, [&] { return ArrayCount(a); });
}
ORVO_API uint32_t CosArrayAppend(TCosObj* a, TCosObj* o) {
  return api::CallOn<TCosObj, uint32_t>(a, 0, [&] { return ArrayAppend(a, o); });
}
ORVO_API uint32_t CosArrayInsert(TCosObj* a, TCosObj* o, uint32_t index) {
  return api::CallOn<TCosObj, uint32_t>(a, 0, [&] { return ArrayInsert(a, o, index); });
}
ORVO_API TCosObj* CosArrayItem(TCosObj* a, uint32_t index) {
  return api::CallOn<TCosObj, TCosObj*>(a, nullptr, [&] { return ArrayItem(a, index); });
}
ORVO_API void CosArrayRemove(TCosObj* a, uint32_t index) {
  api::CallOnVoid(a, [&] { ArrayRemove(a, index); });
}
ORVO_API void CosArrayClear(TCosObj* a) {
  api::CallOnVoid(a, [&] { ArrayClear(a); });
}

ORVO_API uint32_t CosDictCount(TCosObj* d) {
  return api::CallOn<TCosObj, uint32_t>(d, 0, [&] { return DictCount(d); });
}
ORVO_API void CosDictAppend(TCosObj* d, TULAtom key, TCosObj* o) {
  api::CallOnVoid(d, [&] { DictAppend(d, key, o); });
}
ORVO_API void CosDictRemoveKey(TCosObj* d, TULAtom key) {
  api::CallOnVoid(d, [&] { DictRemoveKey(d, key); });
}
ORVO_API TCosObj* CosDictValueByName(TCosObj* d, TULAtom key) {
  return api::CallOn<TCosObj, TCosObj*>(d, nullptr, [&] { return DictValueByName(d, key); });
}
ORVO_API void CosDictGetPair(TCosObj* d, uint32_t index, TULAtom* key, TCosObj** value) {
  api::CallOnVoid(d, [&] { DictGetPair(d, index, key, value); });
}
ORVO_API void CosDictClear(TCosObj* d) {
  api::CallOnVoid(d, [&] { DictClear(d); });
}

// Registered objects belong to the object table and placed ones to their
// container: freeing either here would leave a dangling pointer, so only
// free-standing direct objects are freed.
ORVO_API void CosFree(TCosObj* o) {
  if (o == nullptr || o->indirect || o->parent != nullptr) return;
  Free(o);
}
ORVO_API TCosObj* CosCopy(TPDFDoc* doc, TCosObj* o) {
  if (o == nullptr) return nullptr;
  // A null source gives null before doc is checked; the copy is tracked like a newly made object.
  return api::CallOn<TPDFDoc, TCosObj*>(doc, nullptr, [&] { return HandOut(Copy(doc, o)); });
}

}  // extern "C"

// The COS object record and the internal COS functions. The exported Cos*
// functions of orvopdf/cos.h wrap these.
//
// The COS layer sits below the document: it sees a document only through
// DocHead, the first member of every document record, which carries the
// context, the shared null object and the object-table operations the
// document folder installs.
#pragma once

#include <cstdint>
#include <functional>
#include <unordered_set>

#include "core/api.h"
#include "core/memory.h"
#include "orvopdf/cos.h"

namespace orvo::cos {

// Marker types the parser returns and nobody keeps.
constexpr TCosType kMarkerClose = 2048;
constexpr TCosType kMarkerEnd = 4096;

struct CosPair {
  TULAtom key;
  TCosObj* value;
};

// The index of a dictionary of many keys (dict_index.h).
struct DictIndex;

}  // namespace orvo::cos

struct TCosObj {
  TPDFDoc* doc;
  TCosType type;
  uint8_t indirect;
  // Set on a direct object that a record of the document keeps a pointer
  // to (cos::MarkHeld): freeing it tells the document first. Never
  // cleared; a copy does not take it.
  uint8_t held;
  // Which of its document's sets of free-standing objects holds the
  // object (orvo::cos::HandOut): 0 none, kInContainerSet, kInValueSet.
  uint8_t freeStanding;
  // Which of its document's lists (pages, images) an entry was ever made
  // in for the object (document/list_index.h); never cleared, so an object
  // without a mark is in none of them. A copy does not take it.
  uint8_t listed;
  union {
    TCosObj* parent;  // direct objects
    struct {
      uint32_t number;
      uint16_t generation;
    } id;  // indirect objects
  };
  union {
    struct {
      uint32_t number;
      uint16_t generation;
    } ref;
    int32_t intValue;
    double realValue;
    uint8_t boolValue;
    TULAtom atom;
    struct {
      uint8_t hex;
      uint8_t* bytes;
      uint32_t length;
    } str;
    struct {
      uint32_t count;
      uint32_t capacity;
      uint32_t minWidth;
      TCosObj** items;
    } arr;
    struct {
      uint32_t count;
      uint32_t capacity;
      orvo::cos::CosPair* pairs;
      // Null until the dictionary has many keys; the pairs stay the record.
      orvo::cos::DictIndex* index;
    } dict;
    struct {
      TCosObj* dict;
      TULStream* data;
      uint8_t filtered;
    } stm;
    char* keyword;
    uint32_t marker;  // sub-kind of a closing marker
  };
};

namespace orvo::cos {

// findEndStream's answer for a stream that is not the document's source.
constexpr int64_t kNotTheSource = -2;

// What the COS layer needs from the object table.
struct DocOps {
  TCosObj* (*getFromDoc)(TPDFDoc* doc, uint32_t number);
  void (*addToDoc)(TPDFDoc* doc, TCosObj* object);
  // True while the table holds only entry 0 (a file still being loaded).
  bool (*tableIsEmpty)(TPDFDoc* doc);
  // The first "endstream" at or after `from` in `s` that lies before the
  // next object the table knows of, or -1; kNotTheSource when `s` is not
  // the document's source.
  int64_t (*findEndStream)(TPDFDoc* doc, TULStream* s, uint32_t from);
  // True when the table has an object under `number` (loaded or not).
  bool (*holdsObject)(TPDFDoc* doc, uint32_t number);
  // Called by Free on each direct object marked held, while it is still
  // whole, before anything of it is freed, so that the records keeping it
  // let go. Never raises and never allocates.
  void (*forgetDirect)(TPDFDoc* doc, const TCosObj* object) noexcept;
};

// Object records of a document whose context leaves memory to the system
// allocator: carved from slabs and recycled through a free list, which
// costs far less than one heap block per number, name and reference. With
// client callbacks every record is a block of its own, so the client sees
// (and may refuse) each one. All zero is an empty pool.
struct ObjectPool {
  // Free cells, singly linked through each one's first word: whole records,
  // and the shorter cells of numbers, names and references.
  void* freeCells;
  void* freeScalarCells;
  uint8_t* next;  // unused cells of the newest slab
  uint8_t* end;
  void* slabs;  // every slab, newest first, linked through its first word
  uint32_t slabBytes;
};

// The direct containers and references that public calls handed to their
// callers with no parent, and that no container, table or free has taken
// since: a renumbering rewrites the references inside them as it does
// those of the table's objects.
using FreeStandingSet =
    std::unordered_set<TCosObj*, std::hash<TCosObj*>, std::equal_to<TCosObj*>, ctx::Allocator<TCosObj*>>;

// TCosObj::freeStanding: the set of containers and references, which a
// renumbering walks, or that of the values that can name no object
// (numbers, booleans, names, strings), kept only to be freed at the close.
constexpr uint8_t kInContainerSet = 1;
constexpr uint8_t kInValueSet = 2;

struct DocHead {
  TPDFLib* lib;
  TCosObj nullObject;
  const DocOps* ops;
  ObjectPool pool;
  // Made with the first free-standing object of each kind; null until then.
  FreeStandingSet* freeStanding;
  FreeStandingSet* freeStandingValues;
  // Set while a writer puts the document into a file: a reference to no
  // object of the table is then written as null, which readers take it
  // for anyway, where a number without an object in the file's table is
  // reported by them as damage.
  bool writingFile;
  // Keys compared by the searches of dictionaries, name trees and resource
  // names: the measure of their work that tests bound, since a search that
  // walks everything shows there long before in a profile.
  uint64_t keyProbes;
};

// Every document record starts with a DocHead.
inline DocHead* Head(TPDFDoc* doc) { return reinterpret_cast<DocHead*>(doc); }
// Adds `n` keys compared to the document's count.
inline void CountProbes(TPDFDoc* doc, uint64_t n) { Head(doc)->keyProbes += n; }
inline TPDFLib* LibOf(TPDFDoc* doc) { return Head(doc)->lib; }
inline TPDFLib* LibOf(const TCosObj* o) { return LibOf(o->doc); }
inline TCosObj* NullOf(TPDFDoc* doc) { return &Head(doc)->nullObject; }
inline bool IsNullObject(const TCosObj* o) { return o == NullOf(o->doc); }
// Sets up the head's null object; called by the document constructors.
void InitNullObject(TPDFDoc* doc);
// Gives the object pool's slabs back; the last thing a document's close
// does, once every object of it is freed.
void ReleaseObjectPool(TPDFDoc* doc) noexcept;

// What a public call hands its caller goes through here: a direct
// object without a parent joins one of the document's sets of
// free-standing objects (a container or reference the free-standing set,
// any other value the set the close frees) until it is placed in a
// container, registered or freed; the null object and anything placed or
// registered are returned as they are. On failure (0x00002) the object
// is freed.
TCosObj* HandOut(TCosObj* o);
// Takes `o` out of the free-standing set, when it is there. Never raises.
void Settle(TCosObj* o) noexcept;
// The free-standing set of containers and references, or null when it is
// empty.
const FreeStandingSet* FreeStanding(TPDFDoc* doc);
// Frees every object still in either set, and the sets: at the close, once
// no other record of the document can name them.
void ReleaseFreeStanding(TPDFDoc* doc) noexcept;

// Raises 0x10002 unless the object has one of the types in `mask`.
void RequireType(const TCosObj* o, uint32_t mask);

TCosObj* NullNew(TPDFDoc* doc);
TCosObj* IntNew(TPDFDoc* doc, bool indirect, int32_t value);
TCosObj* RealNew(TPDFDoc* doc, bool indirect, double value);
TCosObj* BoolNew(TPDFDoc* doc, bool indirect, bool value);
TCosObj* NameNew(TPDFDoc* doc, bool indirect, TULAtom atom);
TCosObj* StringNew(TPDFDoc* doc, bool indirect, const void* bytes, uint32_t length);
TCosObj* ArrayNew(TPDFDoc* doc, bool indirect, uint32_t capacity);
TCosObj* DictNew(TPDFDoc* doc, bool indirect, uint32_t capacity);
TCosObj* StreamNew(TPDFDoc* doc, bool indirect, uint32_t capacity);
TCosObj* KeywordNew(TPDFDoc* doc, const char* text);
TCosObj* KeywordNew(TPDFDoc* doc, const char* text, uint32_t length);
TCosObj* StreamNewEmpty(TPDFDoc* doc, uint32_t capacity);
// The dictionary becomes the stream's; on failure it stays the caller's.
TCosObj* StreamFromDict(TCosObj* dict);
TCosObj* RefNew(TPDFDoc* doc, uint32_t number, uint16_t generation);
// A marker the parser hands back; freed with CosFree like any object.
TCosObj* MarkerNew(TPDFDoc* doc, TCosType type, uint32_t subKind);
// A string that takes ownership of bytes allocated from the context.
TCosObj* StringAdopt(TPDFDoc* doc, uint8_t* bytes, uint32_t length, bool hex);

uint32_t GetID(const TCosObj* o);
uint16_t GetGeneration(const TCosObj* o);
double NumberGetValue(const TCosObj* o);
void StringSetValue(TCosObj* o, const void* bytes, uint32_t length);
TCosObj* StreamGetAttr(TCosObj* o);
TULStream* StreamGetValue(TCosObj* o);
bool StreamUpdateFiltered(TCosObj* stream);

// The checks every insert makes before it stores `o` in `container`
// (null, another document, a direct object that has a parent, a direct
// stream, a container placed inside itself); for callers that must know
// before they change anything that the insert will take `o`.
void CheckInsert(TCosObj* container, TCosObj* o);
// What a container stores for `o`: a new reference for an indirect object,
// the object itself otherwise.
TCosObj* StoredForm(TCosObj* o);
// Makes the container the parent of what it stores (not the null object).
void Adopt(TCosObj* container, TCosObj* stored);

uint32_t ArrayCount(TCosObj* a);
uint32_t ArrayAppend(TCosObj* a, TCosObj* o);
uint32_t ArrayInsert(TCosObj* a, TCosObj* o, uint32_t index);
TCosObj* ArrayItem(TCosObj* a, uint32_t index);
TCosObj* ArrayItemRaw(TCosObj* a, uint32_t index);
void ArrayRemove(TCosObj* a, uint32_t index);
void ArrayClear(TCosObj* a);
// Moves the items of `from` from `start` on to the end of `to`, in order
// (`to` is not inside any of them). Allocates only when `to` lacks the
// room; raises 0x00002 then, with both arrays unchanged.
void ArrayMoveTail(TCosObj* from, uint32_t start, TCosObj* to);

// The dictionary of a dictionary or stream (0x10002 for other types).
TCosObj* DictOf(TCosObj* d);
uint32_t DictCount(TCosObj* d);
void DictAppend(TCosObj* d, TULAtom key, TCosObj* o);
// Appends a pair whose key the caller knows the dictionary lacks, without
// searching for it (the parser keeps its own index of the keys it has seen).
void DictAppendFresh(TCosObj* d, TULAtom key, TCosObj* o);
void DictRemoveKey(TCosObj* d, TULAtom key);
TCosObj* DictValueByName(TCosObj* d, TULAtom key);
TCosObj* DictValueByNameRaw(TCosObj* d, TULAtom key);
void DictGetPair(TCosObj* d, uint32_t index, TULAtom* key, TCosObj** value);
void DictClear(TCosObj* d);
// The first position, in the pairs' order, whose stored value is a
// reference to object `number` of `generation`, or -1. May raise 0x00002
// (the index of a large dictionary is made on the way).
int64_t DictFindReference(TCosObj* d, uint32_t number, uint16_t generation);

// Resolves a stored reference through the object table; other objects are
// returned as they are.
TCosObj* Resolve(TCosObj* o);

// Frees the object and all it owns, without recursion. Ignores null
// objects and null pointers. Never raises. The document is told of each
// held object (MarkHeld) inside it before that object is freed.
void Free(TCosObj* o) noexcept;
// Marks a direct object that a record keeps a pointer to, so that the
// record is told (DocOps::forgetDirect) whenever its container or CosFree
// frees it. Indirect objects and the null object are left as they are:
// the object table tells the records of those.
void MarkHeld(TCosObj* o) noexcept;
TCosObj* Copy(TPDFDoc* doc, TCosObj* o);

// Owner of a direct object on error paths.
struct CosDeleter {
  void operator()(TCosObj* o) const noexcept { Free(o); }
};
using CosPtr = std::unique_ptr<TCosObj, CosDeleter>;

}  // namespace orvo::cos

template <>
struct orvo::api::Handle<TPDFDoc> {
  static TPDFLib* Lib(TPDFDoc* d) { return orvo::cos::LibOf(d); }
};
template <>
struct orvo::api::Handle<TCosObj> {
  static TPDFLib* Lib(TCosObj* o) { return orvo::cos::LibOf(o); }
};

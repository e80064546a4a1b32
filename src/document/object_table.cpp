#include "document/object_table.h"

#include "core/api.h"
#include "core/context.h"
#include "document/table_index.h"

namespace orvo::doc {

namespace {

bool TableIsEmpty(TPDFDoc* doc) { return doc->entryCount <= 1; }

bool HoldsObject(TPDFDoc* doc, uint32_t number) {
  const TXRefEntry* e = number != 0 ? FindEntry(doc, number) : nullptr;
  return e != nullptr && e->kind != kEntryFree;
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

namespace {

// `forMember`: the object is read as the object stream of a member.
TCosObj* Get(TPDFDoc* doc, uint32_t number, bool forMember) {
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
    Get(doc, e->offset, true);  // unpacks the whole object stream
    const TXRefEntry* member = FindEntry(doc, number);
    return member != nullptr && member->loaded ? member->object : NullOf(doc);
  }
  return LoadFromSource(doc, number, forMember);
}

}  // namespace

TCosObj* GetFromDoc(TPDFDoc* doc, uint32_t number) { return Get(doc, number, false); }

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

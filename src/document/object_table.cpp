#include "document/object_table.h"

#include <cstring>

#include "core/api.h"
#include "core/stream.h"

namespace orvo::doc {

namespace {

void SetUnused(TXRefEntry& e, TCosObj* null, uint16_t generation) {
  e.offset = kNoOffset;
  e.generation = generation;
  e.kind = kEntryFree;
  e.loaded = 0;
  e.loading = 0;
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

void CheckOpened(TPDFDoc* doc) {
  if (doc->loadFinished && !doc->opened) Raise(LibOf(doc), err::kCryptedFile);
}

// Frees an entry's object and makes the entry free.
void Release(TPDFDoc* doc, uint32_t number, uint16_t generation) {
  TXRefEntry& e = doc->entries[number];
  TCosObj* o = e.loaded ? e.object : nullptr;
  SetUnused(e, NullOf(doc), generation);
  cos::Free(o);
}

}  // namespace

const cos::DocOps kDocOps = {GetFromDoc, AddToDoc, TableIsEmpty};

void InitTable(TPDFDoc* doc) {
  ResizeArray(LibOf(doc), doc->entries, doc->entryCapacity, 1);
  SetUnused(doc->entries[0], NullOf(doc), 0);
  doc->entryCount = 1;
}

void FreeTable(TPDFDoc* doc) noexcept {
  for (uint32_t i = 1; i < doc->entryCount; ++i) {
    TXRefEntry& e = doc->entries[i];
    if (e.loaded) cos::Free(e.object);
    e.object = NullOf(doc);
    e.loaded = 0;
  }
  MemFree(LibOf(doc), doc->entries);
  doc->entries = nullptr;
  doc->entryCount = doc->entryCapacity = 0;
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
  TXRefEntry& e = doc->entries[number];
  if (e.loaded) return e.object;
  return NullOf(doc);
}

void AddToDoc(TPDFDoc* doc, TCosObj* object) {
  TPDFLib* lib = LibOf(doc);
  CheckOpened(doc);
  if (object == nullptr || object->doc != doc) Raise(lib, err::kObjectFromOtherDoc);
  if (cos::IsNullObject(object) || object->indirect || object->parent != nullptr)
    Raise(lib, err::kInvalidObject);
  if (doc->entryCount == doc->entryCapacity) {
    const uint32_t old = doc->entryCapacity;
    GrowForAppend(lib, doc->entries, doc->entryCount, doc->entryCapacity);
    for (uint32_t i = old; i < doc->entryCapacity; ++i)
      SetUnused(doc->entries[i], NullOf(doc), kPurgedGeneration);
  }
  const uint32_t number = doc->entryCount;
  TXRefEntry& e = doc->entries[number];
  SetUnused(e, NullOf(doc), 0);
  e.kind = kEntryInUse;
  e.loaded = 1;
  e.object = object;
  ++doc->entryCount;
  Register(object, number, 0);
}

void CutTrailingFree(TPDFDoc* doc) {
  while (doc->entryCount > 1 && doc->entries[doc->entryCount - 1].kind == kEntryFree) --doc->entryCount;
}

void DeleteFromDoc(TPDFDoc* doc, uint32_t number) {
  if (number == 0 || number >= doc->entryCount) return;
  Release(doc, number, doc->entries[number].generation);
  if (number == doc->entryCount - 1) CutTrailingFree(doc);
}

void PurgeFromDoc(TPDFDoc* doc, uint32_t number) {
  if (number == 0 || number >= doc->entryCount) return;
  Release(doc, number, kPurgedGeneration);
  if (number == doc->entryCount - 1) CutTrailingFree(doc);
}

}  // namespace orvo::doc

using namespace orvo;

extern "C" {

ORVO_API TCosObj* CosGetFromDoc(TPDFDoc* d, uint32_t number) {
  if (d == nullptr) return nullptr;
  return api::Call<TCosObj*>(doc::LibOf(d), nullptr, [&] { return doc::GetFromDoc(d, number); });
}
ORVO_API void CosAddToDoc(TPDFDoc* d, TCosObj* object) {
  if (d == nullptr) return;
  api::CallVoid(doc::LibOf(d), [&] { doc::AddToDoc(d, object); });
}
ORVO_API void CosDeleteFromDoc(TPDFDoc* d, uint32_t number) {
  if (d == nullptr) return;
  api::CallVoid(doc::LibOf(d), [&] { doc::DeleteFromDoc(d, number); });
}
ORVO_API void CosPurgeFromDoc(TPDFDoc* d, uint32_t number) {
  if (d == nullptr) return;
  api::CallVoid(doc::LibOf(d), [&] { doc::PurgeFromDoc(d, number); });
}

}  // extern "C"

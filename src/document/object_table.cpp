#include "document/object_table.h"

#include <algorithm>
#include <cstring>

#include "core/api.h"
#include "core/atoms.h"
#include "core/stream.h"
#include "cos/parser.h"
#include "cos/stream_decode.h"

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

// The record's own pointers must not outlive an object that is freed.
void ForgetHeld(TPDFDoc* doc, TCosObj* o) {
  if (o == nullptr) return;
  for (TCosObj** held : {&doc->root, &doc->info, &doc->signAppearance})
    if (*held == o) *held = NullOf(doc);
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

// Reads an in-use entry from the source stream: "number generation obj"
// and the object after it.
TCosObj* LoadFromSource(TPDFDoc* doc, uint32_t number) {
  TPDFLib* lib = LibOf(doc);
  const uint32_t offset = doc->entries[number].offset;
  if (doc->source == nullptr || offset == kNoOffset) return NullOf(doc);
  CheckOpened(doc);
  core::StreamSetPosition(doc->source, offset);
  cos::CosParser parser{doc, doc->source, 1};
  cos::CosToken t;
  cos::ParserNextToken(&parser, &t);
  // A header that is not there means the cross-reference data are wrong;
  // saying so beats handing out a silent null that a save would keep.
  if (!IsIntegerToken(t) || t.integer != number) Raise(lib, err::kCorruptedFile);
  cos::ParserNextToken(&parser, &t);
  if (!IsIntegerToken(t)) Raise(lib, err::kCorruptedFile);
  const auto generation = static_cast<uint16_t>(t.integer);
  cos::ParserNextToken(&parser, &t);
  if (!t.IsKeyword("obj")) Raise(lib, err::kCorruptedFile);
  cos::CosPtr object(cos::ParseObject(&parser));
  if (object->type >= cos::kMarkerClose) Raise(lib, err::kCorruptedFile);
  // "N 0 obj endobj": an empty object, read as null.
  if (object->type == CosTypeKeyword) object.reset(NullOf(doc));
  if (doc->encrypted && doc->decryptLoaded != nullptr)
    doc->decryptLoaded(doc, object.get(), static_cast<uint64_t>(generation) << 32 | number);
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
      } catch (...) {
        // Back to unread, so the error can be seen again.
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
  TPDFLib* lib = LibOf(doc);
  {
    const TXRefEntry& e = doc->entries[number];
    if (e.loaded) return e.object;
    if (e.kind == kEntryFree) return NullOf(doc);
    // Reached again while it is being read: a cycle in the file.
    if (e.loading) Raise(lib, err::kCorruptedFile);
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

void UnpackObjectStream(TPDFDoc* doc, TCosObj* stream, uint32_t streamNumber) {
  TPDFLib* lib = LibOf(doc);
  if (stream == nullptr || stream->type != CosTypeStream) Raise(lib, err::kInvalidObject);
  TCosObj* n = cos::DictValueByName(stream, CachedAtom(lib, names::N));
  TCosObj* first = cos::DictValueByName(stream, CachedAtom(lib, names::First));
  if (n->type != CosTypeInteger || first->type != CosTypeInteger || n->intValue <= 0 || first->intValue <= 0)
    Raise(lib, err::kInvalidObjStmDict);
  core::StreamPtr decoded;
  if (stream->stm.filtered) {
    decoded.reset(cos::StreamDecode(lib, stream));
  } else {
    // A view, so that reading moves nothing of the stream object.
    TULStream* data = stream->stm.data;
    decoded.reset(core::StreamMemReadOnlyNew(lib, data->buffer, data->size));
  }
  const uint32_t size = decoded->size;
  const auto count = static_cast<uint32_t>(n->intValue);
  const auto start = static_cast<uint32_t>(first->intValue);
  // Each pair takes at least four bytes before First ("1 0 "), so N is
  // bounded by the data before the table is allocated.
  if (start > size || count > (static_cast<uint64_t>(start) + 1) / 4) Raise(lib, err::kInvalidObjStmDict);

  struct Member {
    uint32_t number;
    uint32_t offset;
  };
  auto members = ctx::MakeVector<Member>(lib, count);
  cos::CosParser parser{doc, decoded.get(), 1};
  cos::CosToken t;
  for (Member& m : members) {
    cos::ParserNextToken(&parser, &t);
    if (!IsIntegerToken(t) || t.integer < 0 || t.integer > UINT32_MAX) Raise(lib, err::kInvalidObjStm);
    m.number = static_cast<uint32_t>(t.integer);
    cos::ParserNextToken(&parser, &t);
    if (!IsIntegerToken(t) || t.integer < 0 || start + static_cast<uint64_t>(t.integer) >= size)
      Raise(lib, err::kInvalidObjStm);
    m.offset = start + static_cast<uint32_t>(t.integer);
  }
  for (const Member& m : members) {
    // Only entries that expect their object here and do not hold one yet:
    // never entry 0, never an object callers may already have.
    if (m.number == 0 || m.number >= doc->entryCount) continue;
    const TXRefEntry& e = doc->entries[m.number];
    if (e.kind != kEntryCompressed || e.offset != streamNumber || e.loaded) continue;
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

namespace {

constexpr uint32_t kWalked = CosTypeReference | CosTypeDictionary | CosTypeArray | CosTypeStream;

// Walks an object graph with an explicit worklist: deep or long chains of
// references cost heap, not stack. `visitRef` is called at every reference
// met and returns the object to walk next, or null.
template <class F>
void Walk(ctx::Vector<TCosObj*>& work, TCosObj* start, F&& visitRef) {
  work.clear();
  work.push_back(start);
  while (!work.empty()) {
    TCosObj* o = work.back();
    work.pop_back();
    switch (o->type) {
      case CosTypeReference:
        if (TCosObj* next = visitRef(o)) work.push_back(next);
        break;
      case CosTypeArray:
        for (uint32_t i = o->arr.count; i > 0; --i)
          if (o->arr.items[i - 1]->type & kWalked) work.push_back(o->arr.items[i - 1]);
        break;
      case CosTypeStream:
        o = o->stm.dict;
        [[fallthrough]];
      case CosTypeDictionary:
        for (uint32_t i = o->dict.count; i > 0; --i)
          if (o->dict.pairs[i - 1].value->type & kWalked) work.push_back(o->dict.pairs[i - 1].value);
        break;
      default:
        break;
    }
  }
}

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
void ForEachInherited(TPDFDoc* doc, F&& f) {
  if (doc->pages == nullptr) return;
  for (uint32_t i = 0; i < doc->pages->count; ++i) {
    auto* entry = static_cast<TPDFPageEntry*>(doc->pages->items[i]);
    if (entry != nullptr && entry->inherited->type != CosTypeNull) f(entry->inherited);
  }
}

}  // namespace

void RemoveUnusedObjects(TPDFDoc* doc) {
  TPDFLib* lib = LibOf(doc);
  const uint32_t marked = doc->entryCount;
  auto marks = ctx::MakeVector<uint8_t>(lib, marked);
  auto work = ctx::MakeVector<TCosObj*>(lib);
  auto mark = [&](uint32_t number) {
    if (number == 0 || number >= marked || marks[number]) return false;
    marks[number] = 1;
    return true;
  };
  auto follow = [&](TCosObj* ref) -> TCosObj* {
    const uint32_t number = ref->ref.number;
    ref->ref.generation = 0;
    if (!mark(number)) return nullptr;
    TCosObj* target = GetFromDoc(doc, number);
    return IsWalkedContainer(target) ? target : nullptr;
  };
  auto stay = [&](TCosObj* ref) -> TCosObj* {
    ref->ref.generation = 0;
    return nullptr;
  };
  ForEachRoot(doc, [&](TCosObj* root) {
    mark(root->id.number);
    Walk(work, root, follow);
  });
  ForEachInherited(doc, [&](TCosObj* inherited) { Walk(work, inherited, stay); });
  for (uint32_t i = 1; i < doc->entryCount; ++i) {
    TXRefEntry& e = doc->entries[i];
    if (i < marked && marks[i]) continue;
    TCosObj* o = e.loaded ? e.object : nullptr;
    e.object = NullOf(doc);
    e.kind = kEntryFree;
    e.loaded = 0;
    ForgetHeld(doc, o);
    cos::Free(o);
  }
  for (uint32_t i = 1; i < doc->entryCount; ++i) {
    TXRefEntry& e = doc->entries[i];
    e.generation = 0;
    if (!cos::IsNullObject(e.object)) e.object->id.generation = 0;
  }
}

void AssignNewNumbers(TPDFDoc* doc) {
  uint32_t next = 1;
  for (uint32_t i = 1; i < doc->entryCount; ++i) {
    TXRefEntry& e = doc->entries[i];
    e.newNumber = e.kind == kEntryFree ? kFreeNewNumber : next++;
  }
}

void RenumberObjects(TPDFDoc* doc) {
  TPDFLib* lib = LibOf(doc);
  auto work = ctx::MakeVector<TCosObj*>(lib);
  for (uint32_t i = 1; i < doc->entryCount; ++i) doc->entries[i].saveMark = 0;
  auto renumber = [&](TCosObj* ref, bool following) -> TCosObj* {
    const uint32_t number = ref->ref.number;
    if (number == 0) return nullptr;
    if (number >= doc->entryCount) {
      // Beyond the table (its object was deleted last and the table cut):
      // as for any freed object, a number no object will ever carry, not
      // one a later object would take.
      ref->ref.number = kFreeNewNumber;
      ref->ref.generation = 0;
      return nullptr;
    }
    TCosObj* next = nullptr;
    TXRefEntry& e = doc->entries[number];
    if (following && !e.saveMark) {
      e.saveMark = 1;
      TCosObj* target = GetFromDoc(doc, number);
      if (IsWalkedContainer(target)) next = target;
    }
    ref->ref.number = doc->entries[number].newNumber;
    ref->ref.generation = 0;
    return next;
  };
  ForEachRoot(doc, [&](TCosObj* root) {
    if (root->id.number < doc->entryCount) {
      TXRefEntry& e = doc->entries[root->id.number];
      // Reached from an earlier root, it has been walked: its references
      // carry new numbers already, and a second pass would renumber them
      // again.
      if (e.saveMark) return;
      e.saveMark = 1;
    }
    Walk(work, root, [&](TCosObj* ref) { return renumber(ref, true); });
  });
  ForEachInherited(doc, [&](TCosObj* inherited) {
    Walk(work, inherited, [&](TCosObj* ref) { return renumber(ref, false); });
  });
  doc->entries[0].newNumber = 0;
  std::sort(doc->entries + 1, doc->entries + doc->entryCount,
            [](const TXRefEntry& a, const TXRefEntry& b) { return a.newNumber < b.newNumber; });
  for (uint32_t i = 1; i < doc->entryCount; ++i) {
    TXRefEntry& e = doc->entries[i];
    if (e.kind == kEntryFree || cos::IsNullObject(e.object)) continue;
    e.object->id.number = i;
    e.object->id.generation = 0;
    e.generation = 0;
  }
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

#include "interactive/threads.h"

#include "core/api.h"
#include "core/edit_version.h"
#include "document/list_index.h"
#include "document/object_table.h"
#include "document/pages.h"
#include "interactive/link_objects.h"
#include "orvopdf/thread.h"

namespace orvo::interactive {

namespace {

// The keys of the thread information, in the order of TPDFInfoKey.
constexpr const names::StdName* kInfoKeys[] = {
    &names::Creator, &names::Author,  &names::CreationDate, &names::Producer,
    &names::Title,   &names::Subject, &names::Keywords,     &names::ModDate,
};
constexpr int32_t kInfoKeyCount = static_cast<int32_t>(std::size(kInfoKeys));

TCosObj* ThreadsArray(TPDFDoc* doc) {
  TCosObj* root = doc::GetRoot(doc);
  return cos::DictValueByName(root, Key(root, names::Threads));
}

// The thread or bead the caller names: only an indirect dictionary can be
// linked to by reference, so anything else is refused before a change.
void RequireIndirectDict(TCosObj* o) {
  if (!IsIndirectDict(o)) Raise(cos::LibOf(o), err::kInvalidObject);
}

TCosObj* IndirectDictOrNull(TCosObj* dict, const names::StdName& key) {
  TCosObj* value = cos::DictValueByName(dict, Key(dict, key));
  return IsIndirectDict(value) ? value : cos::NullOf(dict->doc);
}

// Deleting a thread: the walk over its ring first marks the beads, then
// every page one of them names has those beads taken off its B array in
// one pass, and only then are the beads deleted. Marking instead of
// deleting on the way keeps the whole deletion linear in the beads and
// their pages' B arrays, and a ring that fails to read leaves nothing
// half deleted.
//
// The walk never takes what the document holds by pointer (the thread
// itself, deleted last, the catalog, Info and the pages of the page list),
// however a loaded ring is linked, and it takes only beads of this thread:
// a bead whose T is the thread, or, where T is absent, one of Type Bead.
// A link to any other dictionary (another thread's bead, a form field, a
// page outside the page list) ends the walk. The marks are kept for the
// objects met only, so that a deletion costs what the thread holds.
class ThreadDeletion {
 public:
  ThreadDeletion(TPDFDoc* doc, TCosObj* thread)
      : doc_(doc),
        marks_(doc, doc::MarkHolding::kSparse),
        limit_(doc->entryCount),
        beads_(ctx::MakeVector<uint32_t>(doc::LibOf(doc))),
        lists_(ctx::MakeVector<TCosObj*>(doc::LibOf(doc))),
        thread_(thread),
        type_(Key(thread, names::Type)),
        t_(Key(thread, names::T)),
        n_(Key(thread, names::N)),
        p_(Key(thread, names::P)),
        b_(Key(thread, names::B)) {
    bead_ = core::StringToAtom(doc::LibOf(doc), "Bead");
    Mark(thread, kHeld);
    Mark(doc->root, kHeld);
    Mark(doc->info, kHeld);
  }

  // Marks the beads from `first` on along N until the ring comes back to
  // a marked bead or leaves the beads; each bead is met once.
  void Walk(TCosObj* first) {
    for (TCosObj* bead = first; IsBead(bead);) {
      Mark(bead, kBead);
      beads_.push_back(bead->id.number);
      TCosObj* page = cos::DictValueByName(bead, p_);
      if (IsIndirectDict(page) && !Has(page, kQueued)) {
        Mark(page, kQueued);
        TCosObj* list = cos::DictValueByName(page, b_);
        if (list->type == CosTypeArray) lists_.push_back(list);
      }
      TCosObj* next = cos::DictValueByNameRaw(bead, n_);
      if (next->type != CosTypeReference) break;
      bead = doc::GetFromDoc(doc_, next->ref.number);
    }
  }

  // Takes the marked beads off their pages' B arrays (the arrays stay:
  // none is a bead) and out of the table. Nothing here allocates or fails.
  void Finish() noexcept {
    for (TCosObj* list : lists_) {
      uint32_t kept = 0;
      for (uint32_t i = 0; i < list->arr.count; ++i) {
        TCosObj* item = list->arr.items[i];
        const bool drop = item->type == CosTypeReference && item->ref.number < limit_ &&
                          (marks_.Get(item->ref.number) & kBead) != 0;
        if (drop)
          cos::Free(item);
        else
          list->arr.items[kept++] = item;
      }
      list->arr.count = kept;
      core::NoteEdit(cos::LibOf(list));
    }
    for (uint32_t number : beads_) doc::DeleteFromDoc(doc_, number);
  }

 private:
  static constexpr uint8_t kHeld = 1, kBead = 2, kQueued = 4;

  bool Has(TCosObj* o, uint8_t mark) const {
    return o->id.number < limit_ && (marks_.Get(o->id.number) & mark) != 0;
  }
  void Mark(TCosObj* o, uint8_t mark) {
    if (o != nullptr && o->indirect && o->id.number < limit_) marks_[o->id.number] |= mark;
  }
  bool IsBead(TCosObj* o) const {
    if (!IsIndirectDict(o) || Has(o, kHeld | kBead) || doc::FindPageEntry(doc_, o) >= 0) return false;
    TCosObj* thread = cos::DictValueByName(o, t_);
    if (thread->type != CosTypeNull) return thread == thread_;
    TCosObj* type = cos::DictValueByName(o, type_);
    return type->type == CosTypeName && type->atom == bead_;
  }

  TPDFDoc* doc_;
  doc::EntryMarks<uint8_t> marks_;
  uint32_t limit_;  // the numbers the table held when the walk began
  ctx::Vector<uint32_t> beads_;
  ctx::Vector<TCosObj*> lists_;  // the B arrays of the beads' pages
  TCosObj* thread_;
  TULAtom type_, t_, n_, p_, b_;
  TULAtom bead_ = 0;
};

}  // namespace

int32_t ThreadCount(TPDFDoc* doc) {
  TCosObj* threads = ThreadsArray(doc);
  return threads->type == CosTypeArray ? static_cast<int32_t>(threads->arr.count) : 0;
}

TCosObj* GetThread(TPDFDoc* doc, uint32_t index) {
  TCosObj* threads = ThreadsArray(doc);
  if (threads->type != CosTypeArray) return doc::NullOf(doc);
  TCosObj* thread = cos::ArrayItem(threads, index);
  return IsIndirectDict(thread) ? thread : doc::NullOf(doc);
}

TCosObj* NewThread(TPDFDoc* doc) {
  TCosObj* root = doc::GetRoot(doc);
  TCosObj* thread = cos::DictNew(doc, true, 3);
  cos::PutName(thread, names::Type, names::Thread);
  cos::Put(thread, names::I, cos::DictNew(doc, false, 5));
  TCosObj* threads = ThreadsArray(doc);
  if (threads->type != CosTypeArray) {
    threads = cos::ArrayNew(doc, false, 1);
    cos::Put(root, names::Threads, threads);
  }
  cos::ArrayAppend(threads, thread);
  return thread;
}

void DeleteThread(TCosObj* thread) {
  RequireIndirectDict(thread);
  TPDFDoc* doc = thread->doc;
  const uint32_t threadNumber = thread->id.number;
  ThreadDeletion deletion(doc, thread);
  deletion.Walk(cos::DictValueByName(thread, Key(thread, names::F)));
  deletion.Finish();
  doc::DeleteFromDoc(doc, threadNumber);
}

TCosObj* FirstBead(TCosObj* thread) { return IndirectDictOrNull(thread, names::F); }

const char* GetThreadInfo(TCosObj* thread, int32_t key, int* length) {
  if (length != nullptr) *length = 0;
  if (thread->type != CosTypeDictionary || key < 0 || key >= kInfoKeyCount) return nullptr;
  TCosObj* info = cos::DictValueByName(thread, Key(thread, names::I));
  if (info->type != CosTypeDictionary) return nullptr;
  TCosObj* value = cos::DictValueByName(info, Key(info, *kInfoKeys[key]));
  if (value->type != CosTypeString) return nullptr;
  if (length != nullptr) *length = static_cast<int>(value->str.length);
  return reinterpret_cast<const char*>(value->str.bytes);
}

void SetThreadInfo(TCosObj* thread, int32_t key, const void* bytes, int length) {
  TPDFDoc* doc = thread->doc;
  TCosObj* info = cos::DictValueByName(thread, Key(thread, names::I));
  if (info->type != CosTypeDictionary) {
    info = cos::DictNew(doc, false, 5);
    cos::Put(thread, names::I, info);
  }
  if (key < 0 || key >= kInfoKeyCount) return;
  cos::Put(info, *kInfoKeys[key], StringOf(doc, bytes, length));
}

TCosObj* AppendBead(TCosObj* thread, uint32_t pageIndex, const TPDFRect* rect) {
  RequireIndirectDict(thread);
  TPDFDoc* doc = thread->doc;
  TPDFLib* lib = doc::LibOf(doc);
  if (rect == nullptr) Raise(lib, err::kInvalidRectangle);
  TPDFPageEntry* entry = doc::PageEntry(doc, pageIndex);
  TCosObj* page = entry->page;
  TCosObj* bead = cos::DictNew(doc, true, 5);
  cos::Put(bead, names::P, page);
  cos::Put(bead, names::T, thread);
  cos::Put(bead, names::R, cos::RectArray(doc, *rect));
  TCosObj* list = cos::DictValueByName(page, Key(page, names::B));
  if (list->type != CosTypeArray) {
    list = cos::ArrayNew(doc, false, 5);
    cos::Put(page, names::B, list);
  }
  cos::ArrayAppend(list, bead);

  TCosObj* first = IndirectDictOrNull(thread, names::F);
  TCosObj* last = cos::IsNullObject(first) ? first : IndirectDictOrNull(first, names::V);
  if (!cos::IsNullObject(last)) {
    cos::Put(last, names::N, bead);
    cos::Put(bead, names::V, last);
    cos::Put(first, names::V, bead);
    cos::Put(bead, names::N, first);
  } else {
    cos::Put(thread, names::F, bead);
    cos::Put(bead, names::N, bead);
    cos::Put(bead, names::V, bead);
  }
  return bead;
}

TCosObj* BeadNext(TCosObj* bead) {
  TCosObj* next = cos::DictValueByName(bead, Key(bead, names::N));
  RequireIndirectDict(next);
  return next;
}

TCosObj* BeadPrev(TCosObj* bead) {
  TCosObj* prev = cos::DictValueByName(bead, Key(bead, names::V));
  RequireIndirectDict(prev);
  return prev;
}

TPDFRect BeadRect(TCosObj* bead) {
  TCosObj* r = cos::DictValueByName(bead, Key(bead, names::R));
  if (r->type != CosTypeArray || r->arr.count != 4) Raise(cos::LibOf(bead), err::kCannotFindBeadRect);
  double v[4];
  for (uint32_t i = 0; i < 4; ++i) {
    TCosObj* item = cos::ArrayItem(r, i);
    if ((item->type & (CosTypeInteger | CosTypeReal)) == 0) Raise(cos::LibOf(bead), err::kCannotFindBeadRect);
    v[i] = cos::NumberGetValue(item);
  }
  return TPDFRect{v[0], v[1], v[2], v[3]};
}

void SetBeadRect(TCosObj* bead, const TPDFRect* rect) {
  if (rect == nullptr) Raise(cos::LibOf(bead), err::kInvalidRectangle);
  cos::DictOf(bead);
  cos::Put(bead, names::R, cos::RectArray(bead->doc, *rect));
}

int32_t BeadPage(TCosObj* bead) {
  TPDFDoc* doc = bead->doc;
  doc::PageList(doc);
  TCosObj* page = cos::DictValueByName(bead, Key(bead, names::P));
  RequireIndirectDict(page);
  return static_cast<int32_t>(doc::FindPageEntry(doc, page));
}

TCosObj* BeadThread(TCosObj* bead) {
  TPDFDoc* doc = bead->doc;
  const TULAtom t = Key(bead, names::T), v = Key(bead, names::V);
  // A ring read from a file may loop back to a bead other than this one
  // and never return here; it has at most one bead per object of the
  // table, so a walk longer than that is going round such a loop.
  const uint64_t limit = doc::EntriesHeld(doc);
  TCosObj* current = bead;
  for (uint64_t steps = 0;; ++steps) {
    TCosObj* thread = cos::DictValueByName(current, t);
    if (IsIndirectDict(thread)) return thread;
    current = cos::DictValueByName(current, v);
    RequireIndirectDict(current);
    if (current == bead || steps >= limit) Raise(doc::LibOf(doc), err::kCannotFindThreadForBead);
  }
}

}  // namespace orvo::interactive

using namespace orvo;

extern "C" {

ORVO_API int PDFDocGetThreadCount(TPDFDoc* d) {
  return api::CallOn<TPDFDoc, int>(d, 0, [&] { return interactive::ThreadCount(d); });
}
ORVO_API TCosObj* PDFDocGetThread(TPDFDoc* d, uint32_t index) {
  return api::CallOn<TPDFDoc, TCosObj*>(d, nullptr, [&] { return interactive::GetThread(d, index); });
}
ORVO_API TCosObj* PDFThreadNew(TPDFDoc* d) {
  return api::CallOn<TPDFDoc, TCosObj*>(d, nullptr, [&] { return interactive::NewThread(d); });
}
ORVO_API void PDFThreadDelete(TCosObj* thread) {
  api::CallOnVoid(thread, [&] { interactive::DeleteThread(thread); });
}
ORVO_API TCosObj* PDFThreadGetFirstBead(TCosObj* thread) {
  return api::CallOn<TCosObj, TCosObj*>(thread, nullptr, [&] { return interactive::FirstBead(thread); });
}
ORVO_API const char* PDFThreadGetInfo(TCosObj* thread, int32_t key, int* length) {
  if (length != nullptr) *length = 0;
  return api::CallOn<TCosObj, const char*>(thread, nullptr,
                                           [&] { return interactive::GetThreadInfo(thread, key, length); });
}
ORVO_API void PDFThreadSetInfo(TCosObj* thread, int32_t key, const void* bytes, int length) {
  api::CallOnVoid(thread, [&] { interactive::SetThreadInfo(thread, key, bytes, length); });
}
ORVO_API TCosObj* PDFThreadAppendBead(TCosObj* thread, uint32_t page, TPDFRect* rect) {
  return api::CallOn<TCosObj, TCosObj*>(thread, nullptr,
                                        [&] { return interactive::AppendBead(thread, page, rect); });
}
ORVO_API TCosObj* PDFBeadGetNext(TCosObj* bead) {
  return api::CallOn<TCosObj, TCosObj*>(bead, nullptr, [&] { return interactive::BeadNext(bead); });
}
ORVO_API TCosObj* PDFBeadGetPrev(TCosObj* bead) {
  return api::CallOn<TCosObj, TCosObj*>(bead, nullptr, [&] { return interactive::BeadPrev(bead); });
}
ORVO_API void PDFBeadGetRect(TCosObj* bead, TPDFRect* rect) {
  api::CallOnVoid(bead, [&] {
    const TPDFRect r = interactive::BeadRect(bead);
    if (rect != nullptr) *rect = r;
  });
}
ORVO_API void PDFBeadSetRect(TCosObj* bead, TPDFRect* rect) {
  api::CallOnVoid(bead, [&] { interactive::SetBeadRect(bead, rect); });
}
ORVO_API int PDFBeadGetPage(TCosObj* bead) {
  return api::CallOn<TCosObj, int>(bead, -1, [&] { return interactive::BeadPage(bead); });
}
ORVO_API TCosObj* PDFBeadGetThread(TCosObj* bead) {
  return api::CallOn<TCosObj, TCosObj*>(bead, nullptr, [&] { return interactive::BeadThread(bead); });
}

}  // extern "C"

#include "document/page_tree.h"

#include <algorithm>
#include <iterator>
#include <unordered_map>
#include <unordered_set>

#include "core/api.h"
#include "core/atoms.h"
#include "core/list.h"
#include "core/memory.h"
#include "cos/cos_build.h"
#include "document/list_index.h"
#include "document/table_entries.h"

namespace orvo::doc {

namespace {

// The inheritable attributes, in the order the inherited set keeps them.
enum Inheritable { kResources, kMediaBox, kCropBox, kRotate, kInheritableCount };
constexpr const names::StdName* kInheritableKeys[kInheritableCount] = {&names::Resources, &names::MediaBox,
                                                                       &names::CropBox, &names::Rotate};

bool IsNumber(const TCosObj* o) { return o->type == CosTypeInteger || o->type == CosTypeReal; }

// A node's own value of an inheritable attribute when it has the form
// inheritance accepts, else null.
TCosObj* InheritableValue(TPDFDoc* doc, TCosObj* node, int which) {
  TCosObj* v = cos::DictValueByName(node, cos::KeyAtom(doc, *kInheritableKeys[which]));
  switch (which) {
    case kResources:
      return v->type == CosTypeDictionary ? v : nullptr;
    case kMediaBox:
    case kCropBox:
      return v->type == CosTypeArray && v->arr.count == 4 ? v : nullptr;
    default:
      return IsNumber(v) ? v : nullptr;
  }
}

void FreeEntry(TPDFPageEntry* entry) noexcept {
  if (entry == nullptr) return;
  cos::Free(entry->inherited);
  MemFree(LibOf(entry->doc), entry);
}

void FreePageList(TPDFList* list) noexcept {
  if (list == nullptr) return;
  for (uint32_t i = 0; i < list->count; ++i) FreeEntry(static_cast<TPDFPageEntry*>(list->items[i]));
  core::ListFree(list);
}

struct PageListOwner {
  TPDFList* list;
  ~PageListOwner() { FreePageList(list); }
};

// A page entry whose inherited set holds copies of the attributes the
// ancestors give and the page itself lacks.
void AppendPageEntry(TPDFDoc* doc, TPDFList* pages, TCosObj* page, TCosObj* const* attrs) {
  cos::CosPtr inherited;
  for (int k = 0; k < kInheritableCount; ++k) {
    if (attrs[k] == nullptr) continue;
    const TULAtom key = cos::KeyAtom(doc, *kInheritableKeys[k]);
    if (cos::DictValueByName(page, key)->type != CosTypeNull) continue;
    if (!inherited) inherited.reset(cos::DictNew(doc, false, kInheritableCount));
    cos::Put(inherited.get(), key, cos::Copy(doc, attrs[k]));
  }
  auto* entry = AllocRecord<TPDFPageEntry>(LibOf(doc));
  MarkListedPage(page);
  entry->page = page;
  entry->inherited = inherited ? inherited.release() : NullOf(doc);
  entry->doc = doc;
  try {
    core::ListAppend(pages, entry);
  } catch (...) {
    FreeEntry(entry);
    throw;
  }
}

}  // namespace

TCosObj* PageTreeRoot(TPDFDoc* doc, TPDFErrorCode error) {
  if (doc->root->type != CosTypeDictionary) Raise(LibOf(doc), error);
  TCosObj* tree = cos::DictValueByName(doc->root, cos::KeyAtom(doc, names::Pages));
  if (tree->type != CosTypeDictionary) Raise(LibOf(doc), error);
  return tree;
}

namespace {

// The one walk of a page tree, behind the page list, the lookup of a
// single page and the tidying before a save: `onPage(page, attrs)` is
// called for each page in order with the inheritable attributes it gets,
// and ends the walk by returning true; `onNode(node, pages)` is called for
// each Pages node once all below it was walked, with the number of places
// in Kids below it that hold a page (each a page to readers). A Pages node
// below `maxDepth` others raises 0x20005, and so does one met a second
// time (Kids that lead back to an ancestor, or a node that two parents
// share), after setting `*repeated` when it is given.
template <class OnPage, class OnNode>
void VisitPageTree(TPDFDoc* doc, TCosObj* node, TCosObj* inherited, uint32_t maxDepth, OnPage&& onPage,
                   OnNode&& onNode, bool* repeated = nullptr) {
  TPDFLib* lib = LibOf(doc);
  struct Frame {
    TCosObj* node;
    TCosObj* kids;
    uint32_t next;
    uint64_t pages;
    TCosObj* attrs[kInheritableCount];  // borrowed from the tree or `inherited`
  };
  auto frames = ctx::MakeVector<Frame>(lib);
  // Pages nodes already entered, by object number.
  EntryMarks<uint8_t> entered(doc);

  auto enter = [&](TCosObj* n, TCosObj* const* given) {
    if (n->indirect) {
      const uint32_t number = n->id.number;
      if (entered.Get(number)) {
        if (repeated != nullptr) *repeated = true;
        Raise(lib, err::kCannotLoadPages);
      }
      entered[number] = 1;
    }
    Frame f{};
    f.node = n;
    for (int k = 0; k < kInheritableCount; ++k) {
      TCosObj* own = InheritableValue(doc, n, k);
      f.attrs[k] = own != nullptr ? own : given[k];
    }
    f.kids = cos::DictValueByName(n, cos::KeyAtom(doc, names::Kids));
    if (f.kids->type != CosTypeArray) Raise(lib, err::kCannotLoadPages);
    frames.push_back(f);
  };

  TCosObj* given[kInheritableCount] = {};
  if (inherited != nullptr && inherited->type == CosTypeDictionary)
    for (int k = 0; k < kInheritableCount; ++k) given[k] = InheritableValue(doc, inherited, k);
  enter(node, given);

  const TULAtom typeKey = cos::KeyAtom(doc, names::Type);
  const TULAtom pageName = cos::KeyAtom(doc, names::Page);
  const TULAtom pagesName = cos::KeyAtom(doc, names::Pages);
  while (!frames.empty()) {
    Frame& top = frames.back();
    if (top.next >= top.kids->arr.count) {
      const Frame done = top;
      frames.pop_back();
      if (!frames.empty()) frames.back().pages += done.pages;
      onNode(done.node, done.pages);
      continue;
    }
    TCosObj* kid = cos::ArrayItem(top.kids, top.next++);
    if (kid->type != CosTypeDictionary || !kid->indirect) Raise(lib, err::kCannotLoadPages);
    TCosObj* type = cos::DictValueByName(kid, typeKey);
    if (type->type != CosTypeName) Raise(lib, err::kCannotLoadPages);
    TCosObj* attrs[kInheritableCount];
    std::copy(std::begin(top.attrs), std::end(top.attrs), attrs);
    if (type->atom == pageName) {
      ++top.pages;
      if (onPage(kid, attrs)) return;
    } else if (type->atom == pagesName) {
      if (frames.size() >= maxDepth) Raise(lib, err::kCannotLoadPages);
      enter(kid, attrs);  // may move the frames: `top` is not used after
    } else {
      Raise(lib, err::kCannotLoadPages);
    }
  }
}

template <class OnPage>
void VisitPageTree(TPDFDoc* doc, TCosObj* node, TCosObj* inherited, uint32_t maxDepth, OnPage&& onPage) {
  VisitPageTree(doc, node, inherited, maxDepth, onPage, [](TCosObj*, uint64_t) {});
}

}  // namespace

void WalkPageTree(TPDFDoc* doc, TCosObj* node, TPDFList* pages, TCosObj* inherited) {
  VisitPageTree(doc, node, inherited, UINT32_MAX, [&](TCosObj* page, TCosObj* const* attrs) {
    AppendPageEntry(doc, pages, page, attrs);
    return false;
  });
}

TCosObj* PageInTree(TPDFDoc* doc, uint32_t index, uint32_t maxDepth) {
  TCosObj* tree = cos::DictValueByName(GetRoot(doc), cos::KeyAtom(doc, names::Pages));
  if (tree->type != CosTypeDictionary) Raise(LibOf(doc), err::kCannotLoadPages);
  TCosObj* found = nullptr;
  uint32_t passed = 0;
  VisitPageTree(doc, tree, nullptr, maxDepth, [&](TCosObj* page, TCosObj* const*) {
    if (passed++ != index) return false;
    found = page;
    return true;
  });
  if (found == nullptr) Raise(LibOf(doc), err::kOutOfBound);
  return found;
}

void LoadPages(TPDFDoc* doc) {
  TPDFLib* lib = LibOf(doc);
  if (doc->loadFinished && !doc->opened) Raise(lib, err::kCryptedFile);
  TCosObj* tree = PageTreeRoot(doc, err::kCannotLoadPages);
  TCosObj* count = cos::DictValueByName(tree, cos::KeyAtom(doc, names::Count));
  if (count->type != CosTypeInteger) Raise(lib, err::kCannotLoadPages);
  // Count is only a hint: every page is an object of the table, so more
  // room than the table has entries is never needed up front.
  const uint32_t hint = static_cast<uint32_t>(std::clamp<int64_t>(count->intValue, 0, EntriesHeld(doc)));
  PageListOwner fresh{core::ListNew(lib, hint)};
  cos::CosPtr inherited(cos::DictNew(doc, false, kInheritableCount));
  WalkPageTree(doc, tree, fresh.list, inherited.get());
  FreePageList(doc->pages);
  doc->pages = fresh.list;
  fresh.list = nullptr;
}

void FlattenPageAttributes(TPDFPageEntry* entry) {
  TPDFDoc* doc = entry->doc;
  ++doc->listItemsVisited;
  if (entry->inherited->type != CosTypeDictionary) return;
  TCosObj* inherited = entry->inherited;
  for (uint32_t k = 0; k < inherited->dict.count; ++k) {
    const cos::CosPair& pair = inherited->dict.pairs[k];
    cos::Put(entry->page, pair.key, cos::Copy(doc, pair.value));
  }
  cos::Free(inherited);
  entry->inherited = NullOf(doc);
}

void FlattenInheritedAttributes(TPDFDoc* doc) {
  TPDFList* list = PageList(doc);
  for (uint32_t i = 0; i < list->count; ++i)
    FlattenPageAttributes(static_cast<TPDFPageEntry*>(list->items[i]));
}

namespace {

// Bounds the climb up Parent chains that a hostile file may make endless.
constexpr uint32_t kMaxClimb = 256;

// A stored value as memory holds it: a direct value itself, the loaded
// object a reference names, or null (a reference to nothing loaded). The
// forgetter below reads nothing else, so that it never reads the file.
TCosObj* InMemory(TPDFDoc* doc, TCosObj* value) {
  if (value->type != CosTypeReference) return value->type == CosTypeNull ? nullptr : value;
  const uint32_t n = value->ref.number;
  const TXRefEntry* e = n != 0 ? FindEntry(doc, n) : nullptr;
  return e != nullptr && e->loaded && e->kind != kEntryFree && !cos::IsNullObject(e->object) ? e->object
                                                                                             : nullptr;
}

TCosObj* InMemoryValue(TPDFDoc* doc, const TCosObj* dict, const names::StdName& key) {
  if (dict == nullptr || dict->type != CosTypeDictionary) return nullptr;
  return InMemory(doc, cos::DictValueByNameRaw(const_cast<TCosObj*>(dict), CachedAtom(LibOf(doc), key)));
}

bool IsTyped(TPDFDoc* doc, const TCosObj* dict, const names::StdName& type) {
  const TCosObj* t = InMemoryValue(doc, dict, names::Type);
  return t != nullptr && t->type == CosTypeName && t->atom == CachedAtom(LibOf(doc), type);
}

bool Below(TPDFDoc* doc, TCosObj* page, const TCosObj* node) {
  TCosObj* at = page;
  for (uint32_t i = 0; i < kMaxClimb && at != nullptr; ++i) {
    at = InMemoryValue(doc, at, names::Parent);
    if (at == node) return true;
  }
  return false;
}

void ForgetChecked(TPDFDoc* doc, const TCosObj* page) noexcept;

}  // namespace

void ForgetPage(TPDFDoc* doc, const TCosObj* object) noexcept {
  if (object->type != CosTypeDictionary || !object->indirect) return;
  ForgetChecked(doc, object);
  const bool node = IsTyped(doc, object, names::Pages);
  uint32_t dropped = 0;
  // Only a dictionary a page entry was made for can be a page of the list
  // (list_index.h), so that most deletions leave the list unread.
  TPDFList* list = doc->pages;
  if (list != nullptr && (node || (object->listed & kListedPage) != 0)) {
    uint32_t kept = 0;
    doc->listItemsVisited += list->count;
    for (uint32_t i = 0; i < list->count; ++i) {
      auto* entry = static_cast<TPDFPageEntry*>(list->items[i]);
      if (entry != nullptr && (entry->page == object || (node && Below(doc, entry->page, object)))) {
        FreeEntry(entry);
        ++dropped;
      } else {
        list->items[kept++] = entry;
      }
    }
    list->count = kept;
  }
  doc->pagesDropped += dropped;
  // The tree loses the node too, and its ancestors count the pages it held.
  if (!node && !IsTyped(doc, object, names::Page) && dropped == 0) return;
  int64_t held = 1;
  if (node) {
    const TCosObj* count = InMemoryValue(doc, object, names::Count);
    held =
        count != nullptr && count->type == CosTypeInteger && count->intValue > 0 ? count->intValue : dropped;
  }
  TCosObj* parent = InMemoryValue(doc, object, names::Parent);
  TCosObj* kids = InMemoryValue(doc, parent, names::Kids);
  if (kids == nullptr || kids->type != CosTypeArray) return;
  uint32_t kept = 0, removed = 0;
  for (uint32_t i = 0; i < kids->arr.count; ++i) {
    TCosObj* item = kids->arr.items[i];
    if (item->type == CosTypeReference && item->ref.number == object->id.number) {
      cos::Free(item);
      ++removed;
    } else {
      kids->arr.items[kept++] = item;
    }
  }
  kids->arr.count = kept;
  const int64_t gone = held * removed;
  TCosObj* at = parent;
  for (uint32_t i = 0; i < kMaxClimb && at != nullptr && gone > 0; ++i) {
    TCosObj* count = InMemoryValue(doc, at, names::Count);
    if (count != nullptr && count->type == CosTypeInteger)
      count->intValue = static_cast<int32_t>(std::max<int64_t>(0, count->intValue - gone));
    at = InMemoryValue(doc, at, names::Parent);
  }
}

bool NamesNoObject(TPDFDoc* doc, const TCosObj* value) {
  if (value->type == CosTypeNull) return true;
  if (value->type != CosTypeReference) return false;
  const uint32_t n = value->ref.number;
  const TXRefEntry* e = n != 0 ? FindEntry(doc, n) : nullptr;
  return e == nullptr || e->kind == kEntryFree || (e->loaded && cos::IsNullObject(e->object));
}

namespace {

// Drops the items of `array` that `drop` picks, without allocating.
template <class Drop>
void DropItems(TCosObj* array, Drop&& drop) noexcept {
  uint32_t kept = 0;
  for (uint32_t i = 0; i < array->arr.count; ++i) {
    TCosObj* item = array->arr.items[i];
    if (drop(item))
      cos::Free(item);
    else
      array->arr.items[kept++] = item;
  }
  array->arr.count = kept;
}

void DropMissingContentsOf(TPDFDoc* doc, TCosObj* page) {
  const TULAtom key = cos::KeyAtom(doc, names::Contents);
  TCosObj* raw = cos::DictValueByNameRaw(page, key);
  if (cos::IsNullObject(raw)) return;  // no Contents
  if (NamesNoObject(doc, raw)) {
    cos::DictRemoveKey(page, key);
    return;
  }
  TCosObj* contents = cos::Resolve(raw);
  if (contents->type == CosTypeNull) {
    cos::DictRemoveKey(page, key);
  } else if (contents->type == CosTypeArray) {
    DropItems(contents, [&](const TCosObj* item) { return NamesNoObject(doc, item); });
  }
}

}  // namespace

// The Contents array a page had when it last dropped what the notes
// named: while no note came since and the page has the same array, it
// names none of them (what is added to it later names no number deleted
// before).
struct CheckedContents {
  uint64_t notes;
  const TCosObj* contents;
};

struct DeletedContents {
  explicit DeletedContents(TPDFLib* lib)
      : numbers(16, std::hash<uint32_t>(), std::equal_to<uint32_t>(), ctx::Allocator<uint32_t>(lib)),
        checked(0, std::hash<const TCosObj*>(), std::equal_to<const TCosObj*>(),
                ctx::Allocator<std::pair<const TCosObj* const, CheckedContents>>(lib)) {}
  std::unordered_set<uint32_t, std::hash<uint32_t>, std::equal_to<uint32_t>, ctx::Allocator<uint32_t>>
      numbers;
  // Notes taken so far, and by page dictionary what it was checked at.
  uint64_t notes = 0;
  std::unordered_map<const TCosObj*, CheckedContents, std::hash<const TCosObj*>,
                     std::equal_to<const TCosObj*>,
                     ctx::Allocator<std::pair<const TCosObj* const, CheckedContents>>>
      checked;
};

namespace {

// A stored value that names a noted deletion and still names nothing (a
// number a renumbering gave another object since is left alone).
bool NamesNoted(TPDFDoc* doc, const TCosObj* value) {
  return value->type == CosTypeReference && doc->deletedContents->numbers.count(value->ref.number) != 0 &&
         NamesNoObject(doc, value);
}

bool AnyNoted(TPDFDoc* doc) {
  return doc->deletedContents != nullptr && !doc->deletedContents->numbers.empty();
}

}  // namespace

// The page drops the Contents items that name a noted deletion: the key,
// when Contents is a reference to one; the references to them in a
// Contents array in memory. A page called on again and again reads its
// array once after each note, however long the array. Never reads the
// file, never raises.
void DropNoted(TPDFDoc* doc, TPDFPageEntry* entry) noexcept {
  if (!AnyNoted(doc) || entry == nullptr || entry->page->type != CosTypeDictionary) return;
  // Without the name no page has a Contents key; with it, looking it up
  // allocates nothing.
  TPDFLib* lib = LibOf(doc);
  if (!core::ExistsAtom(lib, names::Contents.text)) return;
  const TULAtom key = CachedAtom(lib, names::Contents);
  auto noted = [doc](const TCosObj* item) { return NamesNoted(doc, item); };
  TCosObj* raw = cos::DictValueByNameRaw(entry->page, key);
  if (noted(raw)) {
    ++doc->contentPagesVisited;
    cos::DictRemoveKey(entry->page, key);
    return;
  }
  TCosObj* contents = InMemory(doc, raw);
  if (contents == nullptr || contents->type != CosTypeArray) return;
  DeletedContents& notes = *doc->deletedContents;
  const auto seen = notes.checked.find(entry->page);
  if (seen != notes.checked.end() && seen->second.notes == notes.notes && seen->second.contents == contents)
    return;
  ++doc->contentPagesVisited;
  DropItems(contents, noted);
  // Looked up again: what the items freed told the forgetters may have
  // changed the table.
  const CheckedContents now{notes.notes, contents};
  const auto again = notes.checked.find(entry->page);
  if (again != notes.checked.end()) {
    again->second = now;
    return;
  }
  api::KeepLastError keep(lib);
  try {
    notes.checked.emplace(entry->page, now);
  } catch (const EngineError&) {
    // Unremembered, the page is read again next time.
  }
}

namespace {

// A page dictionary that goes takes what was checked of it along, so that
// nothing made later in its place passes for it.
void ForgetChecked(TPDFDoc* doc, const TCosObj* page) noexcept {
  if (doc->deletedContents != nullptr) doc->deletedContents->checked.erase(page);
}

}  // namespace

void NoteDeletedContent(TPDFDoc* doc, uint32_t number) {
  if (number == 0) return;
  TPDFLib* lib = LibOf(doc);
  if (doc->deletedContents == nullptr) doc->deletedContents = NewInContext<DeletedContents>(lib, lib);
  if (doc->deletedContents->numbers.insert(number).second) ++doc->deletedContents->notes;
}

void FreeDeletedContents(TPDFDoc* doc) noexcept { DeleteInContext(LibOf(doc), doc->deletedContents); }

void PrepareTreeForSave(TPDFDoc* doc) {
  // The pages of the list first, those the tree no longer holds included;
  // after this no page names a noted deletion, and the notes can go.
  if (AnyNoted(doc)) {
    if (TPDFList* list = doc->pages)
      for (uint32_t i = 0; i < list->count; ++i) DropNoted(doc, static_cast<TPDFPageEntry*>(list->items[i]));
    doc->deletedContents->numbers.clear();
  }
  if (doc->root->type != CosTypeDictionary) return;
  TCosObj* tree = cos::DictValueByName(doc->root, cos::KeyAtom(doc, names::Pages));
  if (tree->type != CosTypeDictionary) return;
  api::KeepLastError keep(LibOf(doc));
  const TULAtom countKey = cos::KeyAtom(doc, names::Count);
  // Readers find the pages through each node's Count: a node walked whole
  // states the pages below it, whatever it said before.
  auto count = [&](TCosObj* node, uint64_t pages) {
    const auto value = static_cast<int32_t>(std::min<uint64_t>(pages, INT32_MAX));
    TCosObj* stored = cos::DictValueByNameRaw(node, countKey);
    if (stored->type == CosTypeInteger)
      stored->intValue = value;
    else
      cos::PutInt(node, names::Count, value);
  };
  bool repeated = false;
  try {
    VisitPageTree(
        doc, tree, nullptr, UINT32_MAX,
        [&](TCosObj* page, TCosObj* const*) {
          try {
            DropMissingContentsOf(doc, page);
          } catch (const EngineError& e) {
            // A Contents array that cannot be read is the writer's to meet;
            // the other pages are tidied all the same.
            if (e.code == err::kNotEnoughMemory) throw;
          }
          return false;
        },
        count, &repeated);
  } catch (const EngineError& e) {
    // A node met twice leaves no Count that holds: qpdf refuses such a
    // tree as a loop and the other readers go by the stale Count, so it is
    // refused in every layout, as the linearized writer's page walk
    // refuses it. Any other tree the walk refuses is the writer's to write
    // as it stands; the pages and nodes met before the refusal are tidied
    // all the same.
    if (e.code == err::kNotEnoughMemory || repeated) throw;
  }
}

TPDFList* PageList(TPDFDoc* doc) {
  if (doc->pages == nullptr) LoadPages(doc);
  return doc->pages;
}

uint32_t PageCount(TPDFDoc* doc) { return PageList(doc)->count; }

TPDFPageEntry* PageEntry(TPDFDoc* doc, uint32_t index) {
  TPDFList* list = PageList(doc);
  if (index >= list->count) Raise(LibOf(doc), err::kOutOfBound);
  auto* entry = static_cast<TPDFPageEntry*>(list->items[index]);
  DropNoted(doc, entry);
  return entry;
}

}  // namespace orvo::doc

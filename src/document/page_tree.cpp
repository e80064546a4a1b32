#include "document/page_tree.h"

#include <algorithm>
#include <iterator>
#include <unordered_map>
#include <unordered_set>

#include "core/api.h"
#include "core/atoms.h"
#include "core/edit_version.h"
#include "core/list.h"
#include "core/memory.h"
#include "cos/cos_build.h"
#include "document/indirect_values.h"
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

// What a place in Kids holds, as readers take it: a dictionary with a
// Kids array is a Pages node, whatever its Type says; any other that is
// not empty is a page unless its Type names something else (an empty
// node, another kind of object); the rest (null, numbers, strings, an
// empty dictionary, a reference to nothing) names no page.
enum class Kid { kNone, kPage, kNode };

struct TreeKeys {
  explicit TreeKeys(TPDFDoc* doc)
      : type(cos::KeyAtom(doc, names::Type)),
        page(cos::KeyAtom(doc, names::Page)),
        pages(cos::KeyAtom(doc, names::Pages)),
        kids(cos::KeyAtom(doc, names::Kids)),
        parent(cos::KeyAtom(doc, names::Parent)) {}
  TULAtom type, page, pages, kids, parent;
};

Kid KindOf(TCosObj* kid, const TreeKeys& keys) {
  if (kid->type != CosTypeDictionary || kid->dict.count == 0) return Kid::kNone;
  if (cos::DictValueByName(kid, keys.kids)->type == CosTypeArray) return Kid::kNode;
  const TCosObj* type = cos::DictValueByName(kid, keys.type);
  return type->type == CosTypeName && type->atom != keys.page ? Kid::kNone : Kid::kPage;
}

// True when the stored `value` is a reference to the indirect `object`.
bool Names(const TCosObj* value, const TCosObj* object) {
  return value->type == CosTypeReference && value->ref.number == object->id.number &&
         value->ref.generation == object->id.generation;
}

bool HasType(TCosObj* dict, TULAtom typeKey, TULAtom name) {
  const TCosObj* type = cos::DictValueByName(dict, typeKey);
  return type->type == CosTypeName && type->atom == name;
}

// What one place in a tree that reaches it again costs to make a place
// of its own: the values a copy holds (the object and every direct value
// inside), counted up to just past `limit`.
uint64_t CopySize(TCosObj* o, uint64_t limit, ctx::Vector<TCosObj*>& work) {
  uint64_t size = 0;
  work.clear();
  work.push_back(o);
  while (!work.empty() && size <= limit) {
    TCosObj* v = work.back();
    work.pop_back();
    ++size;
    if (v->type == CosTypeDictionary) {
      for (uint32_t i = 0; i < v->dict.count; ++i) work.push_back(v->dict.pairs[i].value);
    } else if (v->type == CosTypeArray) {
      for (uint32_t i = 0; i < v->arr.count; ++i) work.push_back(v->arr.items[i]);
    }
  }
  return size;
}

// Kids loses what names no page. Nothing changes when reading an item
// fails.
void LeaveOutNonPages(TCosObj* kids, const TreeKeys& keys) {
  auto none = ctx::MakeVector<uint8_t>(cos::LibOf(kids), kids->arr.count);
  bool any = false;
  for (uint32_t i = 0; i < kids->arr.count; ++i) {
    none[i] = KindOf(cos::ArrayItem(kids, i), keys) == Kid::kNone ? 1 : 0;
    any |= none[i] != 0;
  }
  if (!any) return;
  uint32_t kept = 0;
  for (uint32_t i = 0; i < kids->arr.count; ++i) {
    if (none[i] != 0)
      cos::Free(kids->arr.items[i]);
    else
      kids->arr.items[kept++] = kids->arr.items[i];
  }
  kids->arr.count = kept;
  core::NoteEdit(cos::LibOf(kids));
}

// Readers take a node or page that a tree reaches twice for two places,
// and the tree is written with a copy for each later place: a file may so
// ask for 2^n places with n nodes that each list the next twice. The copies
// may hold as many values as opening any file may parse, and some more for
// each object of the tree; a tree that asks for more is refused.
constexpr uint64_t kRepeatFloor = 1u << 18;
constexpr uint64_t kRepeatPerObject = 64;

// How the walk treats what readers would take otherwise than it stands.
enum class TreeWalk {
  // Reads the tree as it stands: a node or page reached again is walked
  // again, within the bound above; what names no page is passed over.
  kRead,
  // Makes the tree one that readers take as it stands: a node or page
  // reached again becomes a copy of its own under the node that lists it
  // there (the first place keeps the object, and with it all that names
  // it), a Kids array two nodes share is copied into the later one, a
  // direct kid gets a number, a Type that says otherwise than the place
  // becomes Page or Pages, and what names no page leaves Kids.
  kMend,
};

// The one walk of a page tree, behind the page list, the lookup of a
// single page and the tidying before a save: `onPage(page, attrs)` is
// called for each place that holds a page, in order, with the inheritable
// attributes it gets, and ends the walk by returning true; `onNode(node,
// pages)` is called for each Pages node once all below it was walked, with
// the number of places below it that hold a page. A Pages node below
// `maxDepth` others raises 0x20005, and so does one whose Kids lead back to
// itself or an ancestor, and a tree whose repeated places ask for more than
// the bound. When `mend` is given, it is set when the tree is not yet one
// that kMend would leave as it stands.
template <class OnPage, class OnNode>
void VisitPageTree(TPDFDoc* doc, TCosObj* node, TCosObj* inherited, uint32_t maxDepth, TreeWalk mode,
                   OnPage&& onPage, OnNode&& onNode, bool* mend = nullptr) {
  TPDFLib* lib = LibOf(doc);
  const TreeKeys keys(doc);
  const bool mending = mode == TreeWalk::kMend;
  bool unsound = false;
  struct Frame {
    TCosObj* node;
    TCosObj* kids;
    uint32_t next;
    // Reached through a node or Kids array met before: every indirect kid
    // below is a place again.
    bool again;
    uint64_t pages;
    TCosObj* attrs[kInheritableCount];  // borrowed from the tree or `inherited`
  };
  auto frames = ctx::MakeVector<Frame>(lib);
  auto work = ctx::MakeVector<TCosObj*>(lib);
  // Objects of the tree reached, by number, and the nodes being walked.
  enum : uint8_t { kReached = 1, kWalking = 2 };
  EntryMarks<uint8_t> marks(doc);
  uint64_t distinct = 0, spent = 0;
  auto reached = [&](const TCosObj* o) { return o->indirect && (marks.Get(o->id.number) & kReached) != 0; };
  auto charge = [&](TCosObj* o) {
    const uint64_t allowed = kRepeatFloor + kRepeatPerObject * distinct;
    spent += CopySize(o, allowed - std::min(spent, allowed), work);
    if (spent > allowed) Raise(lib, err::kCannotLoadPages);
  };

  auto enter = [&](TCosObj* n, TCosObj* const* given, bool again) {
    if (n->indirect) {
      uint8_t& mark = marks[n->id.number];
      if ((mark & kWalking) != 0) Raise(lib, err::kCannotLoadPages);
      mark |= kReached | kWalking;
    }
    Frame f{};
    f.node = n;
    f.again = again;
    for (int k = 0; k < kInheritableCount; ++k) {
      TCosObj* own = InheritableValue(doc, n, k);
      f.attrs[k] = own != nullptr ? own : given[k];
    }
    f.kids = cos::DictValueByName(n, keys.kids);
    if (f.kids->type != CosTypeArray) Raise(lib, err::kCannotLoadPages);
    if (!HasType(n, keys.type, keys.pages)) {
      unsound = true;
      if (mending) cos::PutName(n, names::Type, names::Pages);
    }
    if (reached(f.kids)) {
      unsound = true;
      if (mending) {
        f.kids = cos::Copy(doc, f.kids);
        cos::Put(n, keys.kids, f.kids);
      } else {
        charge(f.kids);
        f.again = true;
      }
    }
    if (f.kids->indirect) marks[f.kids->id.number] |= kReached;
    if (mending) LeaveOutNonPages(f.kids, keys);
    frames.push_back(f);
  };

  TCosObj* given[kInheritableCount] = {};
  if (inherited != nullptr && inherited->type == CosTypeDictionary)
    for (int k = 0; k < kInheritableCount; ++k) given[k] = InheritableValue(doc, inherited, k);
  enter(node, given, false);

  while (!frames.empty()) {
    Frame& top = frames.back();
    if (top.next >= top.kids->arr.count) {
      const Frame done = top;
      frames.pop_back();
      if (done.node->indirect) marks[done.node->id.number] &= static_cast<uint8_t>(~kWalking);
      if (!frames.empty()) frames.back().pages += done.pages;
      onNode(done.node, done.pages);
      continue;
    }
    const uint32_t at = top.next++;
    ++doc->pageTreePlacesWalked;
    TCosObj* kid = cos::ArrayItem(top.kids, at);
    const Kid kind = KindOf(kid, keys);
    if (kind == Kid::kNone) {
      unsound = true;
      continue;
    }
    // The catalog listed as a page is a place that cannot keep its object.
    const bool again = reached(kid) || kid == doc->root;
    bool placeAgain = false;
    if (again || !kid->indirect) unsound = true;
    if (mending) {
      TCosObj** slot = &top.kids->arr.items[at];
      if (!kid->indirect) {
        MakeIndirectInPlace(doc, top.kids, slot);
      } else if (again) {
        kid = StoreIndirect(doc, top.kids, slot, cos::CosPtr(cos::Copy(doc, kid)));
      }
    } else if (top.again ? kid->indirect : again) {
      // A direct kid below a place met again comes with its holder's copy.
      charge(kid);
      placeAgain = true;
    } else if (!top.again) {
      ++distinct;
    }
    // MuPDF finds what a page inherits through Parent.
    if (top.node->indirect && !Names(cos::DictValueByNameRaw(kid, keys.parent), top.node)) {
      unsound = true;
      if (mending) cos::Put(kid, keys.parent, RefTo(doc, top.node));
    }
    TCosObj* attrs[kInheritableCount];
    std::copy(std::begin(top.attrs), std::end(top.attrs), attrs);
    const bool below = top.again || placeAgain;
    if (kind == Kid::kPage) {
      if (!HasType(kid, keys.type, keys.page)) {
        unsound = true;
        if (mending) cos::PutName(kid, names::Type, names::Page);
      }
      if (kid->indirect) marks[kid->id.number] |= kReached;
      ++top.pages;
      if (onPage(kid, attrs)) break;
    } else {
      if (frames.size() >= maxDepth) Raise(lib, err::kCannotLoadPages);
      enter(kid, attrs, below);  // may move the frames: `top` is not used after
    }
  }
  if (mend != nullptr) *mend = unsound;
}

template <class OnPage>
void VisitPageTree(TPDFDoc* doc, TCosObj* node, uint32_t maxDepth, OnPage&& onPage) {
  VisitPageTree(doc, node, nullptr, maxDepth, TreeWalk::kRead, onPage, [](TCosObj*, uint64_t) {});
}

// Makes the tree under `root` one that reaches each node and page once and
// holds in Kids only nodes and pages (TreeWalk::kMend), after reading it as
// it stands, so that a tree refused (a loop, too many places) is left
// unchanged. Returns whether it changed.
bool MendPageTree(TPDFDoc* doc, TCosObj* root) {
  auto none = [](TCosObj*, TCosObj* const*) { return false; };
  auto noNode = [](TCosObj*, uint64_t) {};
  bool unsound = false;
  VisitPageTree(doc, root, nullptr, UINT32_MAX, TreeWalk::kRead, none, noNode, &unsound);
  if (!unsound) return false;
  VisitPageTree(doc, root, nullptr, UINT32_MAX, TreeWalk::kMend, none, noNode);
  return true;
}

}  // namespace

void WalkPageTree(TPDFDoc* doc, TCosObj* node, TPDFList* pages, TCosObj* inherited) {
  MendPageTree(doc, node);
  VisitPageTree(
      doc, node, inherited, UINT32_MAX, TreeWalk::kRead,
      [&](TCosObj* page, TCosObj* const* attrs) {
        AppendPageEntry(doc, pages, page, attrs);
        return false;
      },
      [](TCosObj*, uint64_t) {});
}

TCosObj* PageInTree(TPDFDoc* doc, uint32_t index, uint32_t maxDepth) {
  TCosObj* tree = cos::DictValueByName(GetRoot(doc), cos::KeyAtom(doc, names::Pages));
  if (tree->type != CosTypeDictionary) Raise(LibOf(doc), err::kCannotLoadPages);
  MendPageTree(doc, tree);
  TCosObj* found = nullptr;
  uint32_t passed = 0;
  VisitPageTree(doc, tree, maxDepth, [&](TCosObj* page, TCosObj* const*) {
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
  if (count->type != CosTypeInteger && count->type != CosTypeReal) Raise(lib, err::kCannotLoadPages);
  // Count is only a hint, and a bad one at that: the pages are those the
  // walk finds. Every page is an object of the table, so more room than
  // the table has entries is never needed up front.
  const uint32_t hint =
      count->type != CosTypeInteger
          ? 0
          : static_cast<uint32_t>(std::clamp<int64_t>(count->intValue, 0, EntriesHeld(doc)));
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
  core::NoteEdit(LibOf(doc));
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
  core::NoteEdit(cos::LibOf(array));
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
  // Every layout writes the tree as readers take it, with no node or page
  // reached twice; a page list built before the caller changed the tree
  // so is built again, so that what the save writes and the list agree. A
  // tree that cannot be so (Kids that lead back to an ancestor, more places
  // than the file justifies) is refused in every layout.
  if (MendPageTree(doc, tree) && doc->pages != nullptr) LoadPages(doc);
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
  VisitPageTree(
      doc, tree, nullptr, UINT32_MAX, TreeWalk::kRead,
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
      count);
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

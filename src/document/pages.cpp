#include "document/pages.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <unordered_map>
#include <unordered_set>

#include "core/api.h"
#include "core/atoms.h"
#include "core/list.h"
#include "core/memory.h"
#include "cos/cos_build.h"
#include "document/object_table.h"

namespace orvo::doc {

namespace {

// Long side, short side in points, by standard size index.
constexpr double kStandardSizes[][2] = {
    {792, 612},  {842, 595}, {1190, 842}, {1008, 612}, {728, 516},  {649, 459}, {792, 595},
    {1031, 728}, {595, 419}, {936, 612},  {756, 522},  {1031, 728}, {708, 499}, {459, 323},
    {623, 312},  {540, 279}, {639, 279},  {684, 297},  {747, 324},
};

// The default MediaBox of a page without any box (A4).
constexpr TPDFRect kDefaultMediaBox{0, 0, 595, 842};

// The inheritable attributes, in the order the inherited set keeps them.
enum Inheritable { kResources, kMediaBox, kCropBox, kRotate, kInheritableCount };
constexpr const names::StdName* kInheritableKeys[kInheritableCount] = {&names::Resources, &names::MediaBox,
                                                                       &names::CropBox, &names::Rotate};

constexpr const names::StdName* kBoxKeys[] = {&names::MediaBox, &names::CropBox, &names::BleedBox,
                                              &names::TrimBox, &names::ArtBox};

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

TCosObj* PageTreeRoot(TPDFDoc* doc, TPDFErrorCode error) {
  if (doc->root->type != CosTypeDictionary) Raise(LibOf(doc), error);
  TCosObj* tree = cos::DictValueByName(doc->root, cos::KeyAtom(doc, names::Pages));
  if (tree->type != CosTypeDictionary) Raise(LibOf(doc), error);
  return tree;
}

// Room for one more item, so that a later append cannot fail.
void ReserveOne(TPDFList* list) {
  if (list->count < list->capacity) return;
  const uint32_t grown = GrowCapacity(list->capacity);
  if (grown <= list->capacity) Raise(list->lib, err::kNotEnoughMemory);
  core::ListSetCapacity(list, grown);
}

// The factor that brings every value within the page size limit.
double ScaleFactor(const double* values, size_t count) {
  double m = 0;
  for (size_t i = 0; i < count; ++i) m = std::max(m, std::fabs(values[i]));
  return m > kMaxPageUnits ? std::floor(m / kMaxPageUnits) + 1 : 1.0;
}

void RequireFinite(TPDFDoc* doc, const double* values, size_t count) {
  for (size_t i = 0; i < count; ++i)
    if (!std::isfinite(values[i])) Raise(LibOf(doc), err::kInvalidRectangle);
}

// The box value stored for the page (inherited first for the inheritable
// boxes), or the null object.
TCosObj* StoredBox(TPDFPageEntry* entry, TPDFPageBoxType type) {
  const TULAtom key = cos::KeyAtom(entry->doc, *kBoxKeys[type]);
  if ((type == PDFPageMediaBox || type == PDFPageCropBox) && entry->inherited->type == CosTypeDictionary) {
    TCosObj* v = cos::DictValueByName(entry->inherited, key);
    if (v->type != CosTypeNull) return v;
  }
  return cos::DictValueByName(entry->page, key);
}

// The four numbers of a well-formed box value.
bool BoxValues(TCosObj* v, double* out) {
  if (v->type != CosTypeArray || v->arr.count != 4) return false;
  for (uint32_t i = 0; i < 4; ++i) {
    TCosObj* item = cos::ArrayItem(v, i);
    if (!IsNumber(item)) return false;
    out[i] = cos::NumberGetValue(item);
  }
  return true;
}

TCosObj* NewBoxArray(TPDFDoc* doc, const TPDFRect& box, double factor) {
  return cos::RealArray(doc, {box.xl / factor, box.yl / factor, box.xr / factor, box.yr / factor});
}

void RemoveInherited(TPDFPageEntry* entry, TULAtom key) {
  if (entry->inherited->type == CosTypeDictionary) cos::DictRemoveKey(entry->inherited, key);
}

void DropNoted(TPDFDoc* doc, TPDFPageEntry* entry) noexcept;

// The resolved Contents, checked for the three forms a page may have.
TCosObj* ContentsValue(TPDFPageEntry* entry) {
  if (entry->page->type != CosTypeDictionary) Raise(LibOf(entry->doc), err::kIllegalCosObject);
  const TULAtom key = cos::KeyAtom(entry->doc, names::Contents);
  TCosObj* c = cos::DictValueByName(entry->page, key);
  // An array read only now may still name what was deleted before.
  if (c->type == CosTypeArray) {
    DropNoted(entry->doc, entry);
    c = cos::DictValueByName(entry->page, key);
  }
  if (c->type != CosTypeNull && c->type != CosTypeStream && c->type != CosTypeArray)
    Raise(LibOf(entry->doc), err::kIllegalCosObject);
  return c;
}

// Contents as a direct array [first, second]: each either the page's old
// value (copied, so a reference stays a reference) or the new stream.
void MakeContentsPair(TPDFPageEntry* entry, TCosObj* first, TCosObj* second) {
  TPDFDoc* doc = entry->doc;
  cos::CosPtr array(cos::ArrayNew(doc, false, 2));
  for (TCosObj* item : {first, second})
    cos::Append(array.get(), item->indirect ? item : cos::Copy(doc, item));
  cos::Put(entry->page, names::Contents, array.release());
}

}  // namespace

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

void FlattenInheritedAttributes(TPDFDoc* doc) {
  TPDFList* list = PageList(doc);
  for (uint32_t i = 0; i < list->count; ++i) {
    auto* entry = static_cast<TPDFPageEntry*>(list->items[i]);
    if (entry->inherited->type != CosTypeDictionary) continue;
    TCosObj* inherited = entry->inherited;
    for (uint32_t k = 0; k < inherited->dict.count; ++k) {
      const cos::CosPair& pair = inherited->dict.pairs[k];
      cos::Put(entry->page, pair.key, cos::Copy(doc, pair.value));
    }
    cos::Free(inherited);
    entry->inherited = NullOf(doc);
  }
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
  if (TPDFList* list = doc->pages) {
    uint32_t kept = 0;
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

uint32_t AppendPage(TPDFDoc* doc, double width, double height) {
  TPDFLib* lib = LibOf(doc);
  if (!doc->opened) Raise(lib, err::kCryptedFile);
  TPDFList* list = PageList(doc);
  TCosObj* tree = PageTreeRoot(doc, err::kIllegalCosObject);
  TCosObj* count = cos::DictValueByName(tree, cos::KeyAtom(doc, names::Count));
  TCosObj* kids = cos::DictValueByName(tree, cos::KeyAtom(doc, names::Kids));
  if (count->type != CosTypeInteger || kids->type != CosTypeArray || !tree->indirect)
    Raise(lib, err::kIllegalCosObject);
  if (count->intValue == INT32_MAX) Raise(lib, err::kIllegalCosObject);
  const double size[2] = {width, height};
  RequireFinite(doc, size, 2);

  TCosObj* page = cos::DictNew(doc, true, 5);
  cos::PutName(page, names::Type, names::Page);
  cos::DictAppend(page, cos::KeyAtom(doc, names::Parent), tree);
  const double f = ScaleFactor(size, 2);
  if (f != 1.0) cos::PutReal(page, names::UserUnit, f);
  cos::CosPtr box(cos::ArrayNew(doc, false, 4));
  cos::Append(box.get(), cos::IntNew(doc, false, 0));
  cos::Append(box.get(), cos::IntNew(doc, false, 0));
  cos::Append(box.get(), cos::RealNew(doc, false, width / f));
  cos::Append(box.get(), cos::RealNew(doc, false, height / f));
  cos::Put(page, names::MediaBox, box.release());
  cos::Put(page, names::Resources, cos::DictNew(doc, false, 4));

  // Everything that can fail happens before the tree changes; the page
  // object alone stays behind as an unreachable object otherwise.
  CtxPtr<TPDFPageEntry> entry = MakeCtxPtr(lib, AllocRecord<TPDFPageEntry>(lib));
  entry->page = page;
  entry->inherited = NullOf(doc);
  entry->doc = doc;
  ReserveOne(list);
  cos::ArrayAppend(kids, page);
  ++count->intValue;
  return core::ListAppend(list, entry.release());
}

uint32_t AppendStandardPage(TPDFDoc* doc, int32_t size, int32_t orientation) {
  if (size < 0 || static_cast<size_t>(size) >= std::size(kStandardSizes)) Raise(LibOf(doc), err::kOutOfBound);
  const double longSide = kStandardSizes[size][0], shortSide = kStandardSizes[size][1];
  return orientation == 1 ? AppendPage(doc, longSide, shortSide) : AppendPage(doc, shortSide, longSide);
}

double PageUserUnit(TPDFPageEntry* entry) {
  TCosObj* u = cos::DictValueByName(entry->page, cos::KeyAtom(entry->doc, names::UserUnit));
  if (!IsNumber(u)) return 1.0;
  const double v = cos::NumberGetValue(u);
  // A zero, negative or non-finite unit would turn every coordinate into
  // a non-number; such a value is treated as absent.
  return std::isfinite(v) && v > 0 ? v : 1.0;
}

TPDFRect GetBox(TPDFPageEntry* entry, TPDFPageBoxType type) {
  TPDFDoc* doc = entry->doc;
  TPDFLib* lib = LibOf(doc);
  if (type < PDFPageMediaBox || type > PDFPageArtBox) Raise(lib, err::kIllegalCosObject);
  TCosObj* v = StoredBox(entry, type);
  if (v->type == CosTypeNull) {
    if (type == PDFPageMediaBox) return kDefaultMediaBox;
    return GetBox(entry, type == PDFPageCropBox ? PDFPageMediaBox : PDFPageCropBox);
  }
  if (v->type != CosTypeArray) Raise(lib, err::kIllegalCosObject);
  double values[4];
  if (!BoxValues(v, values)) Raise(lib, err::kInvalidRectangle);
  const double unit = PageUserUnit(entry);
  if (unit != 1.0)
    for (double& value : values) value *= unit;
  return TPDFRect{values[0], values[1], values[2], values[3]};
}

TPDFRect GetNormalizedBox(TPDFPageEntry* entry, TPDFPageBoxType type) {
  const TPDFRect b = GetBox(entry, type);
  return TPDFRect{std::min(b.xl, b.xr), std::min(b.yl, b.yr), std::max(b.xl, b.xr), std::max(b.yl, b.yr)};
}

void SetBox(TPDFPageEntry* entry, TPDFPageBoxType type, const TPDFRect& box) {
  TPDFDoc* doc = entry->doc;
  if (type < PDFPageMediaBox || type > PDFPageArtBox) return;
  const double values[4] = {box.xl, box.yl, box.xr, box.yr};
  RequireFinite(doc, values, 4);
  // UserUnit scales every box of the page. The page keeps its unit unless
  // the new box needs a larger one; then the page's other boxes are
  // rewritten in the new unit, so that none of them changes size.
  const double oldUnit = PageUserUnit(entry);
  const double unit = std::max(ScaleFactor(values, 4), oldUnit);
  struct Pending {
    TPDFPageBoxType type;
    TULAtom key;
    cos::CosPtr array;
  };
  Pending pending[std::size(kBoxKeys)];
  size_t n = 0;
  if (unit != oldUnit) {
    for (int t = PDFPageMediaBox; t <= PDFPageArtBox; ++t) {
      double stored[4];
      // A malformed box stays as it is: it reads as an error in any unit.
      if (t == type || !BoxValues(StoredBox(entry, t), stored)) continue;
      const TPDFRect r{stored[0] * oldUnit, stored[1] * oldUnit, stored[2] * oldUnit, stored[3] * oldUnit};
      pending[n].type = t;
      pending[n].key = cos::KeyAtom(doc, *kBoxKeys[t]);
      pending[n++].array.reset(NewBoxArray(doc, r, unit));
    }
  }
  pending[n].type = type;
  pending[n].key = cos::KeyAtom(doc, *kBoxKeys[type]);
  pending[n++].array.reset(NewBoxArray(doc, box, unit));

  const TULAtom unitKey = cos::KeyAtom(doc, names::UserUnit);
  if (unit != 1.0)
    cos::PutReal(entry->page, unitKey, unit);
  else
    cos::DictRemoveKey(entry->page, unitKey);
  for (size_t i = 0; i < n; ++i) {
    const TULAtom key = pending[i].key;
    if (pending[i].type == PDFPageMediaBox || pending[i].type == PDFPageCropBox) RemoveInherited(entry, key);
    cos::Put(entry->page, key, pending[i].array.release());
  }
}

int32_t GetRotateAngle(TPDFPageEntry* entry) {
  TPDFDoc* doc = entry->doc;
  if (entry->page->type != CosTypeDictionary) Raise(LibOf(doc), err::kIllegalCosObject);
  const TULAtom key = cos::KeyAtom(doc, names::Rotate);
  TCosObj* r =
      entry->inherited->type == CosTypeDictionary ? cos::DictValueByName(entry->inherited, key) : NullOf(doc);
  if (r->type != CosTypeInteger) r = cos::DictValueByName(entry->page, key);
  if (r->type != CosTypeInteger) return 0;
  // Pages turn in quarter turns only; any angle is taken modulo 360.
  const int32_t angle = r->intValue;
  if (angle % 90 != 0) Raise(LibOf(doc), err::kIllegalCosObject);
  return ((angle / 90) % 4 + 4) % 4;
}

void SetRotateAngle(TPDFPageEntry* entry, int32_t quarterTurns) {
  TPDFDoc* doc = entry->doc;
  const TULAtom key = cos::KeyAtom(doc, names::Rotate);
  const int32_t turns = (quarterTurns % 4 + 4) % 4;
  cos::PutInt(entry->page, key, turns * 90);
  RemoveInherited(entry, key);
}

TCosObj* ContentsForChange(TPDFPageEntry* entry) {
  TCosObj* c = ContentsValue(entry);
  if (c->type != CosTypeArray || !c->indirect) return c;
  TPDFDoc* doc = entry->doc;
  TCosObj* copy = cos::Copy(doc, c);
  cos::Put(entry->page, names::Contents, copy);
  return copy;
}

TCosObj* NewContentStream(TPDFDoc* doc) {
  TCosObj* s = cos::StreamNew(doc, true, 1);
  cos::PutInt(s, names::Length, 0);
  return s;
}

TCosObj* ContentItemRaw(TPDFPageEntry* entry, uint32_t position) {
  TCosObj* c = ContentsValue(entry);
  if (c->type == CosTypeStream && position == 0)
    return cos::DictValueByNameRaw(entry->page, cos::KeyAtom(entry->doc, names::Contents));
  if (c->type != CosTypeArray || position >= c->arr.count) Raise(LibOf(entry->doc), err::kOutOfBound);
  return cos::ArrayItemRaw(c, position);
}

uint32_t GetContentCount(TPDFPageEntry* entry) {
  TCosObj* c = ContentsValue(entry);
  if (c->type == CosTypeNull) return 0;
  if (c->type == CosTypeStream) return 1;
  return c->arr.count;
}

uint32_t AddContent(TPDFPageEntry* entry) {
  TPDFDoc* doc = entry->doc;
  TCosObj* c = ContentsForChange(entry);
  TCosObj* old = cos::DictValueByNameRaw(entry->page, cos::KeyAtom(doc, names::Contents));
  TCosObj* fresh = NewContentStream(doc);
  if (c->type == CosTypeNull) {
    cos::DictAppend(entry->page, cos::KeyAtom(doc, names::Contents), fresh);
    return 0;
  }
  if (c->type == CosTypeStream) {
    MakeContentsPair(entry, old, fresh);
    return 1;
  }
  return cos::ArrayAppend(c, fresh);
}

uint32_t InsertContent(TPDFPageEntry* entry, uint32_t position) {
  TPDFDoc* doc = entry->doc;
  TCosObj* c = ContentsForChange(entry);
  const uint32_t size = c->type == CosTypeNull ? 0 : c->type == CosTypeStream ? 1 : c->arr.count;
  if (position > size) Raise(LibOf(doc), err::kOutOfBound);
  TCosObj* old = cos::DictValueByNameRaw(entry->page, cos::KeyAtom(doc, names::Contents));
  TCosObj* fresh = NewContentStream(doc);
  if (c->type == CosTypeNull) {
    cos::DictAppend(entry->page, cos::KeyAtom(doc, names::Contents), fresh);
  } else if (c->type == CosTypeStream) {
    if (position == 0)
      MakeContentsPair(entry, fresh, old);
    else
      MakeContentsPair(entry, old, fresh);
  } else {
    cos::ArrayInsert(c, fresh, position);
  }
  return position;
}

void RemoveContent(TPDFPageEntry* entry, uint32_t position) {
  TPDFDoc* doc = entry->doc;
  TCosObj* c = ContentsForChange(entry);
  if (c->type == CosTypeStream && position == 0) {
    cos::DictRemoveKey(entry->page, cos::KeyAtom(doc, names::Contents));
    return;
  }
  if (c->type != CosTypeArray || position >= c->arr.count) Raise(LibOf(doc), err::kOutOfBound);
  cos::ArrayRemove(c, position);
}

TCosObj* ContentStream(TPDFPageEntry* entry, uint32_t position) {
  TPDFLib* lib = LibOf(entry->doc);
  TCosObj* c = ContentsValue(entry);
  if (c->type == CosTypeStream) {
    if (position != 0) Raise(lib, err::kOutOfBound);
    return c;
  }
  if (c->type != CosTypeArray || position >= c->arr.count) Raise(lib, err::kOutOfBound);
  TCosObj* s = cos::ArrayItem(c, position);
  if (s->type != CosTypeStream) Raise(lib, err::kIllegalCosObject);
  return s;
}

TCosObj* PageResources(TPDFPageEntry* entry) {
  TPDFDoc* doc = entry->doc;
  const TULAtom key = cos::KeyAtom(doc, names::Resources);
  TCosObj* own = cos::DictValueByName(entry->page, key);
  if (own->type == CosTypeDictionary) return own;
  TCosObj* inherited =
      entry->inherited->type == CosTypeDictionary ? cos::DictValueByName(entry->inherited, key) : NullOf(doc);
  TCosObj* made =
      inherited->type == CosTypeDictionary ? cos::Copy(doc, inherited) : cos::DictNew(doc, false, 4);
  cos::Put(entry->page, key, made);
  // The page has its own now: flattening must not bring the old set back
  // over what is drawn into this one.
  RemoveInherited(entry, key);
  return made;
}

void SetThumbnail(TPDFPageEntry* entry, uint32_t image) {
  TPDFDoc* doc = entry->doc;
  if (doc->images == nullptr || image >= doc->images->count) Raise(LibOf(doc), err::kOutOfBound);
  auto* item = static_cast<TPDFImageEntry*>(doc->images->items[image]);
  // An image whose XObject was deleted would remove the thumbnail instead.
  if (cos::IsNullObject(item->xobject)) Raise(LibOf(doc), err::kInvalidObject);
  cos::DictAppend(entry->page, cos::KeyAtom(doc, names::Thumb), item->xobject);
}

}  // namespace orvo::doc

using namespace orvo;

namespace {

// Runs `body` on the page entry through the boundary.
template <class R, class F>
R OnPage(TPDFDoc* doc, uint32_t page, R fallback, F&& body) {
  return api::CallOn<TPDFDoc, R>(doc, fallback, [&] { return body(doc::PageEntry(doc, page)); });
}

}  // namespace

extern "C" {

ORVO_API int PDFDocGetPageCount(TPDFDoc* d) {
  return api::CallOn<TPDFDoc, int>(d, 0, [&] { return static_cast<int>(doc::PageCount(d)); });
}
ORVO_API int PDFDocAppendPage(TPDFDoc* d, double width, double height) {
  return api::CallOn<TPDFDoc, int>(d, -1,
                                   [&] { return static_cast<int>(doc::AppendPage(d, width, height)); });
}
ORVO_API int PDFDocAppendPage2(TPDFDoc* d, int size, int orientation) {
  return api::CallOn<TPDFDoc, int>(
      d, -1, [&] { return static_cast<int>(doc::AppendStandardPage(d, size, orientation)); });
}
ORVO_API TCosObj* PDFPageGetCosObject(TPDFDoc* d, uint32_t page) {
  return OnPage<TCosObj*>(d, page, nullptr, [](TPDFPageEntry* e) { return e->page; });
}
ORVO_API TPDFRect PDFPageGetBox(TPDFDoc* d, uint32_t page, TPDFPageBoxType type) {
  return OnPage<TPDFRect>(d, page, TPDFRect{0, 0, 0, 0},
                          [&](TPDFPageEntry* e) { return doc::GetBox(e, type); });
}
ORVO_API void PDFPageSetBox(TPDFDoc* d, uint32_t page, TPDFPageBoxType type, const TPDFRect* box) {
  OnPage<int>(d, page, 0, [&](TPDFPageEntry* e) {
    if (box == nullptr) Raise(doc::LibOf(d), err::kInvalidRectangle);
    doc::SetBox(e, type, *box);
    return 0;
  });
}
ORVO_API void PDFPageSetRotateAngle(TPDFDoc* d, uint32_t page, int quarterTurns) {
  OnPage<int>(d, page, 0, [&](TPDFPageEntry* e) {
    doc::SetRotateAngle(e, quarterTurns);
    return 0;
  });
}
ORVO_API int PDFPageGetRotateAngle(TPDFDoc* d, uint32_t page) {
  return OnPage<int>(d, page, 0, [](TPDFPageEntry* e) { return doc::GetRotateAngle(e); });
}
ORVO_API int PDFPageGetContentCount(TPDFDoc* d, uint32_t page) {
  return OnPage<int>(d, page, 0, [](TPDFPageEntry* e) { return static_cast<int>(doc::GetContentCount(e)); });
}
ORVO_API int PDFPageAddContent(TPDFDoc* d, uint32_t page) {
  return OnPage<int>(d, page, -1, [](TPDFPageEntry* e) { return static_cast<int>(doc::AddContent(e)); });
}
ORVO_API int PDFPageInsertContent(TPDFDoc* d, uint32_t page, uint32_t position) {
  return OnPage<int>(d, page, -1,
                     [&](TPDFPageEntry* e) { return static_cast<int>(doc::InsertContent(e, position)); });
}
ORVO_API void PDFPageRemoveContent(TPDFDoc* d, uint32_t page, uint32_t position) {
  OnPage<int>(d, page, 0, [&](TPDFPageEntry* e) {
    doc::RemoveContent(e, position);
    return 0;
  });
}
ORVO_API void PDFPageSetTumbnail(TPDFDoc* d, uint32_t page, uint32_t image) {
  OnPage<int>(d, page, 0, [&](TPDFPageEntry* e) {
    doc::SetThumbnail(e, image);
    return 0;
  });
}

}  // extern "C"

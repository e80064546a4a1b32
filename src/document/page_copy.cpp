#include "document/page_copy.h"

#include <algorithm>
#include <climits>
#include <functional>
#include <unordered_map>

#include "core/api.h"
#include "core/atoms.h"
#include "core/list.h"
#include "cos/cos_build.h"
#include "document/list_index.h"
#include "document/name_tree.h"
#include "document/object_table.h"
#include "document/object_walk.h"
#include "document/page_copy_form.h"
#include "document/pages.h"

namespace orvo::doc {

namespace {

// A source object and its copy in the destination.
struct CopyRecord {
  uint32_t oldNumber;
  uint32_t newNumber;
  TCosObj* copy;
  // Creation order: of two copies of one page (selected twice), lookups
  // find the first.
  uint32_t order;
  uint8_t page;   // the copy of a selected page
  uint8_t field;  // a field above a copied widget, its Kids not followed
};

// What Find answers for an object that was not copied. References to such
// objects do not stay: readers take a reference to object 0 for a broken
// file, not for null.
constexpr NewRef kNotCopied{0, 65535};

bool IsNumber(const TCosObj* o) { return o->type == CosTypeInteger || o->type == CosTypeReal; }

// The inheritable attributes a page may take from its tree.
constexpr const names::StdName* kInheritable[] = {&names::Resources, &names::MediaBox, &names::CropBox,
                                                  &names::Rotate};

// A node's own value of an inheritable attribute when it has the form
// inheritance accepts, else null.
TCosObj* InheritableValue(TPDFDoc* doc, TCosObj* node, const names::StdName& key) {
  TCosObj* v = cos::DictValueByName(node, cos::KeyAtom(doc, key));
  if (&key == &names::Resources) return v->type == CosTypeDictionary ? v : nullptr;
  if (&key == &names::Rotate) return IsNumber(v) ? v : nullptr;
  return v->type == CosTypeArray && v->arr.count == 4 ? v : nullptr;
}

void DropNullItems(TCosObj* list) {
  for (uint32_t i = list->arr.count; i > 0; --i)
    if (cos::IsNullObject(list->arr.items[i - 1])) cos::ArrayRemove(list, i - 1);
}

class Copier final : public CopyLookup {
 public:
  explicit Copier(TPDFDocumentConnection* c)
      : src_(c->source),
        dst_(c->destination),
        map_(ctx::MakeVector<CopyRecord>(c->lib)),
        copies_(0, std::hash<uint32_t>(), std::equal_to<uint32_t>(),
                ctx::Allocator<std::pair<const uint32_t, uint32_t>>(c->lib)),
        work_(ctx::MakeVector<TCosObj*>(c->lib)),
        type_(cos::KeyAtom(src_, names::Type)),
        page_(cos::KeyAtom(src_, names::Page)),
        pages_(cos::KeyAtom(src_, names::Pages)),
        catalog_(cos::KeyAtom(src_, names::Catalog)),
        parent_(cos::KeyAtom(src_, names::Parent)),
        beads_(cos::KeyAtom(src_, names::B)),
        kids_(cos::KeyAtom(src_, names::Kids)),
        subtype_(cos::KeyAtom(src_, names::Subtype)),
        widget_(cos::KeyAtom(src_, names::Widget)),
        dstParent_(cos::KeyAtom(dst_, names::Parent)),
        dstBeads_(cos::KeyAtom(dst_, names::B)),
        dstKids_(cos::KeyAtom(dst_, names::Kids)) {}

  // Copies the page and everything it reaches that was not copied yet.
  // The walk keeps its own work list: depth and cycles in the source cost
  // memory and one visit per object, never stack.
  void CopyGraph(TCosObj* page, TPDFPageSelection& selection) {
    work_.clear();
    TCosObj* copy = CopyObject(page, kPage);
    selection.copiedPage = copy;
    selection.copiedBefore = CopiesOf(page->id.number) > 1 ? 1 : 0;
    Drain();
  }

  // A copied widget keeps its place in the form: every field above it
  // comes along up to the top-level one, each with what it holds but its
  // Kids, which afterwards keep only the kids that were copied. Widgets on
  // pages left behind so stay behind.
  void CopyFieldChains() {
    EntryMarks<uint8_t> climbed(src_, MarkHolding::kSparse);
    // The map grows while it is read: fields copied here may hold widgets
    // of their own (a field's value pointing at one) and are read in turn.
    for (size_t k = 0; k < map_.size(); ++k) {
      TCosObj* node = GetFromDoc(src_, map_[k].oldNumber);
      if (!IsWidget(node)) continue;
      for (;;) {
        TCosObj* parent = cos::DictValueByName(node, parent_);
        if (parent->type != CosTypeDictionary || !parent->indirect || Stops(parent)) break;
        const uint32_t number = parent->id.number;
        if (number >= src_->entryCount || climbed.Get(number)) break;  // known already, or a loop
        climbed[number] = 1;
        if (CopiesOf(number) == 0) {
          work_.clear();
          CopyObject(parent, kField);
          TCosObj* kids = cos::DictValueByNameRaw(parent, kids_);
          if (kids->type == CosTypeReference) {
            TCosObj* list = GetFromDoc(src_, kids->ref.number);
            if (list->indirect && list->type == CosTypeArray && CopiesOf(list->id.number) == 0)
              CopyObject(list, kList);
          }
          Drain();
        }
        node = parent;
      }
    }
  }

  // Copies a value the destination takes directly (the form's default
  // resources), with the objects it reaches; RemapDirect rewrites it once
  // the map is sorted.
  TCosObj* CopyDirect(TCosObj* value) {
    cos::CosPtr copy(cos::Copy(dst_, value));
    work_.clear();
    PushContents(value, kObject);
    Drain();
    return copy.release();
  }
  void RemapDirect(TCosObj* copy) { Remap(copy, false); }

  // True when the source object was copied in this run.
  bool Copied(uint32_t oldNumber) const override { return CopiesOf(oldNumber) != 0; }

  // Closes up the Kids of the fields carried above copied widgets.
  void TrimFieldKids() {
    for (const CopyRecord& r : map_) {
      if (!r.field) continue;
      TCosObj* kids = cos::DictValueByName(r.copy, dstKids_);
      if (kids->type == CosTypeArray) DropNullItems(kids);
    }
  }

  void SortMap() {
    std::sort(map_.begin(), map_.end(), [](const CopyRecord& a, const CopyRecord& b) {
      return a.oldNumber != b.oldNumber ? a.oldNumber < b.oldNumber : a.order < b.order;
    });
  }

  NewRef Find(uint32_t oldNumber) const override {
    auto hit = std::lower_bound(map_.begin(), map_.end(), oldNumber,
                                [](const CopyRecord& r, uint32_t n) { return r.oldNumber < n; });
    if (hit == map_.end() || hit->oldNumber != oldNumber) return kNotCopied;
    return NewRef{hit->newNumber, 0};
  }

  // Rewrites every reference inside every copy to the destination's
  // numbers.
  void RemapAll() {
    for (const CopyRecord& r : map_) Remap(r.copy, r.page != 0);
  }

 private:
  // Pages are copied only as selections; the page tree's inner nodes and
  // the catalog never. Following a reference into one of them (an
  // annotation's P, a destination, a stray pointer to the catalog) would
  // copy pages that were not asked for, or the whole document.
  bool Stops(TCosObj* target) {
    if (target->type != CosTypeDictionary) return false;
    TCosObj* type = cos::DictValueByName(target, type_);
    if (type->type != CosTypeName) return false;
    return type->atom == page_ || type->atom == pages_ || type->atom == catalog_;
  }

  // The copies made of a source object in this run.
  uint32_t CopiesOf(uint32_t number) const {
    const auto hit = copies_.find(number);
    return hit != copies_.end() ? hit->second : 0;
  }

  // What is followed from a copied object.
  enum Walk : uint8_t {
    kObject,  // everything but Parent
    kPage,    // a selected page: nor its B
    kField,   // a field above a copied widget: nor its Kids
    kList,    // the Kids array of such a field: nothing
  };

  bool IsWidget(TCosObj* o) {
    if (o->type != CosTypeDictionary) return false;
    TCosObj* subtype = cos::DictValueByName(o, subtype_);
    return subtype->type == CosTypeName && subtype->atom == widget_;
  }

  void Drain() {
    DrainWalk(
        work_,
        [&](TCosObj* ref) -> TCosObj* {
          TCosObj* target = GetFromDoc(src_, ref->ref.number);
          // A target with a new number is copied already.
          if (target->indirect && !Stops(target) && CopiesOf(target->id.number) == 0)
            CopyObject(target, kObject);
          return nullptr;
        },
        [&](TULAtom key) { return key == parent_; });
  }

  TCosObj* CopyObject(TCosObj* o, Walk walk) {
    const uint32_t number = o->id.number;
    if (map_.size() == map_.capacity()) map_.reserve(std::max<size_t>(16, map_.capacity() * 2));
    uint32_t& copies = copies_[number];
    cos::CosPtr copy(cos::Copy(dst_, o));
    AddToDoc(dst_, copy.get());
    TCosObj* registered = copy.release();
    ++copies;
    map_.push_back(CopyRecord{number, registered->id.number, registered, static_cast<uint32_t>(map_.size()),
                              static_cast<uint8_t>(walk == kPage ? 1 : 0),
                              static_cast<uint8_t>(walk == kField ? 1 : 0)});
    PushContents(o, walk);
    return registered;
  }

  // Queues what a source object holds that may lead to more objects. A
  // Parent leads up a tree (the page tree, a field's ancestors), and a
  // page's B to the article threads through other pages: neither is
  // followed.
  void PushContents(TCosObj* o, Walk walk) {
    if (walk == kList) return;
    PushValues(work_, o, [&](TULAtom key) {
      return key == parent_ || (walk == kPage && key == beads_) || (walk == kField && key == kids_);
    });
  }

  // A Parent that points at a copied object is rewritten like any
  // reference; one whose target stayed behind (the source's page tree, a
  // field's ancestors) is removed rather than left with a number that
  // means another object here. A page's Parent is set when it is appended.
  bool KeepParent(TCosObj* value) const {
    return value->type == CosTypeReference && Find(value->ref.number).number != 0;
  }

  // Points a reference at the copy of its target; false when the target
  // was not copied.
  bool Retarget(TCosObj* ref) const {
    const NewRef to = Find(ref->ref.number);
    if (to.number == 0) return false;
    ref->ref.number = to.number;
    ref->ref.generation = to.generation;
    return true;
  }

  // A reference whose target was not copied (an unselected page, an object
  // the source lacks) becomes null: an array item in its place, a
  // dictionary value by leaving its key out, which means the same.
  void Remap(TCosObj* copy, bool page) {
    work_.clear();
    work_.push_back(copy);
    while (!work_.empty()) {
      TCosObj* o = work_.back();
      work_.pop_back();
      switch (o->type) {
        case CosTypeReference:
          // Only a copy that is itself a reference comes here; the
          // references inside a copy are handled by their holder. It has no
          // holder to leave it out, so it keeps the number no object has.
          if (!Retarget(o)) {
            o->ref.number = kNotCopied.number;
            o->ref.generation = kNotCopied.generation;
          }
          break;
        case CosTypeArray:
          for (uint32_t i = o->arr.count; i > 0; --i) {
            TCosObj*& item = o->arr.items[i - 1];
            if (item->type == CosTypeReference) {
              if (!Retarget(item)) {
                cos::Free(item);
                item = NullOf(dst_);
              }
            } else if (item->type & kWalkedTypes) {
              work_.push_back(item);
            }
          }
          break;
        case CosTypeStream:
        case CosTypeDictionary: {
          TCosObj* d = o->type == CosTypeStream ? o->stm.dict : o;
          const bool top = o == copy;
          for (uint32_t i = d->dict.count; i > 0; --i) {
            const cos::CosPair& pair = d->dict.pairs[i - 1];
            const bool drop = (pair.key == dstParent_ && (page && top ? true : !KeepParent(pair.value))) ||
                              (page && top && pair.key == dstBeads_);
            if (drop || (pair.value->type == CosTypeReference && !Retarget(pair.value))) {
              cos::DictRemoveKey(d, pair.key);
              continue;
            }
            if ((pair.value->type & kWalkedTypes) && pair.value->type != CosTypeReference)
              work_.push_back(pair.value);
          }
          break;
        }
        default:
          break;
      }
    }
  }

  TPDFDoc* src_;
  TPDFDoc* dst_;
  ctx::Vector<CopyRecord> map_;
  // By source object number, the copies made of it; kept apart from the
  // source's table, so that a run costs what it copies.
  std::unordered_map<uint32_t, uint32_t, std::hash<uint32_t>, std::equal_to<uint32_t>,
                     ctx::Allocator<std::pair<const uint32_t, uint32_t>>>
      copies_;
  ctx::Vector<TCosObj*> work_;
  TULAtom type_, page_, pages_, catalog_, parent_, beads_, kids_, subtype_, widget_;
  TULAtom dstParent_, dstBeads_, dstKids_;
};

// The source's named destinations, for the links of copied pages: a name
// means nothing in another document (or another destination there), so
// such a link gets the explicit destination the name stood for.
class SourceDestinations {
 public:
  explicit SourceDestinations(TPDFDoc* src) : src_(src), tree_(ctx::MakeVector<NameTreeEntry>(LibOf(src))) {}

  // The destination array `name` (a string or a name of the destination
  // document) stands for in the source, or null.
  TCosObj* Find(TCosObj* name) {
    TCosObj* found = nullptr;
    if (name->type == CosTypeString) {
      if (!loaded_) Load();
      auto hit = std::lower_bound(tree_.begin(), tree_.end(), name, [](const NameTreeEntry& e, TCosObj* k) {
        return CompareKeys(e.key->str.bytes, e.key->str.length, k->str.bytes, k->str.length) < 0;
      });
      if (hit != tree_.end() &&
          CompareKeys(hit->key->str.bytes, hit->key->str.length, name->str.bytes, name->str.length) == 0)
        found = hit->value;
    } else if (name->type == CosTypeName) {
      TCosObj* dests = cos::DictValueByName(src_->root, cos::KeyAtom(src_, names::Dests));
      const core::AtomNode* text = core::AtomNodeOf(cos::LibOf(name), name->atom);
      if (dests->type == CosTypeDictionary && text != nullptr && core::ExistsAtom(LibOf(src_), text->text))
        found = cos::DictValueByName(dests, core::StringToAtom(LibOf(src_), text->text, text->length));
    }
    if (found != nullptr && found->type == CosTypeDictionary)
      found = cos::DictValueByName(found, cos::KeyAtom(src_, names::D));
    return found != nullptr && found->type == CosTypeArray ? found : nullptr;
  }

 private:
  void Load() {
    loaded_ = true;
    if (src_->root->type != CosTypeDictionary) return;
    TCosObj* names = cos::DictValueByName(src_->root, cos::KeyAtom(src_, names::Names));
    if (names->type != CosTypeDictionary) return;
    NameTreeEntries(src_, cos::DictValueByName(names, cos::KeyAtom(src_, names::Dests)), tree_);
    // Of equal keys, the first in the tree counts.
    std::stable_sort(tree_.begin(), tree_.end(), [](const NameTreeEntry& a, const NameTreeEntry& b) {
      return CompareKeys(a.key->str.bytes, a.key->str.length, b.key->str.bytes, b.key->str.length) < 0;
    });
  }

  TPDFDoc* src_;
  ctx::Vector<NameTreeEntry> tree_;
  bool loaded_ = false;
};

// Puts copied pages' lists and links in order once every reference points
// into the destination.
class PageTidier {
 public:
  PageTidier(TPDFDocumentConnection* c, const Copier& copier)
      : dst_(c->destination),
        copier_(copier),
        named_(c->source),
        sameDocument_(c->source == c->destination) {}

  // Lists that lost items to objects not copied close up: a content
  // stream or an annotation that is null has no meaning in them, and
  // readers complain about it. A link whose destination page stayed behind
  // loses its destination (or its go-to action) and does nothing, rather
  // than leading readers to a page that is not there.
  void Tidy(TCosObj* page) {
    TCosObj* contents = cos::DictValueByName(page, cos::KeyAtom(dst_, names::Contents));
    if (contents->type == CosTypeArray) DropNullItems(contents);
    TCosObj* annots = cos::DictValueByName(page, cos::KeyAtom(dst_, names::Annots));
    if (annots->type != CosTypeArray) return;
    DropNullItems(annots);
    const TULAtom destKey = cos::KeyAtom(dst_, names::Dest), actionKey = cos::KeyAtom(dst_, names::A),
                  targetKey = cos::KeyAtom(dst_, names::D);
    for (uint32_t i = 0; i < annots->arr.count; ++i) {
      TCosObj* annot = cos::ArrayItem(annots, i);
      if (annot->type != CosTypeDictionary) continue;
      if (!Settle(annot, destKey)) cos::DictRemoveKey(annot, destKey);
      TCosObj* action = cos::DictValueByName(annot, actionKey);
      if (action->type != CosTypeDictionary) continue;
      TCosObj* kind = cos::DictValueByName(action, cos::KeyAtom(dst_, names::S));
      if (kind->type == CosTypeName && kind->atom == cos::KeyAtom(dst_, names::GoTo) &&
          !Settle(action, targetKey))
        cos::DictRemoveKey(annot, actionKey);
    }
  }

 private:
  // Makes the destination under `key` one that leads to a page here;
  // false when it leads nowhere.
  bool Settle(TCosObj* holder, TULAtom key) {
    TCosObj* dest = cos::DictValueByName(holder, key);
    if (dest->type == CosTypeArray)
      return dest->arr.count == 0 || !cos::IsNullObject(cos::ArrayItemRaw(dest, 0));
    if (sameDocument_ || (dest->type != CosTypeString && dest->type != CosTypeName)) return true;
    TCosObj* named = named_.Find(dest);
    if (named == nullptr || named->arr.count == 0) return false;
    TCosObj* page = cos::ArrayItemRaw(named, 0);
    if (page->type != CosTypeReference) return false;
    const NewRef to = copier_.Find(page->ref.number);
    if (to.number == 0) return false;
    cos::CosPtr made(cos::ArrayNew(dst_, false, named->arr.count));
    cos::Append(made.get(), cos::RefNew(dst_, to.number, to.generation));
    for (uint32_t i = 1; i < named->arr.count; ++i) {
      // The view's numbers and names; anything else is taken as unset.
      TCosObj* item = cos::ArrayItem(named, i);
      cos::Append(made.get(), item->type & (CosTypeInteger | CosTypeReal | CosTypeName)
                                  ? cos::Copy(dst_, item)
                                  : NullOf(dst_));
    }
    cos::Put(holder, key, made.release());
    return true;
  }

  TPDFDoc* dst_;
  const Copier& copier_;
  SourceDestinations named_;
  bool sameDocument_;
};

// What one copy run has changed in the destination, undone unless the run
// completes: the pages appended, what the form was given, and every
// object made (all of them numbered from `firstNew` on, since the table
// only ever appends).
class Changes {
 public:
  explicit Changes(TPDFDoc* dst) : dst_(dst), firstNew_(dst->entryCount), form_(dst) {}
  ~Changes() {
    if (!done_) Undo();
  }
  Changes(const Changes&) = delete;
  Changes& operator=(const Changes&) = delete;

  void PageAppended(TCosObj* kids, TCosObj* count) {
    kids_ = kids;
    count_ = count;
    ++pages_;
  }
  FormChanges& Form() { return form_; }
  void Done() { done_ = true; }

 private:
  void Undo() noexcept {
    form_.Undo();
    for (; pages_ > 0; --pages_) {
      cos::ArrayRemove(kids_, kids_->arr.count - 1);
      --count_->intValue;
      TPDFList* list = dst_->pages;
      auto* entry = static_cast<TPDFPageEntry*>(list->items[--list->count]);
      cos::Free(entry->inherited);
      MemFree(LibOf(dst_), entry);
    }
    // The last first: each discard cuts the table back to the entry
    // before, so that this costs the objects made, whatever their numbers.
    while (dst_->entryCount > firstNew_) {
      const uint32_t before = dst_->entryCount;
      DiscardFromDoc(dst_, before - 1);
      if (dst_->entryCount >= before) break;
    }
  }

  TPDFDoc* dst_;
  uint32_t firstNew_;
  bool done_ = false;
  TCosObj* kids_ = nullptr;
  TCosObj* count_ = nullptr;
  uint32_t pages_ = 0;
  FormChanges form_;
};

// A copy of a box value with its corners in order, the lower left first,
// as readers take a box that names two other corners; each number keeps
// the form it was written in.
TCosObj* BoxInOrder(TPDFDoc* dst, TCosObj* box) {
  TCosObj* const* items = box->arr.items;
  uint32_t order[4] = {0, 1, 2, 3};
  if (std::all_of(items, items + 4, [](const TCosObj* o) { return IsNumber(o); }))
    for (uint32_t i = 0; i < 2; ++i)
      if (cos::NumberGetValue(items[i]) > cos::NumberGetValue(items[i + 2]))
        std::swap(order[i], order[i + 2]);
  cos::CosPtr copy(cos::ArrayNew(dst, false, 4));
  for (uint32_t i : order) cos::Append(copy.get(), cos::Copy(dst, items[i]));
  return copy.release();
}

// A page copied under the destination's root takes whatever inheritable
// attribute the root carries and the page lacks: the source showed such a
// page without rotation, with its crop box equal to its media box and
// without resources, so it says so itself. What is still inherited then
// (a media box the page never had) goes into its page-list entry.
TCosObj* SettleInheritance(TPDFDoc* dst, TCosObj* root, TCosObj* page) {
  for (const names::StdName* key : kInheritable) {
    const TULAtom k = cos::KeyAtom(dst, *key);
    if (InheritableValue(dst, root, *key) == nullptr || cos::DictValueByName(page, k)->type != CosTypeNull)
      continue;
    if (key == &names::Rotate) {
      cos::PutInt(page, k, 0);
    } else if (key == &names::Resources) {
      cos::Put(page, k, cos::DictNew(dst, false, 1));
    } else if (key == &names::CropBox) {
      TCosObj* media = InheritableValue(dst, page, names::MediaBox);
      if (media != nullptr) cos::Put(page, k, BoxInOrder(dst, media));
    }
  }
  cos::CosPtr inherited;
  for (const names::StdName* key : kInheritable) {
    const TULAtom k = cos::KeyAtom(dst, *key);
    TCosObj* v = InheritableValue(dst, root, *key);
    if (v == nullptr || cos::DictValueByName(page, k)->type != CosTypeNull) continue;
    if (!inherited) inherited.reset(cos::DictNew(dst, false, 2));
    cos::Put(inherited.get(), k, cos::Copy(dst, v));
  }
  return inherited ? inherited.release() : NullOf(dst);
}

// Appends the copied pages, in selection order, directly under the
// destination's page tree root.
void AppendCopiedPages(TPDFDocumentConnection* c, uint32_t sourcePages, Changes& changes) {
  TPDFDoc* dst = c->destination;
  TPDFLib* lib = LibOf(dst);
  TCosObj* root = cos::DictValueByName(dst->root, cos::KeyAtom(dst, names::Pages));
  TCosObj* count = cos::DictValueByName(root, cos::KeyAtom(dst, names::Count));
  TCosObj* kids = cos::DictValueByName(root, cos::KeyAtom(dst, names::Kids));
  // The page list was built, so the root is a dictionary with a Count and
  // Kids of their types; it must also be one the pages can point at.
  if (!root->indirect || count->type != CosTypeInteger || kids->type != CosTypeArray)
    Raise(lib, err::kIllegalCosObject);
  uint32_t n = 0;
  for (uint32_t i = 0; i < c->selectionCount; ++i)
    if (static_cast<uint32_t>(c->selections[i].pageIndex) < sourcePages) ++n;
  if (static_cast<int64_t>(count->intValue) + n > INT32_MAX) Raise(lib, err::kIllegalCosObject);
  TPDFList* list = dst->pages;
  // By the growth rule: a page copied per run grows the list as appends do.
  if (list->capacity - list->count < n) {
    uint32_t capacity = list->capacity;
    while (capacity - list->count < n) {
      const uint32_t grown = GrowCapacity(capacity);
      if (grown <= capacity) Raise(lib, err::kNotEnoughMemory);
      capacity = grown;
    }
    core::ListSetCapacity(list, capacity);
  }
  const TULAtom parentKey = cos::KeyAtom(dst, names::Parent);
  for (uint32_t i = 0; i < c->selectionCount; ++i) {
    TPDFPageSelection& s = c->selections[i];
    if (static_cast<uint32_t>(s.pageIndex) >= sourcePages) continue;
    TCosObj* page = s.copiedPage;
    cos::CosPtr inherited(SettleInheritance(dst, root, page));
    cos::DictAppend(page, parentKey, root);
    auto* entry = AllocRecord<TPDFPageEntry>(lib);
    MarkListedPage(page);
    entry->page = page;
    entry->inherited = inherited.release();
    entry->doc = dst;
    try {
      cos::ArrayAppend(kids, page);
    } catch (...) {
      cos::Free(entry->inherited);
      MemFree(lib, entry);
      throw;
    }
    ++count->intValue;
    core::ListAppend(list, entry);  // room was made above
    changes.PageAppended(kids, count);
  }
}

// The header states one digit after "1."; a later version is stated as
// the last such one.
constexpr int32_t kHighestMinorVersion = 7;
constexpr char kVersionKey[] = "Version";

// The version a document declares: its header's, or its catalog's Version
// (a name such as /1.6) when that is later.
int32_t DeclaredVersion(TPDFDoc* d) {
  const int32_t header = d->minorVersion;
  TPDFLib* lib = LibOf(d);
  // A key never read into this context cannot be in the catalog.
  if (d->root->type != CosTypeDictionary || !core::ExistsAtom(lib, kVersionKey)) return header;
  TCosObj* v = cos::DictValueByName(d->root, core::StringToAtom(lib, kVersionKey));
  if (v->type != CosTypeName) return header;
  const core::AtomNode* text = core::AtomNodeOf(lib, v->atom);
  // A digit, a full stop and a few digits; anything else states nothing.
  if (text == nullptr || text->length < 3 || text->length > 8 || text->text[1] != '.') return header;
  const auto digit = [](char ch) { return ch >= '0' && ch <= '9'; };
  if (!digit(text->text[0])) return header;
  int32_t minor = 0;
  for (uint32_t i = 2; i < text->length; ++i) {
    if (!digit(text->text[i])) return header;
    minor = minor * 10 + (text->text[i] - '0');
  }
  const int32_t major = text->text[0] - '0';
  const int32_t declared = major > 1    ? kHighestMinorVersion
                           : major == 1 ? std::min(minor, kHighestMinorVersion)
                                        : 0;
  return std::max(header, declared);
}

void ClearSelections(TPDFDocumentConnection* c) noexcept {
  MemFree(c->lib, c->selections);
  c->selections = nullptr;
  c->selectionCount = 0;
}

}  // namespace

TPDFDocumentConnection* CreateConnection(TPDFDoc* source, TPDFDoc* destination) {
  auto* c = AllocRecord<TPDFDocumentConnection>(LibOf(source));
  c->source = source;
  c->destination = destination;
  c->lib = LibOf(source);
  return c;
}

void SelectPage(TPDFDocumentConnection* c, int32_t pageIndex) {
  uint32_t capacity = c->selectionCount;
  ResizeArray(c->lib, c->selections, capacity, c->selectionCount + 1);
  c->selections[c->selectionCount++] = TPDFPageSelection{pageIndex, nullptr, 0, c->source->pagesDropped};
}

void CopyPages(TPDFDocumentConnection* c) {
  if (c->selectionCount == 0) return;
  TPDFDoc* src = c->source;
  TPDFDoc* dst = c->destination;
  for (uint32_t i = 0; i < c->selectionCount; ++i)
    if (c->selections[i].pagesDropped != src->pagesDropped) Raise(LibOf(src), err::kOutOfBound);
  // What a source built in memory still holds back (open paint boxes'
  // lengths, pending form controls, used fonts' subsets) is written into
  // its objects first, as a save would, so that the copies are complete.
  CompletePending(src);
  TPDFList* sourcePages = PageList(src);
  PageList(dst);
  const uint32_t pageCount = sourcePages->count;
  auto valid = [&](const TPDFPageSelection& s) { return static_cast<uint32_t>(s.pageIndex) < pageCount; };
  // The pages copied carry what they inherit themselves; the others are
  // left as they are, so that a run costs what it copies.
  for (uint32_t i = 0; i < c->selectionCount; ++i) {
    c->selections[i].copiedPage = nullptr;
    c->selections[i].copiedBefore = 0;
    if (valid(c->selections[i]))
      FlattenPageAttributes(static_cast<TPDFPageEntry*>(sourcePages->items[c->selections[i].pageIndex]));
  }

  Changes changes(dst);
  Copier copier(c);
  bool any = false;
  for (uint32_t i = 0; i < c->selectionCount; ++i) {
    TPDFPageSelection& s = c->selections[i];
    if (!valid(s)) continue;
    copier.CopyGraph(static_cast<TPDFPageEntry*>(sourcePages->items[s.pageIndex])->page, s);
    any = true;
  }
  cos::CosPtr resources;
  bool listed = false;
  if (any) {
    copier.CopyFieldChains();
    TCosObj* carried = FormResourcesToCarry(src, dst, copier);
    if (carried != nullptr) resources.reset(copier.CopyDirect(carried));
    copier.SortMap();
    copier.RemapAll();
    if (resources) copier.RemapDirect(resources.get());
    copier.TrimFieldKids();
    PageTidier tidier(c, copier);
    for (uint32_t i = 0; i < c->selectionCount; ++i)
      if (valid(c->selections[i])) tidier.Tidy(c->selections[i].copiedPage);
    // Each further copy of a page gets a Contents array of its own, so that
    // adding content to one copy leaves the other as it was; the streams
    // stay shared.
    const TULAtom contentsKey = cos::KeyAtom(dst, names::Contents);
    for (uint32_t i = 0; i < c->selectionCount; ++i) {
      TPDFPageSelection& s = c->selections[i];
      if (!valid(s) || !s.copiedBefore) continue;
      TCosObj* contents = cos::DictValueByName(s.copiedPage, contentsKey);
      if (contents->type == CosTypeArray && contents->indirect)
        cos::Put(s.copiedPage, contentsKey, cos::Copy(dst, contents));
    }
    AppendCopiedPages(c, pageCount, changes);
    listed = CarryFormFields(c, copier, changes.Form(), resources);
  }
  changes.Done();
  if (any) {
    // The pages may hold what the source's version brought in (soft masks,
    // transparency groups): the destination states that version.
    SetVersion(dst, DeclaredVersion(src));
  }
  // The field list shows the form as it was: the next use builds it again
  // (the interactive layer builds whenever the list is not marked loaded).
  if (listed) dst->fieldListLoaded = 0;
  ClearSelections(c);
}

void FreeConnection(TPDFDocumentConnection* c) noexcept {
  if (c == nullptr) return;
  TPDFLib* lib = c->lib;
  ClearSelections(c);
  MemFree(lib, c);
}

}  // namespace orvo::doc

using namespace orvo;

extern "C" {

ORVO_API TPDFDocumentConnection* PDFCreateDocumentConnection(TPDFDoc* source, TPDFDoc* destination) {
  if (destination == nullptr) return nullptr;
  return api::CallOn<TPDFDoc, TPDFDocumentConnection*>(
      source, nullptr, [&] { return doc::CreateConnection(source, destination); });
}
ORVO_API void PDFSelectPageFromSourceDocument(TPDFDocumentConnection* connection, int pageIndex) {
  api::CallOnVoid(connection, [&] { doc::SelectPage(connection, pageIndex); });
}
ORVO_API void PDFCopyPagesToDestinationDocument(TPDFDocumentConnection* connection) {
  api::CallOnVoid(connection, [&] { doc::CopyPages(connection); });
}
ORVO_API void PDFFreeDocumentConnection(TPDFDocumentConnection* connection) {
  doc::FreeConnection(connection);
}

}  // extern "C"

/*
 * Reshapes a document's objects before a linearized save. Inherited page attributes leave the
 * intermediate page-tree nodes, and catalog and Info entries stop sharing page dictionaries.
 * Outline items become indirect objects with their back links, and article beads gain their thread
 * and page links. Each walk marks visited objects by number in an EntryMarks table, so shared
 * nodes and cycles are handled once.
 */
#include "document/linearized_prepare.h"

#include "core/atoms.h"
#include "core/memory.h"
#include "cos/cos_build.h"
#include "document/indirect_values.h"
#include "document/object_table.h"
#include "document/page_tree.h"

namespace orvo::doc {

// Walks the tree from the catalog's Pages with an explicit stack. A node with a Kids array loses
// MediaBox, CropBox, Resources and Rotate; a node without one is taken as a page and left whole.
void StripInheritedFromTree(TPDFDoc* doc) {
  TPDFLib* lib = LibOf(doc);
  static constexpr const names::StdName* kInheritable[] = {&names::MediaBox, &names::CropBox,
                                                           &names::Resources, &names::Rotate};
  TCosObj* root = cos::DictValueByName(doc->root, CachedAtom(lib, names::Pages));
  EntryMarks<uint8_t> seen(doc);
  auto work = ctx::MakeVector<TCosObj*>(lib);
  if (root->type == CosTypeDictionary) work.push_back(root);
  const TULAtom kids = CachedAtom(lib, names::Kids);
  while (!work.empty()) {
    TCosObj* node = work.back();
    work.pop_back();
    // Only indirect nodes are marked; one numbered past the table is skipped.
    if (node->indirect) {
      if (node->id.number >= doc->entryCount || seen.Get(node->id.number)) continue;
      seen[node->id.number] = 1;
    }
    TCosObj* list = cos::DictValueByName(node, kids);
    if (list->type != CosTypeArray) continue;  // a page
    for (const names::StdName* key : kInheritable) cos::DictRemoveKey(node, CachedAtom(lib, *key));
    for (uint32_t i = 0; i < list->arr.count; ++i) {
      TCosObj* kid = cos::ArrayItem(list, i);
      if (kid->type == CosTypeDictionary) work.push_back(kid);
    }
  }
}

namespace {

// The place of `key`'s value in a dictionary, or null when it has none.
TCosObj** ValueSlot(TCosObj* dict, TULAtom key) {
  // Returns the first pair with that key; the address lets a caller replace the value in place.
  for (uint32_t i = 0; i < dict->dict.count; ++i)
    if (dict->dict.pairs[i].key == key) return &dict->dict.pairs[i].value;
  return nullptr;
}

}  // namespace

// Any catalog entry other than Pages whose value is a page dictionary, and Info when it is one,
// gets a new indirect copy, so the page object is no longer reached from there.
void DetachPagesFromDocumentEntries(TPDFDoc* doc) {
  TPDFLib* lib = LibOf(doc);
  EntryMarks<uint8_t> isPage(doc);
  for (uint32_t i = 0; i < PageCount(doc); ++i) {
    TCosObj* page = PageEntry(doc, i)->page;
    if (page->indirect && page->id.number < doc->entryCount) isPage[page->id.number] = 1;
  }
  auto named = [&](TCosObj* o) {
    return o->type == CosTypeDictionary && o->indirect && o->id.number < doc->entryCount &&
           isPage.Get(o->id.number);
  };
  TCosObj* catalog = doc->root;
  const TULAtom pagesKey = CachedAtom(lib, names::Pages);
  for (uint32_t i = 0; i < catalog->dict.count; ++i) {
    cos::CosPair& pair = catalog->dict.pairs[i];
    if (pair.key == pagesKey || !named(cos::Resolve(pair.value))) continue;
    // The copy is made before StoreIndirect replaces the slot's old value and frees it.
    StoreIndirect(doc, catalog, &pair.value, cos::CosPtr(cos::Copy(doc, cos::Resolve(pair.value))));
  }
  if (named(doc->info)) {
    cos::CosPtr copy(cos::Copy(doc, doc->info));
    AddToDoc(doc, copy.get());
    doc->info = copy.release();
  }
}

// A direct Outlines dictionary is made indirect first. Each node's children are then followed
// through First and then Next. Every direct child gets Parent and Prev and then a number, and is
// pushed so that its own children are walked in turn.
void MakeOutlineTreeIndirect(TPDFDoc* doc) {
  TPDFLib* lib = LibOf(doc);
  TCosObj* catalog = doc->root;
  const TULAtom firstKey = CachedAtom(lib, names::First), nextKey = CachedAtom(lib, names::Next),
                lastKey = CachedAtom(lib, names::Last);
  TCosObj** rootSlot = ValueSlot(catalog, CachedAtom(lib, names::Outlines));
  if (rootSlot == nullptr) return;
  if ((*rootSlot)->type == CosTypeDictionary && !(*rootSlot)->indirect)
    MakeIndirectInPlace(doc, catalog, rootSlot);
  TCosObj* root = cos::Resolve(*rootSlot);
  if (root->type != CosTypeDictionary || !root->indirect) return;
  EntryMarks<uint8_t> seen(doc);
  auto first = [&](TCosObj* o) {
    if (seen.Get(o->id.number)) return false;
    seen[o->id.number] = 1;
    return true;
  };
  auto work = ctx::MakeVector<TCosObj*>(lib);
  first(root);
  work.push_back(root);
  while (!work.empty()) {
    TCosObj* node = work.back();
    work.pop_back();
    TCosObj* holder = node;
    TULAtom key = firstKey;
    TCosObj* prior = nullptr;
    for (TCosObj** slot; (slot = ValueSlot(holder, key)) != nullptr;) {
      TCosObj* item = cos::Resolve(*slot);
      if (item->type != CosTypeDictionary) break;
      if (!item->indirect) {
        // The links go in first: a save that fails part way leaves the
        // item direct, to be done again.
        cos::Put(item, names::Parent, RefTo(doc, node));
        if (prior != nullptr) cos::Put(item, names::Prev, RefTo(doc, prior));
        MakeIndirectInPlace(doc, holder, slot);
      }
      // A child already seen ends this chain, so a Next that loops back stops the walk.
      if (!first(item)) break;
      work.push_back(item);
      prior = item;
      holder = item;
      key = nextKey;
    }
    // A Last held directly is replaced by a reference to the last child reached; a Last that is
    // already a reference is left as it is.
    TCosObj** lastSlot = ValueSlot(node, lastKey);
    if (prior != nullptr && lastSlot != nullptr && (*lastSlot)->type == CosTypeDictionary)
      cos::Put(node, lastKey, RefTo(doc, prior));
  }
}

// For each indirect thread whose first bead is indirect, follows the N chain. Each bead whose T is
// not the thread gets one naming it. Its page's B array, made when missing, gains a reference to
// the bead unless one is already there. Returns the Threads value whatever its type.
TCosObj* FixThreadBeads(TPDFDoc* doc) {
  TPDFLib* lib = LibOf(doc);
  TCosObj* threads = cos::DictValueByName(doc->root, CachedAtom(lib, names::Threads));
  if (threads->type != CosTypeArray) return threads;
  const TULAtom f = CachedAtom(lib, names::F), t = CachedAtom(lib, names::T), p = CachedAtom(lib, names::P),
                n = CachedAtom(lib, names::N), b = CachedAtom(lib, names::B);
  EntryMarks<uint32_t> seen(doc);
  uint32_t stamp = 0;
  for (uint32_t i = 0; i < threads->arr.count; ++i) {
    TCosObj* thread = cos::ArrayItem(threads, i);
    if (thread->type != CosTypeDictionary || !thread->indirect) continue;
    TCosObj* first = cos::DictValueByName(thread, f);
    if (first->type != CosTypeDictionary || !first->indirect) continue;
    // A new stamp per thread, so beads marked while walking an earlier thread do not stop this
    // one.
    ++stamp;
    for (TCosObj* bead = first;;) {
      const uint32_t number = bead->id.number;
      if (number >= doc->entryCount || seen.Get(number) == stamp) break;  // the chain loops back
      seen[number] = stamp;
      if (cos::DictValueByName(bead, t) != thread)
        cos::Put(bead, names::T, cos::RefNew(doc, thread->id.number, thread->id.generation));
      TCosObj* page = cos::DictValueByName(bead, p);
      if (page->type == CosTypeDictionary && page->indirect) {
        TCosObj* list = cos::DictValueByName(page, b);
        if (list->type != CosTypeArray) {
          list = cos::ArrayNew(doc, false, 5);
          cos::Put(page, names::B, list);
        }
        bool listed = false;
        for (uint32_t k = 0; k < list->arr.count && !listed; ++k) {
          TCosObj* item = list->arr.items[k];
          listed = item->type == CosTypeReference && item->ref.number == number &&
                   item->ref.generation == bead->id.generation;
        }
        if (!listed) {
          cos::Append(list, cos::RefNew(doc, number, bead->id.generation));
        }
      }
      TCosObj* next = cos::DictValueByName(bead, n);
      // A direct or missing N ends the chain.
      if (next->type != CosTypeDictionary || !next->indirect) break;
      bead = next;
    }
  }
  return threads;
}

}  // namespace orvo::doc

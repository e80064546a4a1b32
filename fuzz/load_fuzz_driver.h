// The body of the file-loading fuzz target, shared with the regression test
// that runs it over a seed corpus: open a buffer as a PDF file, then read
// every object, decode every filtered stream, measure and write every
// object, and walk the page tree. Whatever the bytes, each step either
// works or fails with an engine error; the invariants below must hold.
#pragma once

#include <cstdint>
#include <string>

#include "core/atoms.h"
#include "cos/cos_object.h"
#include "document/document.h"
#include "document/object_table.h"
#include "document/page_tree.h"
#include "document/reader.h"
#include "document_fuzz_steps.h"

namespace orvo::fuzz {

namespace detail {

// Leaves of the page tree; a node met twice (a loop in Kids) is skipped.
inline uint32_t CountPages(TPDFDoc* doc, std::string* why) {
  TPDFLib* lib = doc::LibOf(doc);
  auto work = ctx::MakeVector<TCosObj*>(lib);
  doc::EntryMarks<uint8_t> seen(doc);
  uint32_t pages = 0;
  Try([&] { work.push_back(cos::DictValueByName(doc->root, CachedAtom(lib, names::Pages))); });
  while (!work.empty()) {
    TCosObj* node = work.back();
    work.pop_back();
    if (node->type != CosTypeDictionary) continue;
    if (!node->indirect || node->id.number >= doc->entryCount || seen.Get(node->id.number)) continue;
    seen[node->id.number] = 1;
    TCosObj* kids = doc::NullOf(doc);
    Try([&] { kids = cos::DictValueByName(node, CachedAtom(lib, names::Kids)); });
    if (kids->type != CosTypeArray) {
      ++pages;
      continue;
    }
    for (uint32_t i = kids->arr.count; i > 0; --i) Try([&] { work.push_back(cos::ArrayItem(kids, i - 1)); });
  }
  if (pages > doc::EntriesHeld(doc)) *why = "more pages than objects";
  return pages;
}

// The page list, when the tree gives one: each place an object of its
// own, so that no page call on one place changes another.
inline bool PageListIsATree(TPDFDoc* doc, std::string* why) {
  uint32_t count = 0;
  if (!Try([&] { count = doc::PageCount(doc); })) return true;
  doc::EntryMarks<uint8_t> seen(doc);
  for (uint32_t i = 0; i < count; ++i) {
    const TCosObj* page = static_cast<TPDFPageEntry*>(doc->pages->items[i])->page;
    if (page->type != CosTypeDictionary || !page->indirect || seen.Get(page->id.number) != 0) {
      *why = "page " + std::to_string(i) + " is no object of its own";
      return false;
    }
    seen[page->id.number] = 1;
  }
  return true;
}

}  // namespace detail

// Returns false, with the reason, when an invariant is broken.
inline bool RunLoad(TPDFLib* lib, const uint8_t* data, size_t size, std::string* why) {
  if (size > UINT32_MAX) return true;
  TPDFDoc* doc = nullptr;
  if (!detail::Try([&] { doc = doc::LoadFromBuffer(lib, data, static_cast<uint32_t>(size)); })) {
    if (doc != nullptr) *why = "a failed load returned a document";
    return doc == nullptr;
  }
  bool ok = true;
  if (doc->entryCount < 1 || doc->root->type != CosTypeDictionary || doc->loadFinished != 1) {
    *why = "loaded document without table, catalog or finish mark";
    ok = false;
  }
  if (doc->minorVersion < 0 || doc->minorVersion > 7) {
    *why = "minor version out of range";
    ok = false;
  }
  for (uint32_t n = doc::NextEntry(doc, 0); ok && n < doc->entryCount; n = doc::NextEntry(doc, n)) {
    TCosObj* o = doc::NullOf(doc);
    if (!detail::Try([&] { o = doc::GetFromDoc(doc, n); })) continue;
    if (o->type == CosTypeNull) continue;
    if (!o->indirect || o->id.number != n) {
      *why = "object " + std::to_string(n) + " carries another number";
      ok = false;
      break;
    }
    ok = detail::CheckObjectWrites(lib, o, n, why);
  }
  if (ok) {
    detail::CountPages(doc, why);
    ok = why->empty();
  }
  if (ok) ok = detail::PageListIsATree(doc, why);
  doc::Close(doc);
  return ok;
}

}  // namespace orvo::fuzz

// Name trees (the sorted string-keyed trees of the catalog's Names
// dictionary) and the form-redraw script kept in the JavaScript tree.
#pragma once

#include <cstdint>

#include "core/memory.h"
#include "document/document.h"

namespace orvo::doc {

// Byte order of name-tree keys: the first differing byte decides
// (unsigned); a key that is a prefix of another is the smaller.
int CompareKeys(const uint8_t* a, uint32_t aLength, const uint8_t* b, uint32_t bLength);

// Inserts `key` with `value` into the tree under `root`, or replaces the
// value of an equal key. The key goes into the leaf whose range is meant
// to hold it, and the Limits on the way down are widened to cover it. A
// malformed node on the way raises 0x40008. Returns the position of the
// key in the Names array that holds it.
//
// A tree in order (name_tree_order.h) is searched by halving, and a node
// that grows too large is split, so that an insertion costs the same at
// any size. A tree out of order, as files may hold them, is searched
// whole for the key, which must not go in twice.
uint32_t NameTreeInsert(TPDFDoc* doc, TCosObj* root, TCosObj* value, const void* key, uint32_t keyLength);

// Says whether keys are in the tree under `root`, asked many times in one
// call: by halving while the tree is in order, else (a tree read from a
// file may not be) from one walk of the whole tree. Malformed nodes are
// passed over; a node reached twice is not walked again. The tree must not
// change while the lookup is used.
class NameTreeLookup {
 public:
  NameTreeLookup(TPDFDoc* doc, TCosObj* root);
  bool Contains(const void* key, uint32_t keyLength);

 private:
  TPDFDoc* doc_;
  TCosObj* root_;
  bool ordered_ = false;
  bool walked_ = false;
  ctx::Vector<TCosObj*> keys_;  // every key, sorted, once walked
};

// `key`, or `key` with a " (n)" suffix (n from 2) that the tree under
// `root` does not hold yet; past " (100000)" 0x40008 is raised. A few
// lookups whatever the number of suffixes taken: they are found by
// doubling, then halving between one taken and one free, from the suffix
// given last for the same key when the tree still holds it. So the first
// free suffix when those taken run from 2 without a gap, and a free one
// after a taken one otherwise.
ctx::Vector<uint8_t> NameTreeUniqueKey(TPDFDoc* doc, TCosObj* root, const void* key, uint32_t length);

// One question to a NameTreeLookup.
bool NameTreeContains(TPDFDoc* doc, TCosObj* root, const void* key, uint32_t keyLength);

struct NameTreeEntry {
  TCosObj* key;    // a string
  TCosObj* value;  // resolved
};

// Every entry of the tree under `root`, in the order the tree holds them.
// Malformed nodes and entries whose key is not a string are passed over; a
// node reached twice is not walked again.
void NameTreeEntries(TPDFDoc* doc, TCosObj* root, ctx::Vector<NameTreeEntry>& out);

// The catalog's Names dictionary and its `tree` entry, each made (as an
// indirect dictionary) when it is not a dictionary.
TCosObj* NamesDictionary(TPDFDoc* doc);
TCosObj* NameTreeRoot(TPDFDoc* doc, TULAtom tree);

// Frees what the document remembers of its name trees; at the close.
void ReleaseNameTreeRecords(TPDFDoc* doc) noexcept;

// Adds (or replaces) the document-level script that makes every form
// field redraw itself when the file opens, and clears the document's
// append-redraw flag.
void AppendRedrawScript(TPDFDoc* doc);

}  // namespace orvo::doc

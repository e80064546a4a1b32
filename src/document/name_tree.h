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
// key in the Names array that received it.
uint32_t NameTreeInsert(TPDFDoc* doc, TCosObj* root, TCosObj* value, const void* key, uint32_t keyLength);

// True when the tree under `root` holds `key`. Malformed nodes are passed
// over; a node reached twice is not walked again.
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

// Adds (or replaces) the document-level script that makes every form
// field redraw itself when the file opens, and clears the document's
// append-redraw flag.
void AppendRedrawScript(TPDFDoc* doc);

}  // namespace orvo::doc

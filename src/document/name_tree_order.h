// Name trees kept in order: the check that a whole tree is in order (once
// per tree and document), the search by halving that such a tree allows,
// and the splitting of nodes that grow past their size. Used by the
// insertion and lookups of name_tree.cpp.
#pragma once

#include <cstdint>

#include "document/document.h"

namespace orvo::doc::tree {

// Real trees are a few levels deep; a longer path is a cycle or a hostile
// file, and is refused rather than followed.
constexpr uint32_t kMaxTreeDepth = 64;

struct Key {
  const uint8_t* bytes;
  uint32_t length;
};

// The key order of CompareKeys, between a string object and `k`; counted
// among the document's key probes.
int CompareTo(const TCosObj* s, Key k);
// The two strings of a node's Limits, or false when it has none that hold.
bool LimitsOf(TPDFDoc* doc, TCosObj* node, TCosObj** low, TCosObj** high);

// Room for `extra` more items in an array, so that the inserts that follow
// cannot fail. Raises 0x00002 with the array unchanged.
void Reserve(TCosObj* array, uint32_t extra);

// True when the tree under `root` was found in order, by an earlier call
// or by a check of the whole tree now (which is then remembered): every
// leaf's keys are strings in rising order within its Limits, the kids of
// every node are indirect dictionaries whose Limits rise without
// overlapping and lie within the node's own, and no node is met twice.
// Only an indirect root is remembered (by object and number); a direct
// one is checked at each call. May raise 0x00002.
bool KnownInOrder(TPDFDoc* doc, TCosObj* root);
// The tree under `root` is no longer known to be in order.
void ForgetOrder(TPDFDoc* doc, const TCosObj* root) noexcept;

// The suffix number NameTreeUniqueKey gave last for `key` in the tree under
// `root`, while that is known in order; 0 when there is none.
uint32_t LastSuffix(TPDFDoc* doc, const TCosObj* root, const uint8_t* key, uint32_t length);
// Remembers it; nothing for a tree not known in order. May raise 0x00002.
void KeepLastSuffix(TPDFDoc* doc, const TCosObj* root, const uint8_t* key, uint32_t length, uint32_t suffix);

// A node on the way from the root to a leaf, and where it sits in its
// parent's Kids (null for the root).
struct Step {
  TCosObj* node;
  TCosObj* parentKids;
  uint32_t index;
};

struct Place {
  Step path[kMaxTreeDepth];  // from the root; the last is the leaf
  uint32_t depth = 0;
  TCosObj* names = nullptr;  // the leaf's Names
  uint32_t pair = 0;         // the first pair whose key is not below the key
  bool equal = false;        // that pair's key is the key
};

enum class Located {
  kLeaf,      // `place` tells the leaf and the pair
  kEmpty,     // the root has neither Names nor (non-empty) Kids
  kDisorder,  // what the search met is not in order: the tree changed
};

// Finds where `k` belongs in a tree known to be in order, halving the kids
// of each node (the first whose range reaches up to the key, else the
// last) and the pairs of the leaf. Changes nothing.
Located Locate(TPDFDoc* doc, TCosObj* root, Key k, Place* place);

// Splits the leaf of `place` when it holds more pairs than a leaf should,
// then each node above it that holds too many kids for it: pieces go into
// new indirect nodes beside it, or below the root when the root splits.
// Returns the position in its Names array of the pair that was at `pair`
// in the leaf's. Each node is cut whole or not at all: what a cut needs is
// made before anything moves, so a failure (0x00002) leaves the node it
// was cutting as it was, and every entry in the tree once.
uint32_t SplitOversized(TPDFDoc* doc, const Place& place, uint32_t pair);

}  // namespace orvo::doc::tree

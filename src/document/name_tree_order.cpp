#include "document/name_tree_order.h"

#include <algorithm>

#include "core/atoms.h"
#include "core/memory.h"
#include "cos/cos_build.h"
#include "document/name_tree.h"
#include "document/object_table.h"

namespace orvo::doc {

// The roots of the trees found in order, by object and number: an object
// freed and another made in its place has another number, since numbers
// are not given out twice.
struct NameTreeRecords {
  struct Root {
    const TCosObj* object;
    uint32_t number;
    // The key that got a suffix last, and that suffix's number: where the
    // next search for a free one starts, once the tree is seen to hold it.
    ctx::Vector<uint8_t> suffixed;
    uint32_t suffix;
  };
  explicit NameTreeRecords(TPDFLib* lib) : roots(ctx::Allocator<Root>(lib)) {}
  ctx::Vector<Root> roots;
};

void ReleaseNameTreeRecords(TPDFDoc* doc) noexcept { DeleteInContext(LibOf(doc), doc->nameTrees); }

namespace tree {

namespace {

// The most pairs of a leaf and kids of a node that an insertion leaves;
// past that the node is cut in pieces of half as many. Readers halve a
// node's entries as we do, so a size like these costs them little.
constexpr uint32_t kLeafMost = 64;
constexpr uint32_t kKidsMost = 64;

}  // namespace

int CompareTo(const TCosObj* s, Key k) {
  cos::CountProbes(s->doc, 1);
  return CompareKeys(s->str.bytes, s->str.length, k.bytes, k.length);
}

namespace {

Key KeyOf(const TCosObj* s) { return Key{s->str.bytes, s->str.length}; }

int CompareStrings(const TCosObj* a, const TCosObj* b) { return CompareTo(a, KeyOf(b)); }

TULAtom NamesKey(TPDFDoc* doc) { return CachedAtom(LibOf(doc), names::Names); }
TULAtom KidsKey(TPDFDoc* doc) { return CachedAtom(LibOf(doc), names::Kids); }

// A kid of `kids` as the order asks of it: an indirect dictionary with
// Limits, whose strings are returned.
bool KidAt(TPDFDoc* doc, TCosObj* kids, uint32_t i, TCosObj** kid, TCosObj** low, TCosObj** high) {
  TCosObj* raw = cos::ArrayItemRaw(kids, i);
  if (raw->type != CosTypeReference) return false;
  *kid = cos::Resolve(raw);
  return (*kid)->type == CosTypeDictionary && LimitsOf(doc, *kid, low, high);
}

NameTreeRecords::Root* RecordOf(TPDFDoc* doc, const TCosObj* root) {
  if (!root->indirect || doc->nameTrees == nullptr) return nullptr;
  for (NameTreeRecords::Root& r : doc->nameTrees->roots)
    if (r.object == root && r.number == root->id.number) return &r;
  return nullptr;
}

bool Remembered(TPDFDoc* doc, const TCosObj* root) { return RecordOf(doc, root) != nullptr; }

void Remember(TPDFDoc* doc, const TCosObj* root) {
  if (!root->indirect) return;
  TPDFLib* lib = LibOf(doc);
  if (doc->nameTrees == nullptr) doc->nameTrees = NewInContext<NameTreeRecords>(lib, lib);
  auto& roots = doc->nameTrees->roots;
  // An object once a root and now freed leaves its place to the next.
  for (NameTreeRecords::Root& r : roots)
    if (r.object == root) {
      r.number = root->id.number;
      r.suffixed.clear();
      r.suffix = 0;
      return;
    }
  roots.push_back({root, root->id.number, ctx::MakeVector<uint8_t>(lib), 0});
}

// The whole check that KnownInOrder describes.
bool WholeTreeInOrder(TPDFDoc* doc, TCosObj* root) {
  TPDFLib* lib = LibOf(doc);
  if (root->type != CosTypeDictionary) return false;
  EntryMarks<uint8_t> seen(doc);
  if (root->indirect && root->id.number < doc->entryCount) seen[root->id.number] = 1;
  struct Pending {
    TCosObj* node;
    uint32_t depth;
  };
  auto work = ctx::MakeVector<Pending>(lib);
  work.push_back({root, 0});
  while (!work.empty()) {
    const Pending p = work.back();
    work.pop_back();
    TCosObj* low = nullptr;
    TCosObj* high = nullptr;
    const bool limited = LimitsOf(doc, p.node, &low, &high);
    if ((p.node != root && !limited) || (limited && CompareStrings(low, high) > 0)) return false;
    TCosObj* names = cos::DictValueByName(p.node, NamesKey(doc));
    TCosObj* kids = cos::DictValueByName(p.node, KidsKey(doc));
    const bool hasKids = kids->type == CosTypeArray && kids->arr.count > 0;
    if (names->type == CosTypeArray) {
      if (hasKids || names->arr.count % 2 != 0) return false;
      TCosObj* previous = nullptr;
      for (uint32_t i = 0; i < names->arr.count; i += 2) {
        TCosObj* key = cos::ArrayItem(names, i);
        if (key->type != CosTypeString || (previous != nullptr && CompareStrings(previous, key) > 0))
          return false;
        if (limited && (CompareStrings(low, key) > 0 || CompareStrings(key, high) > 0)) return false;
        previous = key;
      }
      continue;
    }
    if (!hasKids) {
      if (p.node != root) return false;  // only the root may be empty
      continue;
    }
    if (p.depth + 1 >= kMaxTreeDepth) return false;
    TCosObj* previousHigh = nullptr;
    for (uint32_t i = 0; i < kids->arr.count; ++i) {
      TCosObj* raw = cos::ArrayItemRaw(kids, i);
      if (raw->type != CosTypeReference || raw->ref.number >= doc->entryCount || seen.Get(raw->ref.number))
        return false;
      seen[raw->ref.number] = 1;
      TCosObj* kid;
      TCosObj* kidLow;
      TCosObj* kidHigh;
      if (!KidAt(doc, kids, i, &kid, &kidLow, &kidHigh)) return false;
      if (previousHigh != nullptr && CompareStrings(previousHigh, kidLow) >= 0) return false;
      if (limited && (CompareStrings(low, kidLow) > 0 || CompareStrings(kidHigh, high) > 0)) return false;
      previousHigh = kidHigh;
      work.push_back({kid, p.depth + 1});
    }
  }
  return true;
}

}  // namespace

bool LimitsOf(TPDFDoc* doc, TCosObj* node, TCosObj** low, TCosObj** high) {
  TCosObj* limits = cos::DictValueByName(node, CachedAtom(LibOf(doc), names::Limits));
  if (limits->type != CosTypeArray || limits->arr.count < 2) return false;
  *low = cos::ArrayItem(limits, 0);
  *high = cos::ArrayItem(limits, 1);
  return (*low)->type == CosTypeString && (*high)->type == CosTypeString;
}

void Reserve(TCosObj* array, uint32_t extra) {
  const uint64_t want = static_cast<uint64_t>(array->arr.count) + extra;
  if (want <= array->arr.capacity) return;
  if (want > UINT32_MAX) Raise(cos::LibOf(array), err::kNotEnoughMemory);
  ResizeArray(cos::LibOf(array), array->arr.items, array->arr.capacity, static_cast<uint32_t>(want));
}

bool KnownInOrder(TPDFDoc* doc, TCosObj* root) {
  if (Remembered(doc, root)) return true;
  if (!WholeTreeInOrder(doc, root)) return false;
  Remember(doc, root);
  return true;
}

void ForgetOrder(TPDFDoc* doc, const TCosObj* root) noexcept {
  if (doc->nameTrees == nullptr) return;
  auto& roots = doc->nameTrees->roots;
  roots.erase(std::remove_if(roots.begin(), roots.end(),
                             [&](const NameTreeRecords::Root& r) { return r.object == root; }),
              roots.end());
}

uint32_t LastSuffix(TPDFDoc* doc, const TCosObj* root, const uint8_t* key, uint32_t length) {
  const NameTreeRecords::Root* r = RecordOf(doc, root);
  if (r == nullptr || r->suffixed.size() != length || !std::equal(key, key + length, r->suffixed.begin()))
    return 0;
  return r->suffix;
}

void KeepLastSuffix(TPDFDoc* doc, const TCosObj* root, const uint8_t* key, uint32_t length, uint32_t suffix) {
  NameTreeRecords::Root* r = RecordOf(doc, root);
  if (r == nullptr) return;
  r->suffixed.assign(key, key + length);
  r->suffix = suffix;
}

Located Locate(TPDFDoc* doc, TCosObj* root, Key k, Place* place) {
  place->depth = 0;
  TCosObj* node = root;
  TCosObj* parentKids = nullptr;
  uint32_t index = 0;
  for (;;) {
    if (place->depth == kMaxTreeDepth) return Located::kDisorder;
    place->path[place->depth++] = Step{node, parentKids, index};
    TCosObj* names = cos::DictValueByName(node, NamesKey(doc));
    if (names->type == CosTypeArray) {
      if (names->arr.count % 2 != 0) return Located::kDisorder;
      uint32_t low = 0, high = names->arr.count / 2;
      int atHigh = 1;  // how the pair at `high` compares, once one has been
      while (low < high) {
        const uint32_t mid = low + (high - low) / 2;
        TCosObj* key = cos::ArrayItem(names, 2 * mid);
        if (key->type != CosTypeString) return Located::kDisorder;
        const int c = CompareTo(key, k);
        if (c < 0) {
          low = mid + 1;
        } else {
          high = mid;
          atHigh = c;
        }
      }
      place->names = names;
      place->pair = low;
      place->equal = low < names->arr.count / 2 && atHigh == 0;
      return Located::kLeaf;
    }
    TCosObj* kids = cos::DictValueByName(node, KidsKey(doc));
    if (kids->type != CosTypeArray || kids->arr.count == 0)
      return node == root ? Located::kEmpty : Located::kDisorder;
    uint32_t low = 0, high = kids->arr.count;
    while (low < high) {
      const uint32_t mid = low + (high - low) / 2;
      TCosObj* kid;
      TCosObj* kidLow;
      TCosObj* kidHigh;
      if (!KidAt(doc, kids, mid, &kid, &kidLow, &kidHigh)) return Located::kDisorder;
      if (CompareTo(kidHigh, k) < 0)
        low = mid + 1;
      else
        high = mid;
    }
    index = std::min(low, kids->arr.count - 1);
    TCosObj* kid;
    TCosObj* kidLow;
    TCosObj* kidHigh;
    if (!KidAt(doc, kids, index, &kid, &kidLow, &kidHigh)) return Located::kDisorder;
    for (uint32_t i = 0; i < place->depth; ++i)
      if (place->path[i].node == kid) return Located::kDisorder;
    parentKids = kids;
    node = kid;
  }
}

namespace {

TCosObj* NewLimits(TPDFDoc* doc, const TCosObj* low, const TCosObj* high) {
  cos::CosPtr limits(cos::ArrayNew(doc, false, 2));
  cos::Append(limits.get(), cos::StringNew(doc, false, low->str.bytes, low->str.length));
  cos::Append(limits.get(), cos::StringNew(doc, false, high->str.bytes, high->str.length));
  return limits.release();
}

// The least and the greatest key of entries [from, to) of a node's
// array: of a leaf, the keys of its first and last pairs; of a node with
// kids, the Limits of its first and last kids.
bool RangeOf(TPDFDoc* doc, TCosObj* items, bool leaf, uint32_t from, uint32_t to, TCosObj** low,
             TCosObj** high) {
  if (leaf) {
    *low = cos::ArrayItem(items, 2 * from);
    *high = cos::ArrayItem(items, 2 * (to - 1));
    return (*low)->type == CosTypeString && (*high)->type == CosTypeString;
  }
  TCosObj* kid;
  TCosObj* unused;
  return KidAt(doc, items, from, &kid, low, &unused) && KidAt(doc, items, to - 1, &kid, &unused, high);
}

// Cuts the Names (a leaf) or Kids of `step.node` into pieces of `piece`
// entries, the last taking what is left: the first stays in the node and
// the others go into new nodes after it in its parent's Kids, or, for the
// root, every piece goes into a new node and the root keeps their Kids.
// Returns the number of pieces, 0 when the node cannot be cut (a kid at a
// cut without Limits: the node stays as it is, whole).
uint32_t Cut(TPDFDoc* doc, const Step& step, TCosObj* items, bool leaf, uint32_t piece) {
  TPDFLib* lib = LibOf(doc);
  const uint32_t unit = leaf ? 2 : 1;
  const uint32_t entries = items->arr.count / unit;
  const uint32_t pieces = entries / piece;
  const bool root = step.parentKids == nullptr;
  const uint32_t firstNew = root ? 0 : 1;
  auto start = [&](uint32_t p) { return p * piece; };
  auto end = [&](uint32_t p) { return p + 1 == pieces ? entries : (p + 1) * piece; };
  const TULAtom itemsKey = leaf ? NamesKey(doc) : KidsKey(doc);
  const TULAtom limitsKey = CachedAtom(lib, names::Limits);

  // What can fail comes first. Nodes made before a failure are reachable
  // from nowhere and go with the next save.
  auto arrays = ctx::MakeVector<TCosObj*>(lib, pieces);
  auto refs = ctx::MakeVector<TCosObj*>(lib);
  refs.reserve(pieces);
  struct RefsOwner {
    ctx::Vector<TCosObj*>& refs;
    ~RefsOwner() {
      for (TCosObj* r : refs) cos::Free(r);
    }
  } owner{refs};
  for (uint32_t p = 0; p < pieces; ++p) {
    TCosObj* low;
    TCosObj* high;
    if (!RangeOf(doc, items, leaf, start(p), end(p), &low, &high)) return 0;
  }
  for (uint32_t p = firstNew; p < pieces; ++p) {
    TCosObj* low;
    TCosObj* high;
    RangeOf(doc, items, leaf, start(p), end(p), &low, &high);
    TCosObj* node = cos::DictNew(doc, true, 2);
    arrays[p] = cos::ArrayNew(doc, false, (end(p) - start(p)) * unit);
    cos::Put(node, itemsKey, arrays[p]);
    cos::Put(node, limitsKey, NewLimits(doc, low, high));
    refs.push_back(cos::RefNew(doc, node->id.number, node->id.generation));
  }
  // The root keeps its place in the document: its entries go down into
  // the new nodes and it holds their Kids.
  cos::CosPtr newKids;
  TCosObj* rootKids = nullptr;
  cos::CosPtr firstLimits;
  if (root) {
    newKids.reset(cos::ArrayNew(doc, false, pieces));
    rootKids = newKids.get();
    // A leaf root gets its Kids key last, so that it never holds Kids
    // beside its Names unless what follows is sure to happen.
    if (leaf) {
      cos::DictAppend(step.node, KidsKey(doc), rootKids);
      newKids.release();
    }
  } else {
    TCosObj* low;
    TCosObj* high;
    RangeOf(doc, items, leaf, start(0), end(0), &low, &high);
    firstLimits.reset(NewLimits(doc, low, high));
    Reserve(step.parentKids, pieces - 1);
  }

  // From here on nothing allocates: every array has its room.
  for (uint32_t p = pieces; p > firstNew; --p) cos::ArrayMoveTail(items, start(p - 1) * unit, arrays[p - 1]);
  if (root) {
    for (TCosObj*& r : refs) cos::ArrayAppend(rootKids, std::exchange(r, nullptr));
    if (leaf)
      cos::DictRemoveKey(step.node, itemsKey);
    else
      cos::DictAppend(step.node, itemsKey, newKids.release());  // in place of the emptied Kids
  } else {
    cos::DictAppend(step.node, limitsKey, firstLimits.release());
    for (uint32_t p = 1; p < pieces; ++p)
      cos::ArrayInsert(step.parentKids, std::exchange(refs[p - 1], nullptr), step.index + p);
  }
  return pieces;
}

}  // namespace

uint32_t SplitOversized(TPDFDoc* doc, const Place& place, uint32_t pair) {
  uint32_t position = pair;
  uint32_t level = place.depth;
  bool leaf = true;
  while (level > 0) {
    const Step& step = place.path[level - 1];
    TCosObj* items = cos::DictValueByName(step.node, leaf ? NamesKey(doc) : KidsKey(doc));
    const uint32_t most = leaf ? kLeafMost : kKidsMost;
    if (items->type != CosTypeArray || items->arr.count / (leaf ? 2 : 1) <= most) break;
    const uint32_t piece = most / 2;
    const uint32_t pieces = Cut(doc, step, items, leaf, piece);
    if (pieces == 0) break;
    if (leaf) position -= std::min(position / piece, pieces - 1) * piece;
    leaf = false;
    // A root cut in pieces holds them as kids, which may be too many in turn.
    if (step.parentKids != nullptr) --level;
  }
  return 2 * position;
}

}  // namespace tree
}  // namespace orvo::doc

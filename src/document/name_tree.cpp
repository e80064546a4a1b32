#include "document/name_tree.h"
#include "document/object_table.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/api.h"
#include "core/atoms.h"
#include "core/edit_version.h"
#include "core/stream.h"
#include "cos/cos_build.h"
#include "cos/stream_decode.h"
#include "document/name_tree_order.h"

namespace orvo::doc {

namespace {

using tree::CompareTo;
using tree::Key;
using tree::kMaxTreeDepth;
using tree::LimitsOf;
using tree::Reserve;

// Written in two pieces to keep the lines short; the script has no line break.
constexpr char kRedrawScript[] =
    "try{ for (var i = 0; i < this.numFields; i++){var f = this.getField(this.getNthFieldName(i));"
    "if (typeof f != \"undefined\"){try {f.delay = true;f.delay = false;}catch(e) { continue; }}}}"
    "catch(e){}";
constexpr char kRedrawKey[] = "PDFAcroFormRedraw";

// Keys that collide get a numbered suffix; past this many the key is
// refused rather than searched for ever.
constexpr uint32_t kMaxSuffix = 100000;

[[noreturn]] void Malformed(TPDFDoc* doc) { Raise(LibOf(doc), err::kCannotInsertName); }

// Widens a node's Limits so that they cover `k`.
void WidenLimits(TPDFDoc* doc, TCosObj* node, Key k) {
  TCosObj* low;
  TCosObj* high;
  if (!LimitsOf(doc, node, &low, &high)) return;
  if (CompareTo(low, k) > 0) cos::StringSetValue(low, k.bytes, k.length);
  if (CompareTo(high, k) < 0) cos::StringSetValue(high, k.bytes, k.length);
}

void ReplaceValue(TCosObj* names, uint32_t at, TCosObj* value) {
  TCosObj* stored = names->arr.items[at];
  if (stored->type == CosTypeReference && value->indirect) {
    stored->ref.number = value->id.number;
    stored->ref.generation = value->id.generation;
    core::NoteEdit(cos::LibOf(names));
    return;
  }
  Reserve(names, 1);
  cos::ArrayInsert(names, value, at);
  cos::ArrayRemove(names, at + 1);
}

// Puts the key and its value in a leaf's Names before position `at`.
void InsertPair(TPDFDoc* doc, TCosObj* names, uint32_t at, TCosObj* value, Key k) {
  cos::CosPtr keyObject(cos::StringNew(doc, false, k.bytes, k.length));
  // Room for both, so that the key and its value go in together or not
  // at all.
  Reserve(names, 2);
  cos::ArrayInsert(names, value, at);
  cos::ArrayInsert(names, keyObject.release(), at);  // cannot fail: room is reserved
}

// A node with neither Names nor Kids becomes a leaf holding just the key.
void StartLeaf(TPDFDoc* doc, TCosObj* node, TCosObj* value, Key k) {
  TPDFLib* lib = LibOf(doc);
  cos::CosPtr names(cos::ArrayNew(doc, false, 8));
  cos::CosPtr limits(cos::ArrayNew(doc, false, 2));
  for (int i = 0; i < 2; ++i) cos::Append(limits.get(), cos::StringNew(doc, false, k.bytes, k.length));
  cos::Append(names.get(), cos::StringNew(doc, false, k.bytes, k.length));
  cos::ArrayAppend(names.get(), value);
  const TULAtom namesKey = CachedAtom(lib, names::Names);
  const TULAtom limitsKey = CachedAtom(lib, names::Limits);
  // Both pairs fit at once, so the node never holds one without the other.
  ResizeArray(lib, node->dict.pairs, node->dict.capacity,
              std::max(node->dict.capacity, node->dict.count + 2));
  cos::DictAppend(node, namesKey, names.release());
  cos::DictAppend(node, limitsKey, limits.release());
}

// Starts the leaf of an empty root, dropping an empty Kids array so that
// the root never holds both entries.
uint32_t StartRoot(TPDFDoc* doc, TCosObj* root, TCosObj* value, Key k) {
  TCosObj* kids = cos::DictValueByName(root, CachedAtom(LibOf(doc), names::Kids));
  if (kids->type == CosTypeArray) cos::DictRemoveKey(root, CachedAtom(LibOf(doc), names::Kids));
  StartLeaf(doc, root, value, k);
  return 0;
}

// Visits every key of the tree under `root` (with the Names array it stands
// in and its position there), first kid first, until `visit` returns true;
// says whether it did. Kids are indirect, so one mark per object number finds
// a node met twice.
template <typename Visit>
bool WalkNameTree(TPDFDoc* doc, TCosObj* root, Visit&& visit) {
  TPDFLib* lib = LibOf(doc);
  if (root->type != CosTypeDictionary) return false;
  EntryMarks<uint8_t> seen(doc);
  auto work = ctx::MakeVector<TCosObj*>(lib);
  work.push_back(root);
  while (!work.empty()) {
    TCosObj* node = work.back();
    work.pop_back();
    TCosObj* names = cos::DictValueByName(node, CachedAtom(lib, names::Names));
    if (names->type == CosTypeArray) {
      for (uint32_t i = 0; i + 1 < names->arr.count; i += 2) {
        TCosObj* key = cos::ArrayItem(names, i);
        if (key->type == CosTypeString && visit(key, names, i)) return true;
      }
    }
    TCosObj* kids = cos::DictValueByName(node, CachedAtom(lib, names::Kids));
    if (kids->type != CosTypeArray) continue;
    // Last kid first on the stack, so that the first is walked first.
    for (uint32_t i = kids->arr.count; i > 0; --i) {
      TCosObj* raw = cos::ArrayItemRaw(kids, i - 1);
      if (raw->type != CosTypeReference || raw->ref.number >= doc->entryCount || seen.Get(raw->ref.number))
        continue;
      seen[raw->ref.number] = 1;
      TCosObj* kid = cos::Resolve(raw);
      if (kid->type == CosTypeDictionary) work.push_back(kid);
    }
  }
  return false;
}

// Insertion into a tree known to be in order: one search by halving, the
// Limits on the way widened, the leaf split when it has grown too large.
// False, with nothing changed, when the search meets disorder.
bool InsertInOrder(TPDFDoc* doc, TCosObj* root, TCosObj* value, Key k, uint32_t* position) {
  tree::Place place;
  switch (tree::Locate(doc, root, k, &place)) {
    case tree::Located::kDisorder:
      return false;
    case tree::Located::kEmpty:
      *position = StartRoot(doc, root, value, k);
      return true;
    case tree::Located::kLeaf:
      break;
  }
  if (place.equal) {
    ReplaceValue(place.names, 2 * place.pair + 1, value);
    *position = 2 * place.pair;
    return true;
  }
  // Widened first: Limits that cover one key more than their node holds
  // still describe it, should the insertion fail.
  for (uint32_t i = place.depth; i > 0; --i) WidenLimits(doc, place.path[i - 1].node, k);
  InsertPair(doc, place.names, 2 * place.pair, value, k);
  *position = tree::SplitOversized(doc, place, place.pair);
  return true;
}

// The kid of an intermediate node that should hold `k`: the first whose
// range reaches up to the key, else the last. Every kid must be an
// indirect dictionary with proper Limits.
TCosObj* ChooseKid(TPDFDoc* doc, TCosObj* kids, Key k) {
  TCosObj* chosen = nullptr;
  for (uint32_t i = 0; i < kids->arr.count; ++i) {
    TCosObj* raw = cos::ArrayItemRaw(kids, i);
    if (raw->type != CosTypeReference) Malformed(doc);
    TCosObj* kid = cos::Resolve(raw);
    TCosObj* low;
    TCosObj* high;
    if (kid->type != CosTypeDictionary || !LimitsOf(doc, kid, &low, &high)) Malformed(doc);
    if (chosen == nullptr && CompareTo(high, k) >= 0) chosen = kid;
  }
  if (chosen != nullptr) return chosen;
  return cos::ArrayItem(kids, kids->arr.count - 1);
}

// Insertion into a tree not in order: the key goes into the leaf its
// range chooses, before the first greater key there, unless the tree
// holds it already anywhere, whose value is then replaced.
uint32_t InsertAnyOrder(TPDFDoc* doc, TCosObj* root, TCosObj* value, Key k) {
  TPDFLib* lib = LibOf(doc);
  TCosObj* path[kMaxTreeDepth];
  uint32_t depth = 0;
  TCosObj* node = root;
  for (;;) {
    TCosObj* names = cos::DictValueByName(node, CachedAtom(lib, names::Names));
    if (names->type == CosTypeArray) {
      const uint32_t count = names->arr.count;
      // A stray item after the last pair stays last.
      uint32_t at = count - (count & 1);
      for (uint32_t i = 0; i + 1 < count; i += 2) {
        TCosObj* stored = cos::ArrayItem(names, i);
        if (stored->type != CosTypeString) continue;
        const int c = CompareTo(stored, k);
        if (c == 0) {
          ReplaceValue(names, i + 1, value);
          return i;
        }
        if (c > 0) {
          at = i;
          break;
        }
      }
      TCosObj* holder = nullptr;
      uint32_t held = 0;
      WalkNameTree(doc, root, [&](TCosObj* stored, TCosObj* in, uint32_t i) {
        if (CompareTo(stored, k) != 0) return false;
        holder = in;
        held = i;
        return true;
      });
      if (holder != nullptr) {
        ReplaceValue(holder, held + 1, value);
        return held;
      }
      InsertPair(doc, names, at, value, k);
      WidenLimits(doc, node, k);
      for (uint32_t i = depth; i > 0; --i) WidenLimits(doc, path[i - 1], k);
      return at;
    }
    TCosObj* kids = cos::DictValueByName(node, CachedAtom(lib, names::Kids));
    if (kids->type == CosTypeArray && kids->arr.count > 0) {
      if (depth == kMaxTreeDepth) Malformed(doc);
      TCosObj* kid = ChooseKid(doc, kids, k);
      // A kid already on the path is a cycle.
      if (kid == root || std::find(path, path + depth, kid) != path + depth) Malformed(doc);
      path[depth++] = node;
      node = kid;
      continue;
    }
    // Only the root may be empty; a kid with neither entry is malformed.
    if (node != root) Malformed(doc);
    return StartRoot(doc, node, value, k);
  }
}

}  // namespace

int CompareKeys(const uint8_t* a, uint32_t aLength, const uint8_t* b, uint32_t bLength) {
  const uint32_t n = std::min(aLength, bLength);
  const int c = n == 0 ? 0 : std::memcmp(a, b, n);
  if (c != 0) return c < 0 ? -1 : 1;
  if (aLength == bLength) return 0;
  return aLength < bLength ? -1 : 1;
}

uint32_t NameTreeInsert(TPDFDoc* doc, TCosObj* root, TCosObj* value, const void* key, uint32_t keyLength) {
  TPDFLib* lib = LibOf(doc);
  if (keyLength == 0) return 0;
  if (key == nullptr || value == nullptr || root == nullptr) Raise(lib, err::kInvalidObject);
  if (root->type != CosTypeDictionary) Malformed(doc);
  const Key k{static_cast<const uint8_t*>(key), keyLength};
  uint32_t position = 0;
  if (tree::KnownInOrder(doc, root) && InsertInOrder(doc, root, value, k, &position)) return position;
  tree::ForgetOrder(doc, root);
  return InsertAnyOrder(doc, root, value, k);
}

NameTreeLookup::NameTreeLookup(TPDFDoc* doc, TCosObj* root)
    : doc_(doc), root_(root), keys_(ctx::MakeVector<TCosObj*>(LibOf(doc))) {
  ordered_ = root->type != CosTypeDictionary || tree::KnownInOrder(doc, root);
}

bool NameTreeLookup::Contains(const void* key, uint32_t keyLength) {
  const Key k{static_cast<const uint8_t*>(key), keyLength};
  if (root_->type != CosTypeDictionary) return false;
  if (ordered_) {
    tree::Place place;
    switch (tree::Locate(doc_, root_, k, &place)) {
      case tree::Located::kLeaf:
        return place.equal;
      case tree::Located::kEmpty:
        return false;
      case tree::Located::kDisorder:
        tree::ForgetOrder(doc_, root_);
        ordered_ = false;
        break;
    }
  }
  // Out of order: every key once, sorted, then halving.
  if (!walked_) {
    WalkNameTree(doc_, root_, [&](TCosObj* stored, TCosObj*, uint32_t) {
      keys_.push_back(stored);
      return false;
    });
    std::sort(keys_.begin(), keys_.end(), [](const TCosObj* a, const TCosObj* b) {
      return CompareKeys(a->str.bytes, a->str.length, b->str.bytes, b->str.length) < 0;
    });
    walked_ = true;
  }
  auto hit = std::lower_bound(keys_.begin(), keys_.end(), k,
                              [](const TCosObj* s, Key key) { return CompareTo(s, key) < 0; });
  return hit != keys_.end() && CompareTo(*hit, k) == 0;
}

ctx::Vector<uint8_t> NameTreeUniqueKey(TPDFDoc* doc, TCosObj* root, const void* key, uint32_t length) {
  TPDFLib* lib = LibOf(doc);
  const auto* bytes = static_cast<const uint8_t*>(key);
  auto suffixed = ctx::MakeVector<uint8_t>(lib);
  NameTreeLookup lookup(doc, root);
  // The key with suffix n; n = 1 for the key alone.
  auto taken = [&](uint32_t n) {
    suffixed.assign(bytes, bytes + length);
    if (n > 1) {
      char suffix[24];
      const int written = std::snprintf(suffix, sizeof suffix, " (%u)", n);
      suffixed.insert(suffixed.end(), suffix, suffix + written);
    }
    if (suffixed.size() > UINT32_MAX) Raise(lib, err::kOutOfBound);
    return lookup.Contains(suffixed.data(), static_cast<uint32_t>(suffixed.size()));
  };
  if (!taken(1)) return suffixed;
  uint32_t low = 1;  // taken
  const uint32_t last = tree::LastSuffix(doc, root, bytes, length);
  if (last > 1 && last < kMaxSuffix && taken(last)) low = last;
  uint32_t step = 1;
  uint32_t high = low + 1;
  while (taken(high)) {
    if (high == kMaxSuffix) Raise(lib, err::kCannotInsertName);
    low = high;
    step *= 2;
    high = std::min(low + step, kMaxSuffix);
  }
  // Taken at `low`, free at `high`.
  while (high - low > 1) {
    const uint32_t mid = low + (high - low) / 2;
    if (taken(mid))
      low = mid;
    else
      high = mid;
  }
  tree::KeepLastSuffix(doc, root, bytes, length, high);
  taken(high);
  return suffixed;
}

bool NameTreeContains(TPDFDoc* doc, TCosObj* root, const void* key, uint32_t keyLength) {
  return NameTreeLookup(doc, root).Contains(key, keyLength);
}

void NameTreeEntries(TPDFDoc* doc, TCosObj* root, ctx::Vector<NameTreeEntry>& out) {
  WalkNameTree(doc, root, [&](TCosObj* key, TCosObj* names, uint32_t i) {
    out.push_back({key, cos::ArrayItem(names, i + 1)});
    return false;
  });
}

TCosObj* NamesDictionary(TPDFDoc* doc) {
  TPDFLib* lib = LibOf(doc);
  TCosObj* catalog = GetRoot(doc);
  TCosObj* names = cos::DictValueByName(catalog, CachedAtom(lib, names::Names));
  if (names->type == CosTypeDictionary) return names;
  names = cos::DictNew(doc, true, 1);
  cos::DictAppend(catalog, CachedAtom(lib, names::Names), names);
  return names;
}

TCosObj* NameTreeRoot(TPDFDoc* doc, TULAtom tree) {
  TCosObj* names = NamesDictionary(doc);
  TCosObj* root = cos::DictValueByName(names, tree);
  if (root->type == CosTypeDictionary) return root;
  root = cos::DictNew(doc, true, 1);
  cos::DictAppend(names, tree, root);
  return root;
}

void AppendRedrawScript(TPDFDoc* doc) {
  TPDFLib* lib = LibOf(doc);
  TCosObj* script = cos::StreamNew(doc, true, 2);
  core::StreamWrite(script->stm.data, kRedrawScript, sizeof kRedrawScript - 1);
  cos::StreamFlateEncode(lib, script);
  cos::PutInt(script, names::Length, static_cast<int32_t>(core::StreamGetSize(script->stm.data)));
  TCosObj* action = cos::DictNew(doc, true, 2);
  cos::PutName(action, names::S, names::JavaScript);
  cos::DictAppend(action, CachedAtom(lib, names::JS), script);
  TCosObj* tree = NameTreeRoot(doc, CachedAtom(lib, names::JavaScript));
  NameTreeInsert(doc, tree, action, kRedrawKey, sizeof kRedrawKey - 1);
  // Cleared only once the script is in, so a save that failed here tries again.
  doc->appendRedrawScript = 0;
}

}  // namespace orvo::doc

using namespace orvo;

extern "C" {

ORVO_API void PDFNameTreeInsert(TPDFDoc* d, TCosObj* rootNode, TCosObj* value, const void* key,
                                uint32_t keyLength) {
  api::CallOnVoid(d, [&] { doc::NameTreeInsert(d, rootNode, value, key, keyLength); });
}

ORVO_API void PDFDocSetAppendRedrawAcroForm(TPDFDoc* d) {
  api::CallOnVoid(d, [&] { d->appendRedrawScript = 1; });
}

}  // extern "C"

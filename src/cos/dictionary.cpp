// Dictionaries and stream dictionaries: pairs in insertion order, keys
// unique, grown by the growth rule; the index of a large one (dict_index.h)
// is told of every change of its keys.
#include <cstring>

#include "core/memory.h"
#include "cos/cos_object.h"
#include "cos/dict_index.h"

namespace orvo::cos {

TCosObj* DictOf(TCosObj* d) {
  RequireType(d, CosTypeDictionary | CosTypeStream);
  return d->type == CosTypeStream ? d->stm.dict : d;
}

uint32_t DictCount(TCosObj* d) { return DictOf(d)->dict.count; }

void DictAppend(TCosObj* d, TULAtom key, TCosObj* o) {
  TCosObj* dict = DictOf(d);
  CheckInsert(dict, o);
  if (IsNullObject(o)) {
    DictRemoveKey(dict, key);
    return;
  }
  const int64_t at = IndexFind(dict, key);
  // Room is made first, in the index and then in the pairs, so that
  // nothing changes when memory runs out.
  if (at < 0) {
    IndexReserve(dict);
    GrowForAppend(LibOf(dict), dict->dict.pairs, dict->dict.count, dict->dict.capacity);
  } else if (o->indirect || o->type == CosTypeReference) {
    IndexReserveReference(dict);
  }
  TCosObj* stored = StoredForm(o);
  Adopt(dict, stored);
  if (at >= 0) {
    IndexValueChanging(dict, static_cast<uint32_t>(at), stored);
    TCosObj* old = dict->dict.pairs[at].value;
    dict->dict.pairs[at].value = stored;
    Free(old);
  } else {
    dict->dict.pairs[dict->dict.count++] = CosPair{key, stored};
    IndexAppended(dict);
  }
}

void DictAppendFresh(TCosObj* d, TULAtom key, TCosObj* o) {
  TCosObj* dict = DictOf(d);
  CheckInsert(dict, o);
  if (IsNullObject(o)) return;
  IndexReserve(dict);
  GrowForAppend(LibOf(dict), dict->dict.pairs, dict->dict.count, dict->dict.capacity);
  TCosObj* stored = StoredForm(o);
  Adopt(dict, stored);
  dict->dict.pairs[dict->dict.count++] = CosPair{key, stored};
  IndexAppended(dict);
}

void DictRemoveKey(TCosObj* d, TULAtom key) {
  TCosObj* dict = DictOf(d);
  const int64_t at = IndexFind(dict, key);
  if (at < 0) return;
  IndexRemoving(dict, static_cast<uint32_t>(at));
  TCosObj* old = dict->dict.pairs[at].value;
  std::memmove(dict->dict.pairs + at, dict->dict.pairs + at + 1,
               static_cast<size_t>(dict->dict.count - at - 1) * sizeof(CosPair));
  --dict->dict.count;
  // A dictionary that has become small again is searched pair by pair;
  // below half the size that makes an index, so that one key going and
  // coming back does not make and drop it each time.
  if (dict->dict.count < kIndexFrom / 2) IndexDrop(dict);
  Free(old);
}

TCosObj* DictValueByNameRaw(TCosObj* d, TULAtom key) {
  TCosObj* dict = DictOf(d);
  const int64_t at = IndexFind(dict, key);
  return at >= 0 ? dict->dict.pairs[at].value : NullOf(dict->doc);
}

TCosObj* DictValueByName(TCosObj* d, TULAtom key) { return Resolve(DictValueByNameRaw(d, key)); }

void DictGetPair(TCosObj* d, uint32_t index, TULAtom* key, TCosObj** value) {
  TCosObj* dict = DictOf(d);
  if (index >= dict->dict.count) Raise(LibOf(dict), err::kArrayBounds);
  if (key != nullptr) *key = dict->dict.pairs[index].key;
  if (value != nullptr) *value = dict->dict.pairs[index].value;
}

void DictClear(TCosObj* d) {
  TCosObj* dict = DictOf(d);
  IndexDrop(dict);
  CosPair* pairs = dict->dict.pairs;
  const uint32_t count = dict->dict.count;
  dict->dict.pairs = nullptr;
  dict->dict.count = dict->dict.capacity = 0;
  for (uint32_t i = 0; i < count; ++i) {
    if (!IsNullObject(pairs[i].value)) pairs[i].value->parent = nullptr;
    Free(pairs[i].value);
  }
  MemFree(LibOf(dict), pairs);
}

int64_t DictFindReference(TCosObj* d, uint32_t number, uint16_t generation) {
  return IndexFindReference(DictOf(d), number, generation);
}

}  // namespace orvo::cos

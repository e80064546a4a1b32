// The one way to store a value just made. The value is made by the caller
// (so after its key is known) and owned here from the moment it arrives:
// when the key's atom cannot be made or the insert fails, a direct value
// is freed and nothing is left without an owner. An indirect object goes
// in by reference (the object table owns it either way), and the shared
// null object is never freed.
#pragma once

#include <cstdint>
#include <cstring>
#include <initializer_list>

#include "core/atoms.h"
#include "core/error.h"
#include "cos/cos_object.h"
#include "orvopdf/types.h"

namespace orvo::cos {

// A key as an atom, a standard name (through the context's name cache) or
// a text (interned here).
inline TULAtom KeyAtom(TPDFDoc*, TULAtom key) { return key; }
inline TULAtom KeyAtom(TPDFDoc* doc, const names::StdName& key) { return CachedAtom(LibOf(doc), key); }
inline TULAtom KeyAtom(TPDFDoc* doc, const char* key) { return core::StringToAtom(LibOf(doc), key); }

// The owner of a value on its way in: holds a direct value, lets an
// indirect one or the shared null go by.
inline CosPtr Owning(TCosObj* value) {
  return CosPtr(value == nullptr || value->indirect || IsNullObject(value) ? nullptr : value);
}

// Stores `value` under `key` in a dictionary or a stream's dictionary.
template <class Key>
void Put(TCosObj* dict, const Key& key, TCosObj* value) {
  CosPtr owned(Owning(value));
  const TULAtom atom = KeyAtom(dict->doc, key);
  DictAppend(dict, atom, value);
  owned.release();
}

// Appends `value` to an array.
inline void Append(TCosObj* array, TCosObj* value) {
  CosPtr owned(Owning(value));
  ArrayAppend(array, value);
  owned.release();
}

// Direct values under a key.
template <class Key, class Name>
void PutName(TCosObj* dict, const Key& key, const Name& name) {
  Put(dict, key, NameNew(dict->doc, false, KeyAtom(dict->doc, name)));
}
template <class Key>
void PutInt(TCosObj* dict, const Key& key, int32_t value) {
  Put(dict, key, IntNew(dict->doc, false, value));
}
template <class Key>
void PutReal(TCosObj* dict, const Key& key, double value) {
  Put(dict, key, RealNew(dict->doc, false, value));
}
template <class Key>
void PutBool(TCosObj* dict, const Key& key, bool value) {
  Put(dict, key, BoolNew(dict->doc, false, value));
}

// Direct arrays of numbers.
template <class T>
TCosObj* IntArray(TPDFDoc* doc, const T* values, uint32_t count) {
  CosPtr array(ArrayNew(doc, false, count));
  for (uint32_t i = 0; i < count; ++i)
    Append(array.get(), IntNew(doc, false, static_cast<int32_t>(values[i])));
  return array.release();
}
inline TCosObj* RealArray(TPDFDoc* doc, const double* values, uint32_t count) {
  CosPtr array(ArrayNew(doc, false, count));
  for (uint32_t i = 0; i < count; ++i) Append(array.get(), RealNew(doc, false, values[i]));
  return array.release();
}
inline TCosObj* RealArray(TPDFDoc* doc, std::initializer_list<double> values) {
  return RealArray(doc, values.begin(), static_cast<uint32_t>(values.size()));
}
// A rectangle's four numbers as reals, in the order x1, y1, x2, y2.
inline TCosObj* RectArray(TPDFDoc* doc, const TPDFRect& r) {
  return RealArray(doc, {r.xl, r.yl, r.xr, r.yr});
}

// The value under `key` when it has `type`; else a new direct one made by
// `make` and stored there, in place of a value of any other type.
template <class Key, class Make>
TCosObj* Ensure(TCosObj* dict, const Key& key, TCosType type, Make&& make) {
  const TULAtom atom = KeyAtom(dict->doc, key);
  TCosObj* value = DictValueByName(dict, atom);
  if (value->type == type) return value;
  value = make();
  Put(dict, atom, value);
  return value;
}
template <class Key>
TCosObj* EnsureDict(TCosObj* dict, const Key& key, uint32_t capacity) {
  return Ensure(dict, key, CosTypeDictionary, [&] { return DictNew(dict->doc, false, capacity); });
}
template <class Key>
TCosObj* EnsureArray(TCosObj* dict, const Key& key, uint32_t capacity) {
  return Ensure(dict, key, CosTypeArray, [&] { return ArrayNew(dict->doc, false, capacity); });
}

// A direct string of a C text's bytes, up to its terminator; empty for
// none. Raises 0x00007 for a text too long for a string.
inline TCosObj* TextString(TPDFDoc* doc, const char* text) {
  if (text == nullptr) return StringNew(doc, false, "", 0);
  const size_t length = std::strlen(text);
  if (length > UINT32_MAX) Raise(LibOf(doc), err::kOutOfBound);
  return StringNew(doc, false, text, static_cast<uint32_t>(length));
}

}  // namespace orvo::cos

// Small builders for the font objects: each makes the value itself after
// its key is known, so that nothing is left without an owner when a step
// fails.
#pragma once

#include <cstdint>

#include "cos/cos_object.h"

namespace orvo::res {

// Inserts a direct value made by the caller; frees it when the insert fails.
inline void PutOwned(TCosObj* dict, TULAtom key, TCosObj* value) {
  cos::CosPtr owned(value);
  cos::DictAppend(dict, key, value);
  owned.release();
}
inline void PutName(TCosObj* dict, TULAtom key, TULAtom name) {
  PutOwned(dict, key, cos::NameNew(dict->doc, false, name));
}
inline void PutInt(TCosObj* dict, TULAtom key, int32_t value) {
  PutOwned(dict, key, cos::IntNew(dict->doc, false, value));
}
// An indirect object goes in by reference; the document owns it either way.
inline void PutIndirect(TCosObj* dict, TULAtom key, TCosObj* object) { cos::DictAppend(dict, key, object); }

// A direct array of integers.
template <class T>
TCosObj* IntArray(TPDFDoc* doc, const T* values, uint32_t count) {
  cos::CosPtr array(cos::ArrayNew(doc, false, count));
  for (uint32_t i = 0; i < count; ++i) {
    cos::CosPtr item(cos::IntNew(doc, false, static_cast<int32_t>(values[i])));
    cos::ArrayAppend(array.get(), item.get());
    item.release();
  }
  return array.release();
}

}  // namespace orvo::res

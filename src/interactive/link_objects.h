// Small builders shared by the threads, destinations, actions and
// annotations: each value is made after its key is known and is freed when
// the insert fails, so nothing is left without an owner.
#pragma once

#include <cstdint>

#include "core/atoms.h"
#include "core/error.h"
#include "cos/cos_object.h"
#include "orvopdf/types.h"

namespace orvo::interactive {

inline TULAtom Key(TCosObj* o, const names::StdName& name) { return CachedAtom(cos::LibOf(o), name); }

// True for a dictionary registered in the object table. Anything else met
// where a thread, bead or page is expected counts as absent.
inline bool IsIndirectDict(const TCosObj* o) { return o->type == CosTypeDictionary && o->indirect; }

// Stores a new direct value (freed when the store fails, also when making
// the key's atom does) or an indirect object (stored as a reference; the
// table owns it either way).
inline void Put(TCosObj* dict, TULAtom key, TCosObj* value) {
  cos::CosPtr owned(value->indirect || cos::IsNullObject(value) ? nullptr : value);
  cos::DictAppend(dict, key, value);
  owned.release();
}
inline void Put(TCosObj* dict, const names::StdName& key, TCosObj* value) {
  cos::CosPtr owned(value->indirect || cos::IsNullObject(value) ? nullptr : value);
  const TULAtom atom = Key(dict, key);
  cos::DictAppend(dict, atom, value);
  owned.release();
}

inline void PutName(TCosObj* dict, const names::StdName& key, const names::StdName& name) {
  Put(dict, key, cos::NameNew(dict->doc, false, Key(dict, name)));
}

// Appends a new direct value (freed when the append fails) or an indirect
// object (as a reference).
inline void Append(TCosObj* array, TCosObj* value) {
  if (value->indirect || cos::IsNullObject(value)) {
    cos::ArrayAppend(array, value);
    return;
  }
  cos::CosPtr owned(value);
  cos::ArrayAppend(array, value);
  owned.release();
}

// A direct array of the rectangle's four numbers as reals, in the order
// x1, y1, x2, y2.
inline TCosObj* RectArray(TPDFDoc* doc, const TPDFRect& r) {
  cos::CosPtr array(cos::ArrayNew(doc, false, 4));
  for (double v : {r.xl, r.yl, r.xr, r.yr}) Append(array.get(), cos::RealNew(doc, false, v));
  return array.release();
}

// A direct string of the caller's bytes. Lengths arrive signed: a negative
// one, or bytes missing behind a positive one, is refused with 0x00007.
inline TCosObj* StringOf(TPDFDoc* doc, const void* bytes, int length) {
  if (length < 0 || (bytes == nullptr && length > 0)) Raise(cos::LibOf(doc), err::kOutOfBound);
  return cos::StringNew(doc, false, bytes, static_cast<uint32_t>(length));
}

}  // namespace orvo::interactive

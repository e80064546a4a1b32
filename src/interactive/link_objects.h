// What the threads, destinations, actions and annotations share besides
// the COS builders (cos/cos_build.h): the caller's objects stored as they
// are, the caller's bytes as strings, and the boundary of their exported
// functions.
#pragma once

#include <cstdint>
#include <utility>

#include "core/api.h"
#include "core/error.h"
#include "cos/cos_build.h"
#include "cos/cos_object.h"
#include "orvopdf/types.h"

namespace orvo::interactive {

inline TULAtom Key(TCosObj* o, const names::StdName& name) { return cos::KeyAtom(o->doc, name); }

// True for a dictionary registered in the object table. Anything else met
// where a thread, bead or page is expected counts as absent.
inline bool IsIndirectDict(const TCosObj* o) { return o->type == CosTypeDictionary && o->indirect; }

// Stores an object the caller made: indirect ones as references, direct
// ones adopted. A failed store leaves a direct object the caller's.
inline void PutCallers(TCosObj* dict, const names::StdName& key, TCosObj* value) {
  if (value == nullptr) Raise(cos::LibOf(dict), err::kInvalidObject);
  cos::DictAppend(dict, Key(dict, key), value);
}

// A direct string of the caller's bytes. Lengths arrive signed: a negative
// one, or bytes missing behind a positive one, is refused with 0x00007.
inline TCosObj* StringOf(TPDFDoc* doc, const void* bytes, int length) {
  if (length < 0 || (bytes == nullptr && length > 0)) Raise(cos::LibOf(doc), err::kOutOfBound);
  return cos::StringNew(doc, false, bytes, static_cast<uint32_t>(length));
}

// A flag of the C interface: only its low byte counts.
inline bool Low(int flag) { return (flag & 0xFF) != 0; }

// The boundary of an exported function that makes an object of `d`.
template <class F>
TCosObj* OnDoc(TPDFDoc* d, F&& body) {
  return api::CallOn<TPDFDoc, TCosObj*>(d, nullptr, std::forward<F>(body));
}

}  // namespace orvo::interactive

// Steps the document fuzz targets share: running one engine step that may
// fail with an engine error, the decode and write checks every loaded
// object goes through (plain and encrypted files), and a caller's change
// to a container that the document's records may hold (interactive).
#pragma once

#include <cstdint>
#include <string>

#include "core/atoms.h"
#include "core/error.h"
#include "core/stream.h"
#include "cos/cos_build.h"
#include "cos/cos_object.h"
#include "cos/serializer.h"
#include "cos/stream_decode.h"

namespace orvo::fuzz {

namespace detail {

// Runs `f`; false when it failed with an engine error, which hostile bytes
// may cause at any step.
template <class F>
bool Try(F&& f) {
  try {
    f();
    return true;
  } catch (const EngineError&) {
    return false;
  }
}

// Object `n` as read: a filtered stream is decoded, then the object is
// measured and written. Either may fail cleanly; false, with the reason,
// only when the measured length is not the written one.
inline bool CheckObjectWrites(TPDFLib* lib, TCosObj* o, uint32_t n, std::string* why) {
  if (o->type == CosTypeStream && o->stm.filtered) {
    Try([&] { core::StreamCloseQuietly(cos::StreamDecode(lib, o)); });
  }
  bool ok = true;
  Try([&] {
    core::StreamPtr out(core::StreamMemNew(lib, 0));
    const uint32_t measured = cos::SerializedLength(o);
    cos::WriteToStream(o, out.get());
    if (measured != out->size) {
      *why = "object " + std::to_string(n) + " measured and written lengths differ";
      ok = false;
    }
  });
  return ok;
}

// The keys a page tree needs to be read back; changing them makes a file
// that no reader opens, which is not what the container step looks for.
inline bool TreeKey(TPDFLib* lib, TULAtom key) {
  for (const names::StdName* k : {&names::Type, &names::Parent, &names::Kids, &names::Count, &names::Pages})
    if (key == CachedAtom(lib, *k)) return true;
  return false;
}

// Changes `c` as a caller may under a record that holds it or what lies
// inside it: a dictionary (or a stream's) loses the pair `pick` chooses,
// has its value replaced by a new dictionary, array or number, or is
// cleared (CosDictClear) and given back copies of its tree keys; an array
// loses an item or is cleared. The tree keys stay as they are. May fail
// with an engine error at any allocation, leaving a whole container.
inline void ChangeContainer(TCosObj* c, uint8_t how, uint8_t pick) {
  if (c == nullptr || cos::IsNullObject(c)) return;
  TPDFDoc* doc = c->doc;
  TPDFLib* lib = cos::LibOf(doc);
  if (c->type == CosTypeArray) {
    const uint32_t count = c->arr.count;
    Try([&] {
      if ((how & 1) != 0 || count == 0)
        CosArrayClear(c);
      else
        CosArrayRemove(c, pick % count);
    });
    return;
  }
  if (c->type != CosTypeDictionary && c->type != CosTypeStream) return;
  TCosObj* d = cos::DictOf(c);
  if (how % 3 != 2) {
    if (d->dict.count == 0) return;
    const TULAtom key = d->dict.pairs[pick % d->dict.count].key;
    if (TreeKey(lib, key)) return;
    Try([&] {
      if (how % 3 == 0) return CosDictRemoveKey(c, key);
      TCosObj* value = (how & 8) != 0   ? cos::IntNew(doc, false, 1)
                       : (how & 4) != 0 ? cos::ArrayNew(doc, false, 1)
                                        : cos::DictNew(doc, false, 1);
      cos::Put(c, key, value);
    });
    return;
  }
  Try([&] {
    cos::CosPtr kept(cos::DictNew(doc, false, 4));
    for (uint32_t i = 0; i < d->dict.count; ++i)
      if (TreeKey(lib, d->dict.pairs[i].key))
        cos::Put(kept.get(), d->dict.pairs[i].key, cos::Copy(doc, d->dict.pairs[i].value));
    CosDictClear(c);
    for (uint32_t i = 0; i < kept->dict.count; ++i)
      cos::Put(c, kept->dict.pairs[i].key, cos::Copy(doc, kept->dict.pairs[i].value));
  });
}

}  // namespace detail

}  // namespace orvo::fuzz

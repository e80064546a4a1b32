// Steps the file-loading fuzz targets share (plain and encrypted files):
// running one engine step that may fail with an engine error, and the
// decode and write checks every loaded object goes through.
#pragma once

#include <cstdint>
#include <string>

#include "core/error.h"
#include "core/stream.h"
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

}  // namespace detail

}  // namespace orvo::fuzz

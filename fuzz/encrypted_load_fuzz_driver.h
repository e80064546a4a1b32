// The body of the encrypted-file fuzz target, shared with the regression
// test that runs it over a seed corpus: open a buffer as a PDF file, check
// the user password the corpus is made with, then read and decrypt every
// object, decode every filtered stream, and measure and write every
// object. Whatever the bytes, each step either works or fails with an
// engine error; the invariants below must hold.
#pragma once

#include <cstdint>
#include <string>

#include "core/error.h"
#include "core/stream.h"
#include "cos/cos_object.h"
#include "cos/serializer.h"
#include "cos/stream_decode.h"
#include "document/document.h"
#include "document/object_table.h"
#include "document/reader.h"
#include "security/security_api.h"

namespace orvo::fuzz {

constexpr char kEncryptedCorpusPassword[] = "fuzz";

namespace encrypted_detail {

template <class F>
bool Try(F&& f) {
  try {
    f();
    return true;
  } catch (const EngineError&) {
    return false;
  }
}

}  // namespace encrypted_detail

// Returns false, with the reason, when an invariant is broken. `result`
// receives what the password check returned (-1 when it raised or the
// file did not load).
inline bool RunEncryptedLoad(TPDFLib* lib, const uint8_t* data, size_t size, std::string* why,
                             int32_t* result = nullptr) {
  using encrypted_detail::Try;
  int32_t checked = -1;
  if (result != nullptr) *result = -1;
  if (size > UINT32_MAX) return true;
  TPDFDoc* doc = nullptr;
  if (!Try([&] { doc = doc::LoadFromBuffer(lib, data, static_cast<uint32_t>(size)); })) return doc == nullptr;
  Try([&] { checked = security::CheckPassword(doc, kEncryptedCorpusPassword); });
  if (result != nullptr) *result = checked;
  bool ok = true;
  if (doc->encrypted && checked == 0 && doc->opened) {
    *why = "a refused password opened the document";
    ok = false;
  }
  if (doc->encrypted && (doc->security.keyLength < 5 || doc->security.keyLength > 32)) {
    *why = "key length outside the key buffer";
    ok = false;
  }
  for (uint32_t n = 1; ok && doc->opened && n < doc->entryCount; ++n) {
    TCosObj* o = doc::NullOf(doc);
    if (!Try([&] { o = doc::GetFromDoc(doc, n); })) continue;
    if (o->type == CosTypeStream && o->stm.filtered)
      Try([&] { core::StreamCloseQuietly(cos::StreamDecode(lib, o)); });
    Try([&] {
      core::StreamPtr out(core::StreamMemNew(lib, 0));
      const uint32_t measured = cos::SerializedLength(o);
      cos::WriteToStream(o, out.get());
      if (measured != out->size) {
        *why = "object " + std::to_string(n) + " measured and written lengths differ";
        ok = false;
      }
    });
  }
  doc::Close(doc);
  return ok;
}

}  // namespace orvo::fuzz

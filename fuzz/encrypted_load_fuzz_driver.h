// The body of the encrypted-file fuzz target, shared with the regression
// test that runs it over a seed corpus: open a buffer as a PDF file, check
// the user password the corpus is made with, then read and decrypt every
// object, decode every filtered stream, and measure and write every
// object. Whatever the bytes, each step either works or fails with an
// engine error; the invariants below must hold.
#pragma once

#include <cstdint>
#include <string>

#include "document/document.h"
#include "document/object_table.h"
#include "document/reader.h"
#include "document_fuzz_steps.h"
#include "security/security_api.h"

namespace orvo::fuzz {

constexpr char kEncryptedCorpusPassword[] = "fuzz";

// Returns false, with the reason, when an invariant is broken. `result`
// receives what the password check returned (-1 when it raised or the
// file did not load).
inline bool RunEncryptedLoad(TPDFLib* lib, const uint8_t* data, size_t size, std::string* why,
                             int32_t* result = nullptr) {
  using detail::Try;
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
  for (uint32_t n = doc::NextEntry(doc, 0); ok && doc->opened && n < doc->entryCount;
       n = doc::NextEntry(doc, n)) {
    TCosObj* o = doc::NullOf(doc);
    if (!Try([&] { o = doc::GetFromDoc(doc, n); })) continue;
    ok = detail::CheckObjectWrites(lib, o, n, why);
  }
  doc::Close(doc);
  return ok;
}

}  // namespace orvo::fuzz

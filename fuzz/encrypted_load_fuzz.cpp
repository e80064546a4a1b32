// libFuzzer target over encrypted files: a buffer opened as a PDF file, its
// user password (known to the seed corpus) checked, then every object read
// and decrypted, every stream decoded and every object written. Whatever
// the bytes, each step either works or fails with an engine error.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/stream.h"
#include "cos/cos_object.h"
#include "cos/serializer.h"
#include "cos/stream_decode.h"
#include "document/document.h"
#include "document/object_table.h"
#include "document/reader.h"
#include "orvopdf/pp.h"
#include "security/security_api.h"

namespace {

constexpr char kPassword[] = "fuzz";

template <class F>
bool Try(F&& f) {
  try {
    f();
    return true;
  } catch (const orvo::EngineError&) {
    return false;
  }
}

bool Run(TPDFLib* lib, const uint8_t* data, size_t size, std::string* why) {
  using namespace orvo;
  if (size > UINT32_MAX) return true;
  TPDFDoc* doc = nullptr;
  if (!Try([&] { doc = doc::LoadFromBuffer(lib, data, static_cast<uint32_t>(size)); })) return doc == nullptr;
  int32_t result = -1;
  Try([&] { result = security::CheckPassword(doc, kPassword); });
  bool ok = true;
  if (doc->encrypted && result == 0 && doc->opened) {
    *why = "a refused password opened the document";
    ok = false;
  }
  if (doc->encrypted && doc->security.keyLength > 32) {
    *why = "key length beyond the key buffer";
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static TPDFLib* lib = InitPDFLibrary();
  std::string why;
  if (!Run(lib, data, size, &why)) {
    std::fprintf(stderr, "invariant broken: %s\n", why.c_str());
    std::abort();
  }
  return 0;
}

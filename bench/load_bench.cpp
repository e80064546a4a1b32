// Whole-file load: opens a PDF file, reads every object and decodes every
// filtered stream, the work `qpdf --check` does; bench/compare_load.sh
// times the two processes against each other, and
// bench/compare_encrypted_load.sh does so for an encrypted file (opened
// with PASSWORD and decrypted object by object) against `qpdf --decrypt`.
//   usage: load_bench FILE.pdf [PASSWORD]
#include <cstdio>

#include "core/error.h"
#include "core/stream.h"
#include "cos/stream_decode.h"
#include "document/object_table.h"
#include "document/reader.h"
#include "orvopdf/pp.h"
#include "security/security_api.h"

int main(int argc, char** argv) {
  if (argc != 2 && argc != 3) {
    std::fprintf(stderr, "usage: %s FILE.pdf [PASSWORD]\n", argv[0]);
    return 2;
  }
  TPDFLib* lib = InitPDFLibrary();
  if (lib == nullptr) return 1;
  int status = 0;
  try {
    TPDFDoc* doc = orvo::doc::LoadFromFile(lib, argv[1]);
    if (doc->encrypted && orvo::security::CheckPassword(doc, argc == 3 ? argv[2] : "") == 0) {
      std::fprintf(stderr, "%s: password refused\n", argv[1]);
      orvo::doc::Close(doc);
      DonePDFLibrary(&lib);
      return 1;
    }
    uint32_t objects = 0, streams = 0;
    uint64_t decodedBytes = 0;
    for (uint32_t n = orvo::doc::NextEntry(doc, 0); n < doc->entryCount; n = orvo::doc::NextEntry(doc, n)) {
      TCosObj* o = orvo::doc::GetFromDoc(doc, n);
      if (o->type == CosTypeNull) continue;
      ++objects;
      if (o->type != CosTypeStream) continue;
      ++streams;
      if (!o->stm.filtered) {
        decodedBytes += o->stm.data->size;
        continue;
      }
      orvo::core::StreamPtr decoded(orvo::cos::StreamDecode(lib, o));
      decodedBytes += decoded->size;
    }
    std::printf("%u objects, %u streams, %llu bytes of stream data\n", objects, streams,
                static_cast<unsigned long long>(decodedBytes));
    orvo::doc::Close(doc);
  } catch (const orvo::EngineError& e) {
    std::fprintf(stderr, "%s: error 0x%05X\n", argv[1], static_cast<unsigned>(e.code));
    status = 1;
  }
  DonePDFLibrary(&lib);
  return status;
}

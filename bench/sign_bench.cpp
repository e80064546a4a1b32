// A signed save against a plain one of the same document, for farm-bench
// (bench/compare_sign.sh): builds a document of N pages, then saves it R
// times into a file, either plain or each time with a signature attached
// from a PFX first (the credential load, the digest of the whole file and
// the RSA signature all count).
//
//   sign_bench plain|signed|attached PAGES ROUNDS OUTPUT [PFX PASSWORD]
//
// "attached" loads and attaches the credential each round as "signed" does
// but drops it before a plain save: against it, "signed" shows what the
// signing save itself costs (the digest, the RSA signature, the tail).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bench_document.h"
#include "core/atoms.h"
#include "core/stream.h"
#include "cos/cos_object.h"
#include "document/document.h"
#include "document/save.h"
#include "orvopdf/pp.h"
#include "signature/signature_request.h"

namespace {

using namespace orvo;

}  // namespace

int main(int argc, char** argv) {
  const bool sign = argc > 1 && std::strcmp(argv[1], "signed") == 0;
  const bool attach = argc > 1 && std::strcmp(argv[1], "attached") == 0;
  if (argc < 5 || ((sign || attach) && argc < 7)) {
    std::fprintf(stderr, "usage: %s plain|signed|attached PAGES ROUNDS OUTPUT [PFX PASSWORD]\n", argv[0]);
    return 2;
  }
  TPDFLib* lib = InitPDFLibrary();
  int status = 0;
  try {
    TPDFDoc* doc = bench::MakeDocument(lib, std::atoi(argv[2]));
    for (int round = std::atoi(argv[3]); round > 0; --round) {
      if (sign || attach)
        signature::PDFDocAppendSignatureFromFile(doc, argv[5], "Signature", "Bench", 1, argv[6]);
      if (attach) signature::PDFDocDropSignatureRequest(doc);
      doc::SaveToFile(doc, argv[4]);
    }
    doc::Close(doc);
  } catch (const EngineError& e) {
    std::fprintf(stderr, "error 0x%05X\n", e.code);
    status = 1;
  }
  DonePDFLibrary(&lib);
  return status;
}

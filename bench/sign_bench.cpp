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

#include "core/atoms.h"
#include "core/stream.h"
#include "cos/cos_object.h"
#include "document/document.h"
#include "document/save.h"
#include "orvopdf/pp.h"
#include "signature/signature_request.h"

namespace {

using namespace orvo;

void PutIn(TCosObj* dict, const char* key, TCosObj* value) {
  cos::DictAppend(dict, core::StringToAtom(cos::LibOf(dict), key), value);
}

TPDFDoc* MakeDocument(TPDFLib* lib, int pages) {
  TPDFDoc* doc = doc::Create(lib);
  TCosObj* tree = cos::DictValueByName(doc->root, core::StringToAtom(lib, "Pages"));
  TCosObj* kids = cos::DictValueByName(tree, core::StringToAtom(lib, "Kids"));
  TCosObj* font = cos::DictNew(doc, true, 3);
  PutIn(font, "Type", cos::NameNew(doc, false, core::StringToAtom(lib, "Font")));
  PutIn(font, "Subtype", cos::NameNew(doc, false, core::StringToAtom(lib, "Type1")));
  PutIn(font, "BaseFont", cos::NameNew(doc, false, core::StringToAtom(lib, "Helvetica")));
  for (int i = 0; i < pages; ++i) {
    TCosObj* page = cos::DictNew(doc, true, 5);
    PutIn(page, "Type", cos::NameNew(doc, false, core::StringToAtom(lib, "Page")));
    PutIn(page, "Parent", tree);
    TCosObj* box = cos::ArrayNew(doc, false, 4);
    for (double v : {0.0, 0.0, 612.0, 792.0}) cos::ArrayAppend(box, cos::RealNew(doc, false, v));
    PutIn(page, "MediaBox", box);
    TCosObj* fonts = cos::DictNew(doc, false, 1);
    PutIn(fonts, "F1", font);
    TCosObj* resources = cos::DictNew(doc, false, 1);
    PutIn(resources, "Font", fonts);
    PutIn(page, "Resources", resources);
    TCosObj* content = cos::StreamNew(doc, true, 1);
    std::string ops = "BT /F1 11 Tf 72 740 Td (Page " + std::to_string(i + 1) + ") Tj ET\n";
    for (int l = 0; l < 40; ++l) ops += "72 " + std::to_string(700 - 16 * l) + " m 540 0 l S\n";
    core::StreamWrite(content->stm.data, ops.data(), static_cast<uint32_t>(ops.size()));
    PutIn(page, "Contents", content);
    cos::ArrayAppend(kids, page);
  }
  cos::DictValueByName(tree, core::StringToAtom(lib, "Count"))->intValue = pages;
  return doc;
}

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
    TPDFDoc* doc = MakeDocument(lib, std::atoi(argv[2]));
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

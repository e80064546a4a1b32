// Whole-process load and save: opens a PDF file and saves it again,
// dropping unreachable objects and renumbering, the job `qpdf IN OUT`
// does (with --linearize or --object-streams=generate for the other
// layouts); bench/compare_save.sh times the two processes against each
// other. With "aes128" the copy is encrypted (AES-128, passwords from the
// environment), the job of `qpdf --encrypt u o 128 --use-aes=y -- IN OUT`;
// bench/compare_encrypted_save.sh compares those two.
//   usage: save_bench IN.pdf OUT.pdf [plain|linearized|packed|aes128]
//   ORVO_USER_PASSWORD, ORVO_OWNER_PASSWORD: the passwords of an encrypted copy
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/error.h"
#include "document/reader.h"
#include "document/save.h"
#include "orvopdf/pp.h"
#include "orvopdf/security.h"
#include "security/security_api.h"

int main(int argc, char** argv) {
  const char* layout = argc == 4 ? argv[3] : "plain";
  const bool encrypt = std::strcmp(layout, "aes128") == 0;
  const char* user = std::getenv("ORVO_USER_PASSWORD");
  const char* owner = std::getenv("ORVO_OWNER_PASSWORD");
  if (argc < 3 || argc > 4 ||
      (std::strcmp(layout, "plain") != 0 && std::strcmp(layout, "linearized") != 0 &&
       std::strcmp(layout, "packed") != 0 && !encrypt) ||
      (encrypt && (user == nullptr || owner == nullptr))) {
    std::fprintf(stderr, "usage: %s IN.pdf OUT.pdf [plain|linearized|packed|aes128]\n", argv[0]);
    return 2;
  }
  TPDFLib* lib = InitPDFLibrary();
  if (lib == nullptr) return 1;
  int status = 0;
  TPDFDoc* doc = nullptr;
  try {
    doc = orvo::doc::LoadFromFile(lib, argv[1]);
    doc->linearized = std::strcmp(layout, "linearized") == 0;
    doc->packed = std::strcmp(layout, "packed") == 0;
    if (encrypt) orvo::security::SetSecurity(doc, 0xFF, PDFCryptoAES_128, user, owner);
    orvo::doc::SaveToFile(doc, argv[2]);
  } catch (const orvo::EngineError& e) {
    std::fprintf(stderr, "%s: error 0x%05X\n", argv[1], static_cast<unsigned>(e.code));
    status = 1;
  }
  orvo::doc::Close(doc);
  DonePDFLibrary(&lib);
  return status;
}

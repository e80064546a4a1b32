#include "document/reader.h"
#include "document/security_hooks.h"

namespace orvo::doc {

void HandOffEncryption(TPDFDoc* doc, uint32_t encryptNumber, TCosObj* trailer) {
  if (encryptNumber == 0) return;
  kSecurityOps.readEncrypt(doc, encryptNumber, trailer);
}

}  // namespace orvo::doc

/*
 * Passes the trailer's Encrypt hand-off unchanged to the security operations table's readEncrypt
 * entry.
 */
#include "document/reader.h"
#include "document/security_hooks.h"

namespace orvo::doc {

void HandOffEncryption(TPDFDoc* doc, uint32_t encryptNumber, TCosObj* trailer) {
  kSecurityOps.readEncrypt(doc, encryptNumber, trailer);
}

}  // namespace orvo::doc

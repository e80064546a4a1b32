#include "core/error.h"
#include "document/reader.h"

namespace orvo::doc {

// No security handler is built in yet, so an encrypted file is refused
// here: opening it as if it were plain would hand out ciphertext as
// strings and streams, and a save would write them back unprotected.
void HandOffEncryption(TPDFDoc* doc, uint32_t encryptNumber, TCosObj* /*trailer*/) {
  if (encryptNumber == 0) return;
  Raise(LibOf(doc), err::kUnsupportedEncrypt);
}

}  // namespace orvo::doc

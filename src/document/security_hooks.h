// What the document folder asks of the security handler. The handler comes
// after the document in the build order, so the document knows it only
// through this table of entries, which the handler defines.
#pragma once

#include <cstdint>

#include "document/document.h"

namespace orvo::doc {

// What a file that carries a security state must declare.
struct SecurityVersion {
  int32_t minMinorVersion;  // the header must be at least "%PDF-1.<this>"
  // Above 0: the catalog needs Extensions << /ADBE << /BaseVersion /1.7
  // /ExtensionLevel <this> >> >> (the AES-256 scheme; the header stays 1.7,
  // since readers refuse a header above it).
  int32_t extensionLevel;
};

struct SecurityOps {
  // Loading: reads the trailer's Encrypt dictionary (the object
  // `encryptNumber`, or with 0 a dictionary the trailer holds directly;
  // neither: nothing to do), fills the document's security state, leaves
  // the document encrypted and closed until a password is accepted, and
  // installs the decrypter of loaded objects. Raises 0x1001A / 0x1001B.
  void (*readEncrypt)(TPDFDoc* doc, uint32_t encryptNumber, TCosObj* trailer);

  // Saving. Chooses the security of one save: null (none), the document's
  // own record (a loaded encrypted file keeps its security), or `scratch`
  // set up afresh from the PDFDocSetSecurity settings (new keys, salts and
  // identifier). `version` receives what the saved file must declare.
  TPDFSecurity* (*prepareSave)(TPDFDoc* doc, TPDFSecurity* scratch, SecurityVersion* version);
  // The Encrypt dictionary of `sec`, a new indirect object of the document;
  // the writer writes it unencrypted, with sec->id as the trailer's first
  // ID string, and purges it after the save.
  TCosObj* (*createEncryptDict)(TPDFDoc* doc, TPDFSecurity* sec);
  // A direct copy of an indirect object with every string and stream
  // encrypted for key material (generation << 32) | number; the caller
  // writes and frees it. The document's object stays plain. Objects that go
  // into an object stream are written plain inside it; the object stream is
  // encrypted as a whole, and a cross-reference stream never is.
  TCosObj* (*encryptCopy)(TPDFDoc* doc, TPDFSecurity* sec, TCosObj* object, uint64_t keyMaterial);
  // Frees what prepareSave put into `scratch` and wipes it; ignores the
  // document's own record and null.
  void (*releaseSave)(TPDFDoc* doc, TPDFSecurity* sec);
};

// Defined by the security handler and resolved when the library is linked.
extern const SecurityOps kSecurityOps;

}  // namespace orvo::doc

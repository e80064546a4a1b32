// The document's security state as clients and files see it: reading the
// Encrypt dictionary at load, the password call, the queries, the settings
// for the next save, the save-time set-up and the Encrypt dictionary a
// writer puts into the file.
#pragma once

#include <cstdint>

#include "document/document.h"
#include "document/security_hooks.h"

namespace orvo::security {

// Reads the trailer's Encrypt dictionary (see SecurityOps::readEncrypt).
void PDFDocReadEncryptDict(TPDFDoc* doc, uint32_t encryptNumber, TCosObj* trailer);

int32_t CheckPassword(TPDFDoc* doc, const char* password);
int32_t GetCryptoAlgorithm(TPDFDoc* doc);
uint32_t GetPermission(TPDFDoc* doc);
void SetSecurity(TPDFDoc* doc, uint32_t permissions, int32_t algorithm, const char* user, const char* owner);
void RemoveSecurity(TPDFDoc* doc);

// Fills `sec` (whose previous content is ignored) for a save with the
// document's PDFDocSetSecurity settings: V, R, key length, P, a new
// identifier, and keys from the system's random source. Returns what the
// saved file must declare.
doc::SecurityVersion PDFSecuritySetup(TPDFDoc* doc, TPDFSecurity* sec);
// The version a file carrying `sec` must declare.
doc::SecurityVersion VersionFor(TPDFDoc* doc, const TPDFSecurity* sec);
// The Encrypt dictionary of `sec` as a new indirect object of the document.
TCosObj* PDFSecurityCreateEncryptDict(TPDFDoc* doc, TPDFSecurity* sec);
// A new direct string of 16 bytes from the system's random source.
TCosObj* PDFDocNewID(TPDFDoc* doc);
// Frees what PDFSecuritySetup put into `sec`, and wipes it.
void ReleaseSecurity(TPDFDoc* doc, TPDFSecurity* sec) noexcept;

}  // namespace orvo::security

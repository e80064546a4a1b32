// Signing credentials: an X.509 certificate and its RSA private key, loaded
// from a PKCS#12 (PFX) file, a memory buffer or an engine stream; and the
// holder of a bare PKCS#1 signature value.
#pragma once

#include <cstdint>

#include "orvopdf/sign.h"
#include "signature/rsa_key.h"
#include "signature/x509.h"

struct TPDFDigitalID {
  TX509Cert* certificate;
  TRSAKey* privateKey;
};

struct TPDFRawSignature {
  TASN1String* signature;  // OCTET STRING
  uint8_t* der;            // the placeholder's DER bytes, or null
  int32_t derLength;
};

namespace orvo::signature {

// Both members null.
TPDFDigitalID* DigitalIDNew(TPDFLib* lib);
// Frees the certificate, the key and the record. Null-safe.
void DigitalIDFree(TPDFLib* lib, TPDFDigitalID* id);

// Reads the whole stream from its start, decodes it as a PFX and takes the
// credential from it with the password (see PKCS12Parse).
TPDFDigitalID* DigitalIDLoadFromStream(TPDFLib* lib, TULStream* stream, const char* password);
// A null name raises 0x00003. The stream is closed whatever the outcome.
TPDFDigitalID* DigitalIDLoadFromFile(TPDFLib* lib, const char* fileName, const char* password);
// Reads the caller's bytes in place.
TPDFDigitalID* DigitalIDLoadFromBuffer(TPDFLib* lib, const void* buffer, uint32_t size, const char* password);

// An empty OCTET STRING and no DER bytes.
TPDFRawSignature* PDFRawSignatureNew(TPDFLib* lib);
// Frees the string, the DER bytes (wiped) and the record. Null-safe.
void PDFRawSignatureFree(TPDFLib* lib, TPDFRawSignature* raw);

}  // namespace orvo::signature

// The two signature values a PDF signature's Contents can hold, built first
// as placeholders of their final size and completed once the digest of the
// signed bytes is known:
//  - a PKCS#7 SignedData whose content is the 20-byte SHA-1 digest of the
//    byte ranges, signed without authenticated attributes (the encrypted
//    digest is the RSA signature of SHA-1 over that content);
//  - a bare PKCS#1 v1.5 signature of the digest in an OCTET STRING.
// An RSA signature is always as long as the modulus, so the completed
// encoding has the placeholder's length; the completion checks it anyway
// and refuses to write one that would not fit.
#pragma once

#include <cstdint>

#include "signature/digital_id.h"
#include "signature/pkcs7.h"
#include "signature/rsa_key.h"

namespace orvo::signature {

// Bytes of the key's modulus without leading zero octets: the length of
// every signature the key makes. A key without modulus raises 0x50002.
int32_t ModulusLength(TPDFLib* lib, const TRSAKey* key);

// A ContentInfo of type signedData for `cert` with a data content of 20
// bytes of FF and an encrypted digest of `signatureLength` bytes of FF.
// Its cache is the Contents buffer: the DER followed by 4 zero bytes.
TPKCS7ContentInfo* BuildSignedDataPlaceholder(TPDFLib* lib, TX509Cert* cert, int32_t signatureLength);

// An OCTET STRING of `signatureLength` bytes of FF; its DER followed by one
// zero byte is the Contents buffer.
TPDFRawSignature* BuildRawSignaturePlaceholder(TPDFLib* lib, int32_t signatureLength);

// Puts the digest into the data content, signs SHA-1 of that content with
// the key and re-encodes the whole value into the unchanged buffer (zeros
// after it). An encoding longer than the buffer raises 0x50001 and leaves
// the buffer as it was.
void CompleteSignedData(TPDFLib* lib, TPKCS7ContentInfo* ci, const uint8_t* digest, int32_t digestLength,
                        const TRSAKey* key);

// Signs the digest itself with the key (PKCS#1 v1.5, SHA-1 DigestInfo) and
// re-encodes the OCTET STRING into the unchanged buffer, with the same
// length check.
void CompleteRawSignature(TPDFLib* lib, TPDFRawSignature* raw, const uint8_t* digest, int32_t digestLength,
                          const TRSAKey* key);

}  // namespace orvo::signature

// The RSA private-key record as the ASN.1 layer holds it: the nine INTEGERs
// of PKCS#1 RSAPrivateKey, its DER codec, and the conversion from a PKCS#8
// PrivateKeyInfo. The signing code takes the integers as plain byte views
// (TRSAKeyIntegers), which RSAKeyIntegersOf makes.
#pragma once

#include <cstdint>

#include "signature/pkcs12_codec.h"
#include "signature/rsa.h"

// Every member an INTEGER (unsigned magnitude); the whole record is secret
// and every member wipes its bytes when freed.
struct TRSAKey {
  TASN1String* version;
  TASN1String* modulus;
  TASN1String* publicExponent;
  TASN1String* privateExponent;
  TASN1String* prime1;
  TASN1String* prime2;
  TASN1String* exponent1;    // d mod (p - 1)
  TASN1String* exponent2;    // d mod (q - 1)
  TASN1String* coefficient;  // q^-1 mod p
};

namespace orvo::signature {

// Nine empty INTEGERs.
TRSAKey* RSAKeyNew(TPDFLib* lib);
// RSAPrivateKey: SEQUENCE of the nine INTEGERs. A null key gives 0.
int32_t RSAKeyEncode(TRSAKey* key, uint8_t** pos);
// An empty version is taken as 0; the version is not otherwise checked.
TRSAKey* RSAKeyDecode(TPDFLib* lib, TRSAKey** out, const uint8_t** pos, int64_t bound);
// Null-safe.
void RSAKeyFree(TPDFLib* lib, TRSAKey* key);

// A new key from the PrivateKeyInfo's RSAPrivateKey. A null record raises
// 0x50002; an algorithm other than rsaEncryption 0x50006.
TRSAKey* RSAKeyFromPKCS8(TPDFLib* lib, TPKCS8KeyInfo* info);

// Views of the key's integers for the signing code (valid while the key
// lives). Missing members are empty.
TRSAKeyIntegers RSAKeyIntegersOf(const TRSAKey* key);

// The private block and the signing operations straight from a key record.
inline void RSAKeyToBlock(TPDFLib* lib, const TRSAKey* key, TRSAPrivateBlock* block) {
  RSAKeyToBlock(lib, RSAKeyIntegersOf(key), block);
}
inline void RSAPrivateEncrypt(TPDFLib* lib, uint8_t* output, int32_t* outputLength, const uint8_t* data,
                              size_t dataLength, const TRSAKey* key) {
  RSAPrivateEncrypt(lib, output, outputLength, data, dataLength, RSAKeyIntegersOf(key));
}
inline void RSASignSHA1(TPDFLib* lib, const uint8_t* digest, size_t digestLength, uint8_t* output,
                        int32_t* outputLength, const TRSAKey* key) {
  RSASignSHA1(lib, digest, digestLength, output, outputLength, RSAKeyIntegersOf(key));
}

}  // namespace orvo::signature

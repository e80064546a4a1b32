// PKCS#12 (RFC 7292) and PKCS#8 structures: DigestInfo,
// EncryptedPrivateKeyInfo, MacData, PFX, SafeBag, bag values and
// PrivateKeyInfo, with the SEQUENCE OF lists that hold them.
#pragma once

#include <cstdint>

#include "signature/pkcs7.h"

struct TPKCS7DigestInfo {
  TX509AlgorithmId* digestAlgorithm;
  TASN1String* digest;  // OCTET STRING
};

// The value of a pkcs8ShroudedKeyBag: a PrivateKeyInfo encrypted under
// the password-based scheme that encryptionAlgorithm names.
struct TPKCS8EncryptedKeyInfo {
  TX509AlgorithmId* encryptionAlgorithm;
  TASN1String* encryptedData;  // OCTET STRING
};

struct TPKCS12MacData {
  TPKCS7DigestInfo* mac;
  TASN1String* macSalt;
  TASN1String* iterations;  // INTEGER, null when absent (a count of 1)
};

// Note the record order: macData before authSafe, unlike the encoding.
struct TPKCS12PFX {
  TASN1String* version;
  TPKCS12MacData* macData;  // null when absent
  TPKCS7ContentInfo* authSafe;
};

// value by the internal number of type: x509Certificate and x509Crl an
// OCTET STRING (TASN1String*) holding the DER, sdsiCertificate an IA5String
// (TASN1String*), any other a TASN1Any*. Null when absent.
struct TPKCS12BagValue {
  TASN1Object* type;
  void* value;
};

struct TPKCS8KeyInfo {
  TASN1String* version;
  TX509AlgorithmId* privateKeyAlgorithm;
  TASN1String* privateKey;  // the algorithm's key encoding (RSAPrivateKey for RSA)
  TASN1Stack* attributes;   // of TX509Attribute*, null when absent
};

// bagValue by the internal number of bagId: keyBag TPKCS8KeyInfo*,
// pkcs8ShroudedKeyBag TPKCS8EncryptedKeyInfo*, certBag,
// crlBag and secretBag TPKCS12BagValue*, safeContentsBag a TASN1Stack* of
// TPKCS12SafeBag*, any other a TASN1Any*. Null when absent.
struct TPKCS12SafeBag {
  TASN1Object* bagId;
  void* bagValue;
  TASN1Stack* bagAttributes;  // of TX509Attribute*
};

namespace orvo::signature {

int32_t PKCS7DigestInfoEncode(TPKCS7DigestInfo* di, uint8_t** pos);
TPKCS7DigestInfo* PKCS7DigestInfoDecode(TPDFLib* lib, TPKCS7DigestInfo** out, const uint8_t** pos,
                                        int64_t bound);
TPKCS7DigestInfo* PKCS7DigestInfoNew(TPDFLib* lib);
void PKCS7DigestInfoFree(TPDFLib* lib, TPKCS7DigestInfo* di);

int32_t PKCS8EncryptedKeyInfoEncode(TPKCS8EncryptedKeyInfo* info, uint8_t** pos);
TPKCS8EncryptedKeyInfo* PKCS8EncryptedKeyInfoDecode(TPDFLib* lib, TPKCS8EncryptedKeyInfo** out,
                                                    const uint8_t** pos, int64_t bound);
TPKCS8EncryptedKeyInfo* PKCS8EncryptedKeyInfoNew(TPDFLib* lib);
void PKCS8EncryptedKeyInfoFree(TPDFLib* lib, TPKCS8EncryptedKeyInfo* info);

int32_t PKCS12MacDataEncode(TPKCS12MacData* md, uint8_t** pos);
TPKCS12MacData* PKCS12MacDataDecode(TPDFLib* lib, TPKCS12MacData** out, const uint8_t** pos, int64_t bound);
TPKCS12MacData* PKCS12MacDataNew(TPDFLib* lib);
void PKCS12MacDataFree(TPDFLib* lib, TPKCS12MacData* md);

int32_t PKCS12PFXEncode(TPKCS12PFX* pfx, uint8_t** pos);
TPKCS12PFX* PKCS12PFXDecode(TPDFLib* lib, TPKCS12PFX** out, const uint8_t** pos, int64_t bound);
TPKCS12PFX* PKCS12PFXNew(TPDFLib* lib);  // all fields null
void PKCS12PFXFree(TPDFLib* lib, TPKCS12PFX* pfx);

int32_t PKCS12BagValueEncode(TPKCS12BagValue* bv, uint8_t** pos);
TPKCS12BagValue* PKCS12BagValueDecode(TPDFLib* lib, TPKCS12BagValue** out, const uint8_t** pos,
                                      int64_t bound);
TPKCS12BagValue* PKCS12BagValueNew(TPDFLib* lib);  // both fields null
void PKCS12BagValueFree(TPDFLib* lib, TPKCS12BagValue* bv);

int32_t PKCS8KeyInfoEncode(TPKCS8KeyInfo* ki, uint8_t** pos);
TPKCS8KeyInfo* PKCS8KeyInfoDecode(TPDFLib* lib, TPKCS8KeyInfo** out, const uint8_t** pos, int64_t bound);
TPKCS8KeyInfo* PKCS8KeyInfoNew(TPDFLib* lib);
void PKCS8KeyInfoFree(TPDFLib* lib, TPKCS8KeyInfo* ki);

int32_t PKCS12SafeBagEncode(TPKCS12SafeBag* bag, uint8_t** pos);
TPKCS12SafeBag* PKCS12SafeBagDecode(TPDFLib* lib, TPKCS12SafeBag** out, const uint8_t** pos, int64_t bound);
TPKCS12SafeBag* PKCS12SafeBagNew(TPDFLib* lib);
void PKCS12SafeBagFree(TPDFLib* lib, TPKCS12SafeBag* bag);

// SafeContents: SEQUENCE OF SafeBag (a stack of TPKCS12SafeBag*).
int32_t PKCS12SafeContentsEncode(TASN1Stack* bags, uint8_t** pos);
TASN1Stack* PKCS12SafeContentsDecode(TPDFLib* lib, TASN1Stack** out, const uint8_t** pos, int64_t bound);
void PKCS12SafeContentsFree(TPDFLib* lib, TASN1Stack* bags);

// AuthenticatedSafe: SEQUENCE OF ContentInfo (a stack of TPKCS7ContentInfo*).
int32_t PKCS12AuthSafeEncode(TASN1Stack* infos, uint8_t** pos);
TASN1Stack* PKCS12AuthSafeDecode(TPDFLib* lib, TASN1Stack** out, const uint8_t** pos, int64_t bound);
void PKCS12AuthSafeFree(TPDFLib* lib, TASN1Stack* infos);

}  // namespace orvo::signature

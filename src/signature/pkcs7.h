// PKCS#7 (RFC 2315) structures: ContentInfo, SignedData, SignerInfo,
// IssuerAndSerialNumber, EncryptedContentInfo, EncryptedData, EnvelopedData
// and RecipientInfo.
#pragma once

#include <cstdint>

#include "signature/x509.h"

// content by the internal number of contentType: data an OCTET STRING
// (TASN1String*), signedData TPKCS7SignedData*, envelopedData
// TPKCS7EnvelopedData*, encryptedData TPKCS7EncryptedData*,
// signedAndEnvelopedData and digestedData nothing, any other TASN1Any*.
// An empty ContentInfo is a zeroed record.
struct TPKCS7ContentInfo {
  uint8_t* cache;  // filled by the signature code, never by the codecs
  int64_t cacheLength;
  int32_t noContent;  // set by decoding: no content, or a detached signature
  TASN1Object* contentType;
  void* content;  // null when absent
};

struct TPKCS7SignedData {
  TASN1String* version;
  TASN1Stack* digestAlgorithms;  // of TX509AlgorithmId*
  TASN1Stack* certificates;      // of TX509Cert*, null when absent
  TASN1Stack* crls;              // of TX509CRL*, null when absent
  TASN1Stack* signerInfos;       // of TPKCS7SignerInfo*
  TPKCS7ContentInfo* contentInfo;
};

struct TPKCS7IssuerSerial {
  TX509Name* issuer;
  TASN1String* serialNumber;
};

struct TPKCS7SignerInfo {
  TASN1String* version;
  TPKCS7IssuerSerial* issuerAndSerialNumber;
  TX509AlgorithmId* digestAlgorithm;
  TASN1Stack* authenticatedAttributes;  // of TX509Attribute*, null when absent
  TX509AlgorithmId* digestEncryptionAlgorithm;
  TASN1String* encryptedDigest;
  TASN1Stack* unauthenticatedAttributes;  // of TX509Attribute*, null when absent
};

struct TPKCS7EncContent {
  TASN1Object* contentType;
  TX509AlgorithmId* contentEncryptionAlgorithm;
  TASN1String* encryptedContent;  // null when absent
};

struct TPKCS7EncryptedData {
  TASN1String* version;
  TPKCS7EncContent* encryptedContentInfo;
};

struct TPKCS7EnvelopedData {
  TASN1String* version;
  TASN1Stack* recipientInfos;  // of TPKCS7RecipientInfo*
  TPKCS7EncContent* encryptedContentInfo;
};

struct TPKCS7RecipientInfo {
  TASN1String* version;
  TPKCS7IssuerSerial* issuerAndSerialNumber;
  TX509AlgorithmId* keyEncryptionAlgorithm;
  TASN1String* encryptedKey;
};

namespace orvo::signature {

TPKCS7ContentInfo* PKCS7ContentInfoNew(TPDFLib* lib);  // a zeroed record
int32_t PKCS7ContentInfoEncode(TPKCS7ContentInfo* ci, uint8_t** pos);
TPKCS7ContentInfo* PKCS7ContentInfoDecode(TPDFLib* lib, TPKCS7ContentInfo** out, const uint8_t** pos,
                                          int64_t bound);
void PKCS7ContentInfoFree(TPDFLib* lib, TPKCS7ContentInfo* ci);

int32_t PKCS7SignedDataEncode(TPKCS7SignedData* sd, uint8_t** pos);
TPKCS7SignedData* PKCS7SignedDataDecode(TPDFLib* lib, TPKCS7SignedData** out, const uint8_t** pos,
                                        int64_t bound);
TPKCS7SignedData* PKCS7SignedDataNew(TPDFLib* lib);
void PKCS7SignedDataFree(TPDFLib* lib, TPKCS7SignedData* sd);

int32_t PKCS7SignerInfoEncode(TPKCS7SignerInfo* si, uint8_t** pos);
TPKCS7SignerInfo* PKCS7SignerInfoDecode(TPDFLib* lib, TPKCS7SignerInfo** out, const uint8_t** pos,
                                        int64_t bound);
TPKCS7SignerInfo* PKCS7SignerInfoNew(TPDFLib* lib);
void PKCS7SignerInfoFree(TPDFLib* lib, TPKCS7SignerInfo* si);

int32_t PKCS7IssuerSerialEncode(TPKCS7IssuerSerial* is, uint8_t** pos);
TPKCS7IssuerSerial* PKCS7IssuerSerialDecode(TPDFLib* lib, TPKCS7IssuerSerial** out, const uint8_t** pos,
                                            int64_t bound);
TPKCS7IssuerSerial* PKCS7IssuerSerialNew(TPDFLib* lib);
void PKCS7IssuerSerialFree(TPDFLib* lib, TPKCS7IssuerSerial* is);
// Deep copies of the certificate's issuer and serial number (as received).
TPKCS7IssuerSerial* PKCS7IssuerSerialFromCert(TPDFLib* lib, TX509TBSCert* tbs);

int32_t PKCS7EncContentEncode(TPKCS7EncContent* ec, uint8_t** pos);
TPKCS7EncContent* PKCS7EncContentDecode(TPDFLib* lib, TPKCS7EncContent** out, const uint8_t** pos,
                                        int64_t bound);
TPKCS7EncContent* PKCS7EncContentNew(TPDFLib* lib);
void PKCS7EncContentFree(TPDFLib* lib, TPKCS7EncContent* ec);

int32_t PKCS7EncryptedDataEncode(TPKCS7EncryptedData* ed, uint8_t** pos);
TPKCS7EncryptedData* PKCS7EncryptedDataDecode(TPDFLib* lib, TPKCS7EncryptedData** out, const uint8_t** pos,
                                              int64_t bound);
TPKCS7EncryptedData* PKCS7EncryptedDataNew(TPDFLib* lib);
void PKCS7EncryptedDataFree(TPDFLib* lib, TPKCS7EncryptedData* ed);

int32_t PKCS7EnvelopedDataEncode(TPKCS7EnvelopedData* ed, uint8_t** pos);
TPKCS7EnvelopedData* PKCS7EnvelopedDataDecode(TPDFLib* lib, TPKCS7EnvelopedData** out, const uint8_t** pos,
                                              int64_t bound);
TPKCS7EnvelopedData* PKCS7EnvelopedDataNew(TPDFLib* lib);
void PKCS7EnvelopedDataFree(TPDFLib* lib, TPKCS7EnvelopedData* ed);

int32_t PKCS7RecipientInfoEncode(TPKCS7RecipientInfo* ri, uint8_t** pos);
TPKCS7RecipientInfo* PKCS7RecipientInfoDecode(TPDFLib* lib, TPKCS7RecipientInfo** out, const uint8_t** pos,
                                              int64_t bound);
TPKCS7RecipientInfo* PKCS7RecipientInfoNew(TPDFLib* lib);
void PKCS7RecipientInfoFree(TPDFLib* lib, TPKCS7RecipientInfo* ri);

}  // namespace orvo::signature

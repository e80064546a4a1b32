// X.509 certificates, names and CRLs (RFC 5280 layouts).
#pragma once

#include <cstdint>

#include "signature/asn1_types.h"

struct TX509AlgorithmId {
  TASN1Object* algorithm;
  TASN1Any* parameters;  // null when absent
};

// One AttributeTypeAndValue; consecutive entries with the same set number
// form one RelativeDistinguishedName.
struct TX509NameEntry {
  TASN1Object* type;
  TASN1String* value;  // directory string under its own tag
  int32_t setNumber;
  int32_t setSize;  // on a set's first entry: the SET's content length (filled by a rebuild)
};

// A decoded Name caches its received bytes (modified 0); code that changes
// entries must set modified so the next encode rebuilds the cache.
struct TX509Name {
  TASN1Stack* entries;  // of TX509NameEntry*
  TASN1Buffer* cache;
  int32_t modified;
};

struct TX509Validity {
  TASN1String* notBefore;  // null when it failed its time check
  TASN1String* notAfter;
};

// SubjectPublicKeyInfo (key is a BIT STRING).
struct TX509PubKeyInfo {
  TX509AlgorithmId* algorithm;
  TASN1String* key;
};

struct TX509Extension {
  TASN1Object* extnID;
  int16_t critical;  // 0 false, else the BOOLEAN's content octet
  TASN1String* extnValue;
};

// values: a TASN1Stack* of TASN1Any* when setForm is 1, else one TASN1Any*.
struct TX509Attribute {
  TASN1Object* type;
  int32_t setForm;
  void* values;
};

struct TX509TBSCert {
  TASN1String* version;  // null when absent (version 1)
  TASN1String* serialNumber;
  TX509AlgorithmId* signature;
  TX509Name* issuer;
  TX509Validity* validity;
  TX509Name* subject;
  TX509PubKeyInfo* subjectPublicKeyInfo;
  TASN1String* issuerUniqueID;   // null when absent
  TASN1String* subjectUniqueID;  // null when absent
  TASN1Stack* extensions;        // of TX509Extension*, null or empty when absent
};

// A decoded certificate keeps the bytes it was read from and is written back
// from them, so that BER input, a non-minimal serial or a time that failed its
// check cannot alter the signed bytes. Code that changes members must free
// `received` (and set it null) so the certificate is rebuilt from them.
struct TX509Cert {
  TX509TBSCert* tbsCertificate;
  TX509AlgorithmId* signatureAlgorithm;
  TASN1String* signature;  // BIT STRING
  uint8_t* cache;          // filled by the signature code, never by the codecs
  int64_t cacheLength;
  uint8_t* received;  // the encoding this record was decoded from, or null
  int64_t receivedLength;
};

struct TX509Revoked {
  TASN1String* userCertificate;
  TASN1String* revocationDate;     // null when absent
  TASN1Stack* crlEntryExtensions;  // of TX509Extension*, null when absent
};

struct TX509CRLInfo {
  TASN1String* version;  // null when absent
  TX509AlgorithmId* signature;
  TX509Name* issuer;
  TASN1String* thisUpdate;
  TASN1String* nextUpdate;          // null when absent
  TASN1Stack* revokedCertificates;  // of TX509Revoked*
  TASN1Stack* crlExtensions;        // of TX509Extension*, null when absent
};

// Like a certificate, a decoded CRL is written back from its received bytes.
struct TX509CRL {
  TX509CRLInfo* tbsCertList;
  TX509AlgorithmId* signatureAlgorithm;
  TASN1String* signature;
  uint8_t* received;
  int64_t receivedLength;
};

namespace orvo::signature {

int32_t X509CertEncode(TX509Cert* cert, uint8_t** pos);
TX509Cert* X509CertDecode(TPDFLib* lib, TX509Cert** out, const uint8_t** pos, int64_t bound);
TX509Cert* X509CertNew(TPDFLib* lib);
void X509CertFree(TPDFLib* lib, TX509Cert* cert);

int32_t X509TBSCertEncode(TX509TBSCert* tbs, uint8_t** pos);
TX509TBSCert* X509TBSCertDecode(TPDFLib* lib, TX509TBSCert** out, const uint8_t** pos, int64_t bound);
TX509TBSCert* X509TBSCertNew(TPDFLib* lib);
void X509TBSCertFree(TPDFLib* lib, TX509TBSCert* tbs);

// An empty AlgorithmIdentifier is a zeroed record (both fields null).
TX509AlgorithmId* X509AlgorithmIdNew(TPDFLib* lib);
int32_t X509AlgorithmIdEncode(TX509AlgorithmId* alg, uint8_t** pos);
TX509AlgorithmId* X509AlgorithmIdDecode(TPDFLib* lib, TX509AlgorithmId** out, const uint8_t** pos,
                                        int64_t bound);
void X509AlgorithmIdFree(TPDFLib* lib, TX509AlgorithmId* alg);

int32_t X509NameEncode(TX509Name* name, uint8_t** pos);
TX509Name* X509NameDecode(TPDFLib* lib, TX509Name** out, const uint8_t** pos, int64_t bound);
TX509Name* X509NameNew(TPDFLib* lib);
void X509NameFree(TPDFLib* lib, TX509Name* name);
int32_t X509NameBuildCache(TX509Name* name);

int32_t X509NameEntryEncode(TX509NameEntry* entry, uint8_t** pos);
TX509NameEntry* X509NameEntryDecode(TPDFLib* lib, TX509NameEntry** out, const uint8_t** pos, int64_t bound);
TX509NameEntry* X509NameEntryNew(TPDFLib* lib);
void X509NameEntryFree(TPDFLib* lib, TX509NameEntry* entry);

int32_t X509ValidityEncode(TX509Validity* v, uint8_t** pos);
TX509Validity* X509ValidityDecode(TPDFLib* lib, TX509Validity** out, const uint8_t** pos, int64_t bound);
TX509Validity* X509ValidityNew(TPDFLib* lib);
void X509ValidityFree(TPDFLib* lib, TX509Validity* v);

int32_t X509PubKeyInfoEncode(TX509PubKeyInfo* info, uint8_t** pos);
TX509PubKeyInfo* X509PubKeyInfoDecode(TPDFLib* lib, TX509PubKeyInfo** out, const uint8_t** pos,
                                      int64_t bound);
TX509PubKeyInfo* X509PubKeyInfoNew(TPDFLib* lib);
void X509PubKeyInfoFree(TPDFLib* lib, TX509PubKeyInfo* info);

int32_t X509ExtensionEncode(TX509Extension* ext, uint8_t** pos);
TX509Extension* X509ExtensionDecode(TPDFLib* lib, TX509Extension** out, const uint8_t** pos, int64_t bound);
TX509Extension* X509ExtensionNew(TPDFLib* lib);
void X509ExtensionFree(TPDFLib* lib, TX509Extension* ext);

// A zeroed Attribute (no type, single-value form, no value).
TX509Attribute* X509AttributeNew(TPDFLib* lib);
int32_t X509AttributeEncode(TX509Attribute* attr, uint8_t** pos);
TX509Attribute* X509AttributeDecode(TPDFLib* lib, TX509Attribute** out, const uint8_t** pos, int64_t bound);
void X509AttributeFree(TPDFLib* lib, TX509Attribute* attr);

int32_t X509RevokedEncode(TX509Revoked* r, uint8_t** pos);
TX509Revoked* X509RevokedDecode(TPDFLib* lib, TX509Revoked** out, const uint8_t** pos, int64_t bound);
TX509Revoked* X509RevokedNew(TPDFLib* lib);
void X509RevokedFree(TPDFLib* lib, TX509Revoked* r);

int32_t X509CRLInfoEncode(TX509CRLInfo* info, uint8_t** pos);
TX509CRLInfo* X509CRLInfoDecode(TPDFLib* lib, TX509CRLInfo** out, const uint8_t** pos, int64_t bound);
TX509CRLInfo* X509CRLInfoNew(TPDFLib* lib);
void X509CRLInfoFree(TPDFLib* lib, TX509CRLInfo* info);

int32_t X509CRLEncode(TX509CRL* crl, uint8_t** pos);
TX509CRL* X509CRLDecode(TPDFLib* lib, TX509CRL** out, const uint8_t** pos, int64_t bound);
TX509CRL* X509CRLNew(TPDFLib* lib);
void X509CRLFree(TPDFLib* lib, TX509CRL* crl);

// The subject's first commonName as a new zero-terminated string owned by
// the caller (its content bytes unconverted), or null.
char* X509CertGetCommonName(TPDFLib* lib, TX509Cert* cert);

}  // namespace orvo::signature

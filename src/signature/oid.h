// Object identifiers and the registry that maps them to small internal
// numbers: no code compares identifiers by their octets.
#pragma once

#include <cstdint>

#include "orvopdf/types.h"

// An OBJECT IDENTIFIER: its DER content octets as received, never validated.
struct TASN1Object {
  uint8_t* data;  // owned; no terminating zero
  int32_t length;
};

// Internal number of a registered identifier; 0 means not registered.
typedef int32_t TASN1OidIndex;

namespace orvo::signature {

enum : TASN1OidIndex {
  kOidNone = 0,
  kOidMd2 = 1,
  kOidMd4 = 2,
  kOidMd5 = 3,
  kOidSha = 4,
  kOidSha1 = 5,
  kOidHmacWithSha1 = 7,
  kOidRsaEncryption = 11,
  kOidMd2WithRsa = 12,
  kOidMd4WithRsa = 13,
  kOidMd5WithRsa = 14,
  kOidShaWithRsaSignature = 15,
  kOidSha1WithRsa = 16,
  kOidDesCbc = 21,
  kOidDesEcb = 22,
  kOidDesEde = 23,
  kOidDesOfb = 24,
  kOidDesCfb = 25,
  kOidRsaSignature = 31,
  kOidPbeMd2Des = 41,
  kOidPbeMd2Rc2 = 42,
  kOidPbeMd5Des = 43,
  kOidPbeMd5Rc2 = 44,
  kOidPbeSha1Des = 45,
  kOidPbeSha1Rc2 = 46,
  kOidPbkdf2 = 47,
  kOidPbes2 = 48,
  kOidPbmac1 = 49,
  kOidData = 61,
  kOidSignedData = 62,
  kOidEnvelopedData = 63,
  kOidSignedAndEnvelopedData = 64,
  kOidDigestedData = 65,
  kOidEncryptedData = 66,
  kOidEmailAddress = 71,
  kOidUnstructuredName = 72,
  kOidContentType = 73,
  kOidMessageDigest = 74,
  kOidSigningTime = 75,
  kOidCountersignature = 76,
  kOidChallengePassword = 77,
  kOidUnstructuredAddress = 78,
  kOidExtendedCertificateAttributes = 79,
  kOidSigningDescription = 80,
  kOidExtensionRequest = 81,
  kOidSmimeCapabilities = 82,
  kOidFriendlyName = 83,
  kOidLocalKeyId = 84,
  kOidX509Certificate = 91,
  kOidSdsiCertificate = 92,
  kOidX509Crl = 96,
  kOidPbeSha128Rc4 = 101,
  kOidPbeSha40Rc4 = 102,
  kOidPbeSha3KeyTripleDes = 103,
  kOidPbeSha2KeyTripleDes = 104,
  kOidPbeSha128Rc2 = 105,
  kOidPbeSha40Rc2 = 106,
  kOidKeyBag = 111,
  kOidPkcs8ShroudedKeyBag = 112,
  kOidCertBag = 113,
  kOidCrlBag = 114,
  kOidSecretBag = 115,
  kOidSafeContentsBag = 116,
  kOidCommonName = 121,
  kOidSurname = 122,
  kOidSerialNumber = 123,
  kOidCountryName = 124,
  kOidLocalityName = 125,
  kOidStateOrProvinceName = 126,
  kOidOrganizationName = 127,
  kOidOrganizationalUnitName = 128,
  kOidTitle = 129,
  kOidDescription = 130,
  kOidMember = 131,
  kOidName = 132,
  kOidGivenName = 133,
  kOidInitials = 134,
  kOidX500UniqueIdentifier = 135,
  kOidDnQualifier = 136,
  kOidRole = 137,
};

// A new identifier for a registered number; null (no raise) for others.
TASN1Object* ASN1ObjectFromId(TPDFLib* lib, TASN1OidIndex id);
// 0 for null and for identifiers the registry does not list.
TASN1OidIndex ASN1ObjectToId(const TASN1Object* object);

TASN1Object* ASN1ObjectNew(TPDFLib* lib);
void ASN1ObjectFree(TPDFLib* lib, TASN1Object* object);

int32_t ASN1ObjectEncode(TASN1Object* object, uint8_t** pos);
TASN1Object* ASN1ObjectDecode(TPDFLib* lib, TASN1Object** out, const uint8_t** pos, int64_t bound);
// Takes the next `length` bytes as the identifier's content.
TASN1Object* ASN1ObjectDecodeContent(TPDFLib* lib, TASN1Object** out, const uint8_t** pos, int64_t length);

}  // namespace orvo::signature

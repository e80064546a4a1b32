// PKCS#12 PFX, SafeBags and PKCS#8, against PFX files made by openssl.
#include "signature/pkcs12_codec.h"

#include <gtest/gtest.h>

#include "signature/asn1_fixtures.h"
#include "support/counting_alloc.h"
#include "support/tools.h"

namespace orvo::signature {
namespace {

using test::CountingLib;
using test::asn1::Bytes;
using test::asn1::Cat;
using test::asn1::CodeOf;
using test::asn1::DecodeAll;
using test::asn1::EncodeToBytes;
using test::asn1::GetFixtures;
using test::asn1::Hex;
using test::asn1::Tlv;
using test::asn1::ToHex;

// Copies the length bytes starting at data into a vector, so decoded contents can be compared with
// fixture bytes.
Bytes Content(const TASN1String* s) { return Bytes(s->data, s->data + s->length); }

// Maps an AlgorithmIdentifier's OID object to its index so results can be compared with the named
// kOid constants.
TASN1OidIndex AlgorithmOf(const TX509AlgorithmId* a) { return ASN1ObjectToId(a->algorithm); }

// What one walk over a PFX found.
struct Walk {
  // ContentInfos in the authSafe whose type is data and whose type is encryptedData, counted
  // separately.
  int dataInfos = 0, encryptedInfos = 0;
  std::vector<TASN1OidIndex> bags;         // bag types, in order
  std::vector<TASN1OidIndex> encryptions;  // content and key encryption algorithms
  std::vector<Bytes> certs;                // certificate bag values
  std::vector<Bytes> keys;                 // key bag PrivateKeyInfo encodings
  // Attribute types of all bags, in bag order and then in attribute order within each bag.
  std::vector<TASN1OidIndex> attributes;
};

// Records each bag's type and attribute types. Cert bags are decoded as X.509 and must re-encode
// byte for byte, key bags are re-encoded for comparison with the PKCS#8 fixture, shrouded key bags
// add only their encryption algorithm, and any other type is recorded by type alone.
void WalkBags(TPDFLib* lib, TASN1Stack* bags, Walk& w) {
  for (int32_t i = 0; i < bags->count; ++i) {
    auto* bag = static_cast<TPKCS12SafeBag*>(bags->items[i]);
    const TASN1OidIndex type = ASN1ObjectToId(bag->bagId);
    w.bags.push_back(type);
    for (int32_t a = 0; a < ASN1StackCount(bag->bagAttributes); ++a) {
      auto* attr = static_cast<TX509Attribute*>(bag->bagAttributes->items[a]);
      w.attributes.push_back(ASN1ObjectToId(attr->type));
    }
    if (type == kOidCertBag) {
      auto* value = static_cast<TPKCS12BagValue*>(bag->bagValue);
      EXPECT_EQ(ASN1ObjectToId(value->type), kOidX509Certificate);
      const Bytes der = Content(static_cast<TASN1String*>(value->value));
      // The certificate is DER held in an OCTET STRING; decoding and re-encoding it exercises the
      // certificate codec on files openssl wrote.
      TX509Cert* c = DecodeAll(lib, X509CertDecode, der);
      EXPECT_EQ(EncodeToBytes(X509CertEncode, c), der);
      X509CertFree(lib, c);
      w.certs.push_back(der);
    } else if (type == kOidKeyBag) {
      w.keys.push_back(EncodeToBytes(PKCS8KeyInfoEncode, static_cast<TPKCS8KeyInfo*>(bag->bagValue)));
    } else if (type == kOidPkcs8ShroudedKeyBag) {
      w.encryptions.push_back(
          AlgorithmOf(static_cast<TPKCS8EncryptedKeyInfo*>(bag->bagValue)->encryptionAlgorithm));
    }
  }
}

// Decodes the authSafe's SEQUENCE OF ContentInfo and every plain SafeContents
// in it, checking that each re-encodes to the bytes it came from.
Walk WalkPfx(TPDFLib* lib, TPKCS12PFX* pfx) {
  Walk w;
  // The authSafe must be of type data; its content is an OCTET STRING holding the DER of the
  // SEQUENCE OF ContentInfo.
  EXPECT_EQ(ASN1ObjectToId(pfx->authSafe->contentType), kOidData);
  const Bytes safe = Content(static_cast<TASN1String*>(pfx->authSafe->content));
  TASN1Stack* infos = DecodeAll(lib, PKCS12AuthSafeDecode, safe);
  EXPECT_EQ(EncodeToBytes(PKCS12AuthSafeEncode, infos), safe);
  for (int32_t i = 0; i < infos->count; ++i) {
    auto* ci = static_cast<TPKCS7ContentInfo*>(infos->items[i]);
    const TASN1OidIndex type = ASN1ObjectToId(ci->contentType);
    // Plain data holds SafeContents to decode and walk; encrypted data is only counted and its
    // algorithm recorded, its content is never decrypted here.
    if (type == kOidData) {
      ++w.dataInfos;
      const Bytes bagsDer = Content(static_cast<TASN1String*>(ci->content));
      TASN1Stack* bags = DecodeAll(lib, PKCS12SafeContentsDecode, bagsDer);
      EXPECT_EQ(EncodeToBytes(PKCS12SafeContentsEncode, bags), bagsDer);
      WalkBags(lib, bags, w);
      PKCS12SafeContentsFree(lib, bags);
    } else if (type == kOidEncryptedData) {
      ++w.encryptedInfos;
      auto* ed = static_cast<TPKCS7EncryptedData*>(ci->content);
      w.encryptions.push_back(AlgorithmOf(ed->encryptedContentInfo->contentEncryptionAlgorithm));
      EXPECT_NE(ed->encryptedContentInfo->encryptedContent, nullptr);
    }
  }
  // Only the decoded ContentInfo list is freed here; the PFX stays with the caller.
  PKCS12AuthSafeFree(lib, infos);
  return w;
}

TEST(Pkcs12Pfx, OpensslFilesRoundTrip) {
  // The fixtures' error state decides whether this test can proceed.
  ORVO_REQUIRE_FIXTURES(GetFixtures().error);
  CountingLib lib;
  for (const auto& [name, der] : GetFixtures().pfx) {
    SCOPED_TRACE(name);
    // Each fixture must decode, re-encode to exactly its input and then pass a full walk.
    TPKCS12PFX* pfx = DecodeAll(lib.get(), PKCS12PFXDecode, der);
    EXPECT_EQ(ToHex(EncodeToBytes(PKCS12PFXEncode, pfx)), ToHex(der));
    WalkPfx(lib, pfx);
    PKCS12PFXFree(lib, pfx);
    // The same file with indefinite lengths and segmented OCTET STRINGs
    // decodes to the same structure.
    pfx = DecodeAll(lib.get(), PKCS12PFXDecode, test::asn1::ToBer(der));
    // Re-encoding the BER form must give the DER bytes, so the encoder writes DER whatever form
    // the input had.
    EXPECT_EQ(ToHex(EncodeToBytes(PKCS12PFXEncode, pfx)), ToHex(der));
    PKCS12PFXFree(lib, pfx);
  }
  // The counting library must end balanced after every decode and free above.
  EXPECT_EQ(lib.Done(), 0);
}

TEST(Pkcs12Pfx, ReadsMacDataBagsAndAttributes) {
  ORVO_REQUIRE_FIXTURES(GetFixtures().error);
  CountingLib lib;
  const auto& f = GetFixtures();

  // The plain fixture has no MAC and no encryption: one certificate bag, then one key bag.
  TPKCS12PFX* plain = DecodeAll(lib.get(), PKCS12PFXDecode, f.Pfx("plain"));
  EXPECT_EQ(plain->macData, nullptr);
  Walk w = WalkPfx(lib, plain);
  EXPECT_EQ(w.encryptedInfos, 0);
  EXPECT_EQ(w.bags, (std::vector<TASN1OidIndex>{kOidCertBag, kOidKeyBag}));
  ASSERT_EQ(w.certs.size(), 1u);
  EXPECT_EQ(w.certs[0], f.Cert("v1_printable"));
  ASSERT_EQ(w.keys.size(), 1u);
  EXPECT_EQ(ToHex(w.keys[0]), ToHex(f.plainKeyPkcs8));  // as openssl pkcs8 writes it
  PKCS12PFXFree(lib, plain);

  // The legacy fixture carries a SHA-1 MAC with an 8-byte salt and an explicit iteration count.
  TPKCS12PFX* legacy = DecodeAll(lib.get(), PKCS12PFXDecode, f.Pfx("legacy"));
  ASSERT_NE(legacy->macData, nullptr);
  EXPECT_EQ(AlgorithmOf(legacy->macData->mac->digestAlgorithm), kOidSha1);
  EXPECT_NE(legacy->macData->iterations, nullptr);
  EXPECT_EQ(legacy->macData->macSalt->length, 8);
  w = WalkPfx(lib, legacy);
  // Order follows the authSafe: the encrypted-data algorithm (RC2-40) first, then the shrouded key
  // bag's (triple DES).
  EXPECT_EQ(w.encryptions, (std::vector<TASN1OidIndex>{kOidPbeSha40Rc2, kOidPbeSha3KeyTripleDes}));
  EXPECT_EQ(w.bags, (std::vector<TASN1OidIndex>{kOidPkcs8ShroudedKeyBag}));
  PKCS12PFXFree(lib, legacy);

  TPKCS12PFX* modern = DecodeAll(lib.get(), PKCS12PFXDecode, f.Pfx("default"));
  w = WalkPfx(lib, modern);
  EXPECT_EQ(w.encryptions, (std::vector<TASN1OidIndex>{kOidPbes2, kOidPbes2}));
  // Attributes of the default fixture come in this order: friendlyName, then localKeyId.
  EXPECT_EQ(w.attributes, (std::vector<TASN1OidIndex>{kOidFriendlyName, kOidLocalKeyId}));
  PKCS12PFXFree(lib, modern);
  EXPECT_EQ(lib.Done(), 0);
}

// Every allocation in decoding the PFX, its authSafe and each SafeContents is made to fail in
// turn, and the body must release whatever it had obtained.
TEST(Pkcs12Pfx, DecodeSurvivesAllocationFailures) {
  ORVO_REQUIRE_FIXTURES(GetFixtures().error);
  const Bytes der = GetFixtures().Pfx("plain");
  test::SweepAllocationFailures([&](TPDFLib* lib) {
    const uint8_t* p = der.data();
    TPKCS12PFX* pfx = PKCS12PFXDecode(lib, nullptr, &p, static_cast<int64_t>(der.size()));
    // Holding the PFX in Owned ties its free to the end of the body, so a failure in a later
    // decode does not leave it allocated.
    Owned<TPKCS12PFX> hold(lib, pfx, PKCS12PFXFree);
    auto* safe = static_cast<TASN1String*>(pfx->authSafe->content);
    p = safe->data;
    TASN1Stack* infos = PKCS12AuthSafeDecode(lib, nullptr, &p, safe->length);
    Owned<TASN1Stack> holdInfos(lib, infos, PKCS12AuthSafeFree);
    // All ContentInfos of the plain fixture are data, so each content is read as an OCTET STRING
    // of SafeContents.
    for (int32_t i = 0; i < infos->count; ++i) {
      auto* data = static_cast<TASN1String*>(static_cast<TPKCS7ContentInfo*>(infos->items[i])->content);
      p = data->data;
      PKCS12SafeContentsFree(lib, PKCS12SafeContentsDecode(lib, nullptr, &p, data->length));
    }
  });
}

// Complete OID TLVs, header included, ready to splice into hand-built bags with Cat.
const char* kCertBagOid = "06 0B 2A 86 48 86 F7 0D 01 0C 0A 01 03";
const char* kKeyBagOid = "06 0B 2A 86 48 86 F7 0D 01 0C 0A 01 01";
const char* kSafeContentsBagOid = "06 0B 2A 86 48 86 F7 0D 01 0C 0A 01 06";
const char* kX509CertOid = "06 0A 2A 86 48 86 F7 0D 01 09 16 01";
const char* kSdsiCertOid = "06 0A 2A 86 48 86 F7 0D 01 09 16 02";
// friendlyName "a" (BMPString) and localKeyID 01 02, in DER order.
const char* kAttributes =
    "31 26 30 11 06 09 2A 86 48 86 F7 0D 01 09 14 31 04 1E 02 00 61 "
    "30 11 06 09 2A 86 48 86 F7 0D 01 09 15 31 04 04 02 01 02";

// Builds a certBag without attributes around value: the bag OID, then [0] wrapping a SEQUENCE of
// the X.509 type OID and [0] wrapping value.
Bytes CertBag(const Bytes& value) {
  return Tlv(0x30, Cat({Hex(kCertBagOid), Tlv(0xA0, Tlv(0x30, Cat({Hex(kX509CertOid), Tlv(0xA0, value)})))}));
}

TEST(Pkcs12SafeBag, ReadsEachBagForm) {
  CountingLib lib;
  // certBag with attributes.
  const Bytes cert = Tlv(0x04, Hex("30 03 02 01 05"));
  // withAttrs is the bag body without its outer SEQUENCE, so the attribute SET can be appended
  // before wrapping.
  const Bytes withAttrs =
      Cat({Hex(kCertBagOid), Tlv(0xA0, Tlv(0x30, Cat({Hex(kX509CertOid), Tlv(0xA0, cert)})))});
  const Bytes certBag = Tlv(0x30, Cat({withAttrs, Hex(kAttributes)}));
  TPKCS12SafeBag* bag = DecodeAll(lib.get(), PKCS12SafeBagDecode, certBag);
  auto* value = static_cast<TPKCS12BagValue*>(bag->bagValue);
  // The certificate value is kept as the bytes inside the OCTET STRING.
  EXPECT_EQ(ToHex(Content(static_cast<TASN1String*>(value->value))), "30 03 02 01 05");
  // Attributes come back in input order: friendlyName first, localKeyID second.
  ASSERT_EQ(bag->bagAttributes->count, 2);
  auto* keyId = static_cast<TX509Attribute*>(bag->bagAttributes->items[1]);
  // The values arrived in a SET, and setForm must record that form as 1.
  EXPECT_EQ(keyId->setForm, 1);
  auto* any = static_cast<TASN1Any*>(static_cast<TASN1Stack*>(keyId->values)->items[0]);
  EXPECT_EQ(any->tag, kTagOctetString);
  auto* name = static_cast<TX509Attribute*>(bag->bagAttributes->items[0]);
  EXPECT_EQ(static_cast<TASN1Any*>(static_cast<TASN1Stack*>(name->values)->items[0])->tag, kTagBmpString);
  EXPECT_EQ(EncodeToBytes(PKCS12SafeBagEncode, bag), certBag);
  PKCS12SafeBagFree(lib, bag);

  // Unregistered bag type: the value is kept as ANY.
  const Bytes unknown = Tlv(0x30, Cat({Hex("06 02 2A 03"), Hex("A0 05 30 03 02 01 07")}));
  bag = DecodeAll(lib.get(), PKCS12SafeBagDecode, unknown);
  EXPECT_EQ(static_cast<TASN1Any*>(bag->bagValue)->tag, kTagSequence);
  EXPECT_EQ(EncodeToBytes(PKCS12SafeBagEncode, bag), unknown);
  PKCS12SafeBagFree(lib, bag);

  // keyBag without a value still reads its attributes.
  bag = DecodeAll(lib.get(), PKCS12SafeBagDecode, Tlv(0x30, Cat({Hex(kKeyBagOid), Hex(kAttributes)})));
  EXPECT_EQ(bag->bagValue, nullptr);
  EXPECT_EQ(bag->bagAttributes->count, 2);
  PKCS12SafeBagFree(lib, bag);

  // safeContentsBag holding two bags, each with its attributes.
  const Bytes inner = Tlv(0x30, Cat({CertBag(cert), Tlv(0x30, Cat({withAttrs, Hex(kAttributes)}))}));
  const Bytes nested = Tlv(0x30, Cat({Hex(kSafeContentsBagOid), Tlv(0xA0, inner)}));
  bag = DecodeAll(lib.get(), PKCS12SafeBagDecode, nested);
  auto* list = static_cast<TASN1Stack*>(bag->bagValue);
  ASSERT_EQ(list->count, 2);
  EXPECT_EQ(static_cast<TPKCS12SafeBag*>(list->items[0])->bagAttributes->count, 0);
  EXPECT_EQ(static_cast<TPKCS12SafeBag*>(list->items[1])->bagAttributes->count, 2);
  EXPECT_EQ(EncodeToBytes(PKCS12SafeBagEncode, bag), nested);
  // Decoded again into the same record as a bag of another type.
  DecodeAll(lib.get(), PKCS12SafeBagDecode, certBag, &bag);
  EXPECT_EQ(EncodeToBytes(PKCS12SafeBagEncode, bag), certBag);
  PKCS12SafeBagFree(lib, bag);
  EXPECT_EQ(lib.Done(), 0);
}

TEST(Pkcs12SafeBag, MalformedValuesRaiseTheirCodes) {
  CountingLib lib;
  // Builds a certBag whose CertBag holds the given type OID followed by the given raw value bytes.
  auto bagValue = [](const char* type, const char* rest) {
    return Tlv(0x30, Cat({Hex(kCertBagOid), Tlv(0xA0, Tlv(0x30, Cat({Hex(type), Hex(rest)})))}));
  };
  struct Case {
    Bytes in;
    TPDFErrorCode code;
  } cases[] = {
      {bagValue(kX509CertOid, "A0 89 00"), err::kBadAsn1Header},
      {bagValue(kSdsiCertOid, "A0 89 00"), err::kLengthMismatch},
      {bagValue(kX509CertOid, "04 01 00"), err::kSigOtherError},  // no [0]: left over
      {bagValue(kX509CertOid, "A0 80 04 01 00 00 01"), err::kLengthMismatch},
      {Tlv(0x30, Cat({Hex(kCertBagOid), Hex("A0 85 00")})), err::kBadAsn1Header},
  };
  for (const Case& c : cases) {
    // CodeOf runs the decode and yields the error code it raised; the input is printed on
    // mismatch.
    EXPECT_EQ(CodeOf([&] { DecodeAll(lib.get(), PKCS12SafeBagDecode, c.in); }), c.code) << ToHex(c.in);
  }
  EXPECT_EQ(lib.Done(), 0);
}

TEST(Pkcs12SafeBag, DeepNestingIsRefused) {
  CountingLib lib;
  // safeContentsBag in safeContentsBag in ..., all indefinite.
  Bytes in;
  // Each level opens an indefinite SEQUENCE, the safeContentsBag OID, an indefinite [0] and an
  // indefinite SEQUENCE OF bags, none ever closed; 5000 levels must be refused with one of the
  // signature error codes.
  const Bytes level = Cat({Hex("30 80"), Hex(kSafeContentsBagOid), Hex("A0 80 30 80")});
  for (int i = 0; i < 5000; ++i) in.insert(in.end(), level.begin(), level.end());
  EXPECT_TRUE(test::asn1::IsSignatureCode(CodeOf([&] { DecodeAll(lib.get(), PKCS12SafeBagDecode, in); })));
  EXPECT_EQ(lib.Done(), 0);
}

TEST(Pkcs7DigestInfo, EncodesTheStandardForm) {
  CountingLib lib;
  // Builds a SHA-1 DigestInfo by hand: algorithm OID, NULL parameters and a 20-byte digest.
  TPKCS7DigestInfo* di = PKCS7DigestInfoNew(lib);
  di->digestAlgorithm->algorithm = ASN1ObjectFromId(lib, kOidSha1);
  di->digestAlgorithm->parameters = ASN1AnyNew(lib);
  di->digestAlgorithm->parameters->tag = kTagNull;
  const Bytes digest(20, 0xAB);
  ASN1StringSet(lib, di->digest, digest.data(), 20);
  const Bytes der = EncodeToBytes(PKCS7DigestInfoEncode, di);
  // 35 bytes: a 2-byte outer header, the 11-byte AlgorithmIdentifier, a 2-byte OCTET STRING header
  // and the 20 digest bytes.
  EXPECT_EQ(der.size(), 35u);
  EXPECT_EQ(ToHex(Bytes(der.begin(), der.begin() + 15)), "30 21 30 09 06 05 2B 0E 03 02 1A 05 00 04 14");
  PKCS7DigestInfoFree(lib, di);
  di = DecodeAll(lib.get(), PKCS7DigestInfoDecode, der);
  EXPECT_EQ(Content(di->digest), digest);
  EXPECT_EQ(AlgorithmOf(di->digestAlgorithm), kOidSha1);
  PKCS7DigestInfoFree(lib, di);
  // An EncryptedPrivateKeyInfo has the same shape under its own names.
  TPKCS8EncryptedKeyInfo* epki = DecodeAll(lib.get(), PKCS8EncryptedKeyInfoDecode, der);
  EXPECT_EQ(Content(epki->encryptedData), digest);
  EXPECT_EQ(AlgorithmOf(epki->encryptionAlgorithm), kOidSha1);
  EXPECT_EQ(EncodeToBytes(PKCS8EncryptedKeyInfoEncode, epki), der);
  PKCS8EncryptedKeyInfoFree(lib, epki);
  EXPECT_EQ(lib.Done(), 0);
}

TEST(Pkcs12MacData, IterationsAreOptional) {
  CountingLib lib;
  // mac is a complete SHA-1 DigestInfo whose 20 digest bytes are all zero.
  const Bytes mac =
      Hex("30 21 30 09 06 05 2B 0E 03 02 1A 05 00 04 14 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 "
          "00 00 00");
  // MacData with only the DigestInfo and a 2-byte salt; the optional iterations INTEGER is absent.
  const Bytes without = Tlv(0x30, Cat({mac, Hex("04 02 01 02")}));
  TPKCS12MacData* md = DecodeAll(lib.get(), PKCS12MacDataDecode, without);
  EXPECT_EQ(md->iterations, nullptr);
  EXPECT_EQ(EncodeToBytes(PKCS12MacDataEncode, md), without);
  // The same MacData with an iterations INTEGER appended, decoded into the existing record so the
  // field goes from null to set.
  const Bytes with = Tlv(0x30, Cat({mac, Hex("04 02 01 02 02 02 08 00")}));
  DecodeAll(lib.get(), PKCS12MacDataDecode, with, &md);
  ASSERT_NE(md->iterations, nullptr);
  EXPECT_EQ(EncodeToBytes(PKCS12MacDataEncode, md), with);
  PKCS12MacDataFree(lib, md);
  EXPECT_EQ(lib.Done(), 0);
}

}  // namespace
}  // namespace orvo::signature

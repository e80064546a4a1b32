// PKCS#7 ContentInfo, SignedData and their parts.
#include <gtest/gtest.h>

#include "signature/asn1_fixtures.h"
#include "signature/pkcs7.h"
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

// Hex of the DER content-type identifier that ASN1ObjectFromId(kOidData) is expected to produce;
// tests splice it into both expected output and hand-built input.
const char* kDataOid = "06 09 2A 86 48 86 F7 0D 01 07 01";

// Builds an AlgorithmIdentifier with an explicit NULL parameter, which encodes as the "05 00" seen
// after each algorithm in the expected bytes; Owned frees the partial record if a later allocation
// throws, and release hands it to the caller.
TX509AlgorithmId* AlgorithmWithNull(TPDFLib* lib, TASN1OidIndex id) {
  Owned<TX509AlgorithmId> a(lib, X509AlgorithmIdNew(lib), X509AlgorithmIdFree);
  a->algorithm = ASN1ObjectFromId(lib, id);
  a->parameters = ASN1AnyNew(lib);
  a->parameters->tag = kTagNull;
  return a.release();
}

// Pushes an item made by `make`, freeing it when the push fails.
template <class T>
T* PushNew(TPDFLib* lib, TASN1Stack* stack, T* item, void (*destroy)(TPDFLib*, T*)) {
  // Until ASN1StackPush returns, the item belongs to hold; once the push succeeds the stack owns
  // it, so release is needed to avoid a double free when hold goes out of scope.
  Owned<T> hold(lib, item, destroy);
  ASN1StackPush(stack, item);
  return hold.release();
}

// The signature as the signing code assembles it: SHA-1, one certificate,
// one signer, a data content of `content` and an encrypted digest of `digest`.
TPKCS7ContentInfo* BuildSignature(TPDFLib* lib, const Bytes& certDer, const Bytes& content,
                                  const Bytes& digest) {
  // Every part below hangs off outer as soon as it is made, so an exception at any step frees the
  // whole partial tree through this one Owned.
  Owned<TPKCS7ContentInfo> outer(lib, PKCS7ContentInfoNew(lib), PKCS7ContentInfoFree);
  outer->contentType = ASN1ObjectFromId(lib, kOidSignedData);
  TPKCS7SignedData* sd = PKCS7SignedDataNew(lib);
  // Attached right after creation so sd is freed with outer if anything after this throws.
  outer->content = sd;
  ASN1IntegerSet(lib, sd->version, 1);
  PushNew(lib, sd->digestAlgorithms, AlgorithmWithNull(lib, kOidSha1), X509AlgorithmIdFree);
  sd->contentInfo->contentType = ASN1ObjectFromId(lib, kOidData);
  auto* data = ASN1StringNew(lib, kTagOctetString);
  sd->contentInfo->content = data;
  ASN1StringSet(lib, data, content.data(), static_cast<int32_t>(content.size()));
  const uint8_t* p = certDer.data();
  // certificates gets its own stack here, while digestAlgorithms and signerInfos are pushed onto
  // directly.
  sd->certificates = ASN1StackNew(lib);
  // The decoded certificate is kept to take the signer's issuer and serial from its
  // tbsCertificate; p is advanced past the bytes it reads.
  TX509Cert* cert =
      PushNew(lib, sd->certificates, X509CertDecode(lib, nullptr, &p, static_cast<int64_t>(certDer.size())),
              X509CertFree);
  TPKCS7SignerInfo* si = PushNew(lib, sd->signerInfos, PKCS7SignerInfoNew(lib), PKCS7SignerInfoFree);
  ASN1IntegerSet(lib, si->version, 1);
  // The default issuerAndSerialNumber is freed and the field nulled before the replacement is
  // built, so a throw inside PKCS7IssuerSerialFromCert cannot make outer free it a second time.
  // The same pattern guards both algorithm fields below.
  PKCS7IssuerSerialFree(lib, si->issuerAndSerialNumber);
  si->issuerAndSerialNumber = nullptr;
  si->issuerAndSerialNumber = PKCS7IssuerSerialFromCert(lib, cert->tbsCertificate);
  X509AlgorithmIdFree(lib, si->digestAlgorithm);
  si->digestAlgorithm = nullptr;
  si->digestAlgorithm = AlgorithmWithNull(lib, kOidSha1);
  X509AlgorithmIdFree(lib, si->digestEncryptionAlgorithm);
  si->digestEncryptionAlgorithm = nullptr;
  si->digestEncryptionAlgorithm = AlgorithmWithNull(lib, kOidRsaEncryption);
  // With the 384-byte digest of the first test, this OCTET STRING is written with the long-form
  // header "04 82 01 80", since 0x0180 = 384.
  ASN1StringSet(lib, si->encryptedDigest, digest.data(), static_cast<int32_t>(digest.size()));
  return outer.release();
}

// Builds a signature, checks its byte layout, has openssl parse it, then decodes and re-encodes
// it.
TEST(Pkcs7SignedData, EncodesTheSignatureLayoutThatOpensslReads) {
  ORVO_REQUIRE_TOOL("openssl");
  if (!GetFixtures().error.empty()) GTEST_FAIL() << GetFixtures().error;
  CountingLib lib;
  const Bytes& certDer = GetFixtures().Cert("leaf_utf8");
  const Bytes content(20, 0x5A), digest(384, 0x33);
  TPKCS7ContentInfo* ci = BuildSignature(lib, certDer, content, digest);
  // Only der is used afterwards, so the built tree is freed at once.
  const Bytes der = EncodeToBytes(PKCS7ContentInfoEncode, ci);
  PKCS7ContentInfoFree(lib, ci);

  const std::string text = ToHex(der);
  // ToHex spends three characters per byte, so offset 12 means the SignedData type begins at the
  // fifth byte, right after a four-byte outer header, and is followed by the [0] that wraps the
  // content.
  EXPECT_EQ(text.find("06 09 2A 86 48 86 F7 0D 01 07 02 A0"), 4 * 3u) << text;
  // Fields in BuildSignature's order: version 1, the SHA-1 algorithm set, the inner data
  // ContentInfo, then the start of the [0] certificates with a two-byte length. The inner sizes
  // check out: 04 14 wraps 20 content bytes, A0 16 wraps those 22, and 30 23 wraps 11 OID bytes
  // plus 24, which is 35.
  const std::string body = "02 01 01 31 0B 30 09 06 05 2B 0E 03 02 1A 05 00 30 23 " + std::string(kDataOid) +
                           " A0 16 04 14 " + ToHex(content) + " A0 82";
  EXPECT_NE(text.find(body), std::string::npos) << text;
  // The certificate is embedded byte for byte as the fixture holds it.
  EXPECT_NE(text.find(ToHex(certDer)), std::string::npos);
  const std::string signer =
      "30 09 06 05 2B 0E 03 02 1A 05 00 30 0D 06 09 2A 86 48 86 F7 0D 01 01 01 05 00 04 82 01 80";
  EXPECT_NE(text.find(signer), std::string::npos) << text;

  const std::string dir = test::MakeScratchDir("pkcs7_signature");
  test::WriteFileBytes(dir + "/sig.der", der);
  // Exit status 0 with a "subject=" line shows openssl could parse the structure and pull the
  // certificate out of it.
  auto r = test::RunCommand("openssl pkcs7 -inform DER -in " + dir + "/sig.der -print_certs -noout");
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_NE(r.output.find("subject="), std::string::npos) << r.output;
  r = test::RunCommand("openssl cms -cmsout -inform DER -in " + dir + "/sig.der -print -noout");
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_NE(r.output.find("serialNumber: 8430002"), std::string::npos) << r.output;  // 0x80A1B2

  // Decoded again, it re-encodes to the same bytes.
  TPKCS7ContentInfo* back = DecodeAll(lib.get(), PKCS7ContentInfoDecode, der);
  // The outer ContentInfo carries its [0] content, so noContent stays 0.
  EXPECT_EQ(back->noContent, 0);
  // Identical re-encoding shows decoding kept every field.
  EXPECT_EQ(EncodeToBytes(PKCS7ContentInfoEncode, back), der);
  auto* sd = static_cast<TPKCS7SignedData*>(back->content);
  EXPECT_EQ(sd->certificates->count, 1);
  // No CRLs were encoded, so the decoded crls field stays null rather than an empty stack.
  EXPECT_EQ(sd->crls, nullptr);
  PKCS7ContentInfoFree(lib, back);
  // Done must report 0 after every free above.
  EXPECT_EQ(lib.Done(), 0);
}

// The body is run under SweepAllocationFailures; ci is held by Owned so that a throw from encoding
// or decoding still frees the built tree.
TEST(Pkcs7SignedData, BuildAndDecodeSurviveAllocationFailures) {
  if (!GetFixtures().error.empty()) GTEST_FAIL() << GetFixtures().error;
  const Bytes certDer = GetFixtures().Cert("v1_printable");
  test::SweepAllocationFailures([&](TPDFLib* lib) {
    Owned<TPKCS7ContentInfo> ci(lib, BuildSignature(lib, certDer, Bytes(20, 1), Bytes(128, 2)),
                                PKCS7ContentInfoFree);
    // A null output pointer asks only for the encoded length n; the second call writes into der
    // through w.
    const int32_t n = PKCS7ContentInfoEncode(ci.get(), nullptr);
    Bytes der(static_cast<size_t>(n));
    uint8_t* w = der.data();
    PKCS7ContentInfoEncode(ci.get(), &w);
    const uint8_t* p = der.data();
    // The decoded copy is freed at once; only allocation balance under failures matters here.
    PKCS7ContentInfoFree(lib, PKCS7ContentInfoDecode(lib, nullptr, &p, n));
  });
}

TEST(Pkcs7SignedData, CarriesCrlsAndDetachedContent) {
  if (!GetFixtures().error.empty()) GTEST_FAIL() << GetFixtures().error;
  CountingLib lib;
  TPKCS7ContentInfo* ci = BuildSignature(lib, GetFixtures().Cert("ca_bmp"), Bytes(3, 1), Bytes(8, 2));
  auto* sd = static_cast<TPKCS7SignedData*>(ci->content);
  // Detached: the inner ContentInfo has no content.
  ASN1StringFree(lib, static_cast<TASN1String*>(sd->contentInfo->content));
  sd->contentInfo->content = nullptr;
  const Bytes& crlDer = GetFixtures().crl;
  const uint8_t* p = crlDer.data();
  sd->crls = ASN1StackNew(lib);
  ASN1StackPush(sd->crls, X509CRLDecode(lib, nullptr, &p, static_cast<int64_t>(crlDer.size())));
  const Bytes der = EncodeToBytes(PKCS7ContentInfoEncode, ci);
  PKCS7ContentInfoFree(lib, ci);
  // "A1 82" is the [1] crls field with a two-byte length.
  EXPECT_NE(ToHex(der).find("A1 82"), std::string::npos);

  TPKCS7ContentInfo* back = DecodeAll(lib.get(), PKCS7ContentInfoDecode, der);
  // After the inner content was removed, noContent reads 1 even though the outer record still
  // carries its SignedData.
  EXPECT_EQ(back->noContent, 1);
  sd = static_cast<TPKCS7SignedData*>(back->content);
  ASSERT_NE(sd->crls, nullptr);
  EXPECT_EQ(sd->crls->count, 1);
  // The CRL survives the round trip as exactly the fixture bytes.
  EXPECT_EQ(EncodeToBytes(X509CRLEncode, static_cast<TX509CRL*>(sd->crls->items[0])), crlDer);
  EXPECT_EQ(EncodeToBytes(PKCS7ContentInfoEncode, back), der);
  PKCS7ContentInfoFree(lib, back);
  EXPECT_EQ(lib.Done(), 0);
}

TEST(Pkcs7ContentInfo, DecodesEachContentForm) {
  CountingLib lib;
  // Cases: a bare content type with no [0]; an indefinite-length form whose segmented OCTET STRING
  // re-encodes as one definite primitive string of the joined bytes; and an unregistered type
  // whose content must re-encode unchanged.
  struct Case {
    Bytes in;
    Bytes reencoded;  // empty: the input
    int32_t noContent;
  } cases[] = {
      {Tlv(0x30, Hex(kDataOid)), {}, 1},
      {Cat({Hex("30 80"), Hex(kDataOid), Hex("A0 80 24 80 04 02 61 62 04 01 63 00 00 00 00 00 00")}),
       Tlv(0x30, Cat({Hex(kDataOid), Hex("A0 05 04 03 61 62 63")})), 0},
      // An unregistered content type keeps its content whole.
      {Tlv(0x30, Cat({Hex("06 03 2A 03 04"), Hex("A0 05 30 03 02 01 05")})), {}, 0},
  };
  for (const Case& c : cases) {
    TPKCS7ContentInfo* ci = DecodeAll(lib.get(), PKCS7ContentInfoDecode, c.in);
    EXPECT_EQ(ci->noContent, c.noContent);
    // An empty reencoded means the input itself is expected; hex strings make a mismatch readable.
    EXPECT_EQ(ToHex(EncodeToBytes(PKCS7ContentInfoEncode, ci)),
              ToHex(c.reencoded.empty() ? c.in : c.reencoded));
    PKCS7ContentInfoFree(lib, ci);
  }
  EXPECT_EQ(lib.Done(), 0);
}

TEST(Pkcs7ContentInfo, MalformedContentRaisesItsCode) {
  CountingLib lib;
  const Bytes digested = Hex("06 09 2A 86 48 86 F7 0D 01 07 05");
  struct Case {
    Bytes in;
    TPDFErrorCode code;
  } cases[] = {
      {Tlv(0x30, Cat({Hex(kDataOid), Hex("04 01 00")})), err::kBadAsn1Header},  // no [0]
      {Tlv(0x30, Cat({digested, Hex("A0 02 05 00")})), err::kSigOtherError},    // never read
      {Tlv(0x30, Cat({digested, Hex("A0 80 05 00 00 00")})), err::kLengthMismatch},
      {Tlv(0x30, Cat({Hex(kDataOid), Hex("A0 80 04 01 61 00 01")})), err::kLengthMismatch},
      {Tlv(0x30, Cat({Hex(kDataOid), Hex("A0 80")})), err::kBadAsn1Header},
  };
  // The last three cases break the indefinite forms: content followed by too many end-of-contents
  // bytes, an end marker whose second byte is 01 instead of 00, and an [0] with nothing after its
  // header.
  for (const Case& c : cases) {
    EXPECT_EQ(CodeOf([&] { DecodeAll(lib.get(), PKCS7ContentInfoDecode, c.in); }), c.code) << ToHex(c.in);
  }
  // Even the failing decodes must leave no allocation behind.
  EXPECT_EQ(lib.Done(), 0);
}

TEST(Pkcs7ContentInfo, DecodingIntoAnotherContentTypeFreesTheOldContent) {
  if (!GetFixtures().error.empty()) GTEST_FAIL() << GetFixtures().error;
  CountingLib lib;
  TPKCS7ContentInfo* sig = BuildSignature(lib, GetFixtures().Cert("v1_printable"), Bytes(4, 1), Bytes(4, 2));
  const Bytes sigDer = EncodeToBytes(PKCS7ContentInfoEncode, sig);
  // A cache is planted by hand so the decode below can be seen to drop it.
  sig->cache = static_cast<uint8_t*>(MemAlloc(lib, 16));
  sig->cacheLength = 16;
  const Bytes data = Tlv(0x30, Cat({Hex(kDataOid), Hex("A0 05 04 03 61 62 63")}));
  // Decoding into the existing SignedData record must replace its content with a data OCTET
  // STRING.
  DecodeAll(lib.get(), PKCS7ContentInfoDecode, data, &sig);  // signedData record, data bytes
  EXPECT_EQ(sig->cache, nullptr);
  // Length 3 comes from the "04 03" header in data.
  EXPECT_EQ(static_cast<TASN1String*>(sig->content)->length, 3);
  DecodeAll(lib.get(), PKCS7ContentInfoDecode, sigDer, &sig);  // and back
  // Decoding back into the same record must rebuild the full SignedData, shown by re-encoding to
  // sigDer.
  EXPECT_EQ(EncodeToBytes(PKCS7ContentInfoEncode, sig), sigDer);
  PKCS7ContentInfoFree(lib, sig);
  EXPECT_EQ(lib.Done(), 0);
}

TEST(Pkcs7ContentInfo, DeepNestingIsRefused) {
  CountingLib lib;
  // signedData inside signedData inside ..., each an indefinite SignedData
  // whose inner ContentInfo is the next level.
  Bytes in;
  // Each level adds 22 bytes: an indefinite ContentInfo, the type, an indefinite [0], then an
  // indefinite SignedData with version 1 and an empty algorithm set, after which the next level
  // starts. Nothing is ever closed, so 5000 levels give 110000 bytes that only a depth limit can
  // refuse.
  for (int i = 0; i < 5000; ++i) {
    in.insert(in.end(), {0x30, 0x80});
    const Bytes oid = Hex("06 09 2A 86 48 86 F7 0D 01 07 02 A0 80 30 80 02 01 01 31 00");
    in.insert(in.end(), oid.begin(), oid.end());
  }
  EXPECT_TRUE(test::asn1::IsSignatureCode(CodeOf([&] { DecodeAll(lib.get(), PKCS7ContentInfoDecode, in); })));
  // Unwinding from the refused depth must free every level already allocated.
  EXPECT_EQ(lib.Done(), 0);
}

TEST(Pkcs7EncContent, ReadsPrimitiveAndSegmentedContent) {
  CountingLib lib;
  const Bytes head = Cat({Hex(kDataOid), Hex("30 03 06 01 2A")});
  TPKCS7EncContent* ec = PKCS7EncContentNew(lib);
  // A new EncContent starts with the data content type.
  EXPECT_EQ(ASN1ObjectToId(ec->contentType), kOidData);
  // The default algorithm object is freed before being replaced, or it would leak.
  ASN1ObjectFree(lib, ec->contentEncryptionAlgorithm->algorithm);
  ec->contentEncryptionAlgorithm->algorithm = DecodeAll(lib.get(), ASN1ObjectDecode, Hex("06 01 2A"));
  ec->encryptedContent = ASN1StringNew(lib, kTagOctetString);
  ASN1StringSet(lib, ec->encryptedContent, "\x01\x02\x03", 3);
  const Bytes der = EncodeToBytes(PKCS7EncContentEncode, ec);
  // The encrypted content is written as a primitive implicit [0], header "80 03".
  EXPECT_EQ(ToHex(der), ToHex(Tlv(0x30, Cat({head, Hex("80 03 01 02 03")}))));
  PKCS7EncContentFree(lib, ec);
  // Three encodings of the same bytes: the encoder's own primitive form, an indefinite constructed
  // [0] with two segments, and a definite constructed [0] of the same segments. Each must decode
  // to one joined string.
  for (const Bytes& in : {der, Tlv(0x30, Cat({head, Hex("A0 80 04 02 01 02 04 01 03 00 00")})),
                          Tlv(0x30, Cat({head, Hex("A0 07 04 02 01 02 04 01 03")}))}) {
    ec = DecodeAll(lib.get(), PKCS7EncContentDecode, in);
    ASSERT_NE(ec->encryptedContent, nullptr);
    EXPECT_EQ(
        ToHex(Bytes(ec->encryptedContent->data, ec->encryptedContent->data + ec->encryptedContent->length)),
        "01 02 03");
    PKCS7EncContentFree(lib, ec);
  }
  EXPECT_EQ(lib.Done(), 0);
}

TEST(Pkcs7IssuerSerial, CopiesTheSerialAsTheCertificateHasIt) {
  CountingLib lib;
  TX509TBSCert* tbs = X509TBSCertNew(lib);
  // The single serial byte 80 has its high bit set; the expected output keeps "02 01 80"
  // unchanged, with no leading zero added.
  DecodeAll(lib.get(), ASN1IntegerDecode, Hex("02 01 80"), &tbs->serialNumber);
  DecodeAll(lib.get(), X509NameDecode, Hex("30 0D 31 0B 30 09 06 03 55 04 03 13 02 43 4E"), &tbs->issuer);
  TPKCS7IssuerSerial* is = PKCS7IssuerSerialFromCert(lib, tbs);
  // 0x12 = 18, the 15-byte name plus the 3-byte INTEGER.
  EXPECT_EQ(ToHex(EncodeToBytes(PKCS7IssuerSerialEncode, is)),
            "30 12 30 0D 31 0B 30 09 06 03 55 04 03 13 02 43 4E 02 01 80");
  EXPECT_EQ(is->issuer->modified, 0);
  PKCS7IssuerSerialFree(lib, is);
  // The result and tbs are freed separately, so the result holds its own copies of the name and
  // serial.
  X509TBSCertFree(lib, tbs);
  EXPECT_EQ(lib.Done(), 0);
}

TEST(Pkcs7EnvelopedData, RoundTrips) {
  CountingLib lib;
  TPKCS7ContentInfo* ci = PKCS7ContentInfoNew(lib);
  ci->contentType = ASN1ObjectFromId(lib, kOidEnvelopedData);
  TPKCS7EnvelopedData* env = PKCS7EnvelopedDataNew(lib);
  ci->content = env;
  ASN1IntegerSet(lib, env->version, 0);
  // Two recipients are pushed with serials 2 then 1, so the decode can show the order the encoder
  // wrote them in.
  for (int i = 0; i < 2; ++i) {
    TPKCS7RecipientInfo* ri = PKCS7RecipientInfoNew(lib);
    ASN1IntegerSet(lib, ri->version, 0);
    ASN1IntegerSet(lib, ri->issuerAndSerialNumber->serialNumber, 2 - i);
    ri->keyEncryptionAlgorithm->algorithm = ASN1ObjectFromId(lib, kOidRsaEncryption);
    ASN1StringSet(lib, ri->encryptedKey, "key", 3);
    ASN1StackPush(env->recipientInfos, ri);
  }
  // Only the content-encryption algorithm is set; the encrypted content itself stays absent.
  env->encryptedContentInfo->contentEncryptionAlgorithm->algorithm = ASN1ObjectFromId(lib, kOidDesEde);
  const Bytes der = EncodeToBytes(PKCS7ContentInfoEncode, ci);
  PKCS7ContentInfoFree(lib, ci);
  ci = DecodeAll(lib.get(), PKCS7ContentInfoDecode, der);
  env = static_cast<TPKCS7EnvelopedData*>(ci->content);
  ASSERT_EQ(env->recipientInfos->count, 2);  // written in DER order: serial 1 first
  EXPECT_EQ(static_cast<TPKCS7RecipientInfo*>(env->recipientInfos->items[0])
                ->issuerAndSerialNumber->serialNumber->data[0],
            1);
  // Re-encoding the decoded record, already in DER order, gives the same bytes again.
  EXPECT_EQ(EncodeToBytes(PKCS7ContentInfoEncode, ci), der);
  PKCS7ContentInfoFree(lib, ci);
  EXPECT_EQ(lib.Done(), 0);
}

}  // namespace
}  // namespace orvo::signature

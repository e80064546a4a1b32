// X.509 certificates, names and CRLs, against certificates and a CRL made by
// openssl at test time.
#include <gtest/gtest.h>

#include "signature/asn1_fixtures.h"
#include "signature/x509.h"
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

// Frees the cached received bytes and zeroes their length, so the encoder has to rebuild the
// certificate from its decoded members instead of copying what was read.
void ForgetReceived(TPDFLib* lib, TX509Cert* c) {
  MemFree(lib, c->received);
  c->received = nullptr;
  c->receivedLength = 0;
}

// Casts a generic stack item to a name entry with no bounds check, so callers assert the entry
// count before indexing.
TX509NameEntry* Entry(TX509Name* n, int32_t i) { return static_cast<TX509NameEntry*>(n->entries->items[i]); }

TEST(X509Cert, OpensslCertificatesRoundTripFromTheirMembers) {
  ORVO_REQUIRE_FIXTURES(GetFixtures().error);
  CountingLib lib;
  for (const auto& [name, der] : GetFixtures().certs) {
    SCOPED_TRACE(name);
    TX509Cert* c = DecodeAll(lib.get(), X509CertDecode, der);
    EXPECT_EQ(EncodeToBytes(X509CertEncode, c), der);
    TX509Cert* copy = Dup(lib, X509CertEncode, X509CertDecode, c);
    EXPECT_EQ(EncodeToBytes(X509CertEncode, copy), der);
    X509CertFree(lib, copy);
    // Rebuilt from the decoded members, names and all, the bytes are the same.
    ForgetReceived(lib, c);
    // Setting modified makes each name rebuild its encoding from its entries rather than reuse its
    // own cached bytes, so the names are tested too.
    c->tbsCertificate->issuer->modified = 1;
    c->tbsCertificate->subject->modified = 1;
    // Comparing hex strings makes a mismatch print readable bytes.
    EXPECT_EQ(ToHex(EncodeToBytes(X509CertEncode, c)), ToHex(der));
    X509CertFree(lib, c);
  }
  // Done ends the context and returns the blocks still live; 0 means every decode, copy and free
  // balanced.
  EXPECT_EQ(lib.Done(), 0);
}

TEST(X509Cert, ReadsVersionsNamesAndExtensions) {
  ORVO_REQUIRE_FIXTURES(GetFixtures().error);
  CountingLib lib;
  const auto& f = GetFixtures();

  TX509Cert* ca = DecodeAll(lib.get(), X509CertDecode, f.Cert("ca_bmp"));
  TX509TBSCert* t = ca->tbsCertificate;
  // X.509 numbers versions from zero, so a stored value of 2 is a version 3 certificate.
  EXPECT_EQ(ASN1IntegerFirstOctet(t->version), 2);
  // C=RU, then O and OU in one RDN, then CN; BMPString for the Cyrillic text.
  ASSERT_EQ(t->subject->entries->count, 4);
  EXPECT_EQ(Entry(t->subject, 0)->value->tag, kTagPrintableString);
  // Entries with the same setNumber share one RDN: O and OU (entries 1 and 2) are grouped, while C
  // stands alone.
  EXPECT_EQ(Entry(t->subject, 1)->setNumber, Entry(t->subject, 2)->setNumber);
  EXPECT_NE(Entry(t->subject, 0)->setNumber, Entry(t->subject, 1)->setNumber);
  EXPECT_EQ(Entry(t->subject, 3)->value->tag, kTagBmpString);
  char* cn = X509CertGetCommonName(lib, ca);
  ASSERT_NE(cn, nullptr);
  EXPECT_EQ(ToHex(Bytes(cn, cn + 4)), "04 18 04 32");  // "Ив" in UTF-16BE, unconverted
  MemFree(lib, cn);
  ASSERT_NE(t->extensions, nullptr);
  EXPECT_EQ(t->extensions->count, 3);
  // The critical flag keeps the raw BOOLEAN octet, so an encoded FF reads as 255 rather than 1.
  EXPECT_EQ(static_cast<TX509Extension*>(t->extensions->items[0])->critical, 255);
  X509CertFree(lib, ca);

  TX509Cert* leaf = DecodeAll(lib.get(), X509CertDecode, f.Cert("leaf_utf8"));
  cn = X509CertGetCommonName(lib, leaf);
  EXPECT_STREQ(cn, "J\xC3\xB6rg M\xC3\xBCller");
  MemFree(lib, cn);
  EXPECT_EQ(Entry(leaf->tbsCertificate->subject, 2)->value->tag, kTagUtf8String);
  EXPECT_EQ(
      ToHex(Bytes(leaf->tbsCertificate->serialNumber->data, leaf->tbsCertificate->serialNumber->data + 3)),
      "80 A1 B2");
  EXPECT_EQ(leaf->tbsCertificate->extensions->count, 6);
  X509CertFree(lib, leaf);

  TX509Cert* v1 = DecodeAll(lib.get(), X509CertDecode, f.Cert("v1_printable"));
  // A version 1 certificate has no [0] version field, so the member stays null.
  EXPECT_EQ(v1->tbsCertificate->version, nullptr);
  // Comparing with <= 0 lets the check pass whether the absent list counts as empty or as
  // negative.
  EXPECT_EQ(ASN1StackCount(v1->tbsCertificate->extensions) <= 0, true);
  cn = X509CertGetCommonName(lib, v1);
  EXPECT_STREQ(cn, "Plain Name");
  MemFree(lib, cn);
  X509CertFree(lib, v1);
  EXPECT_EQ(lib.Done(), 0);
}

// BER input (indefinite lengths, segmented OCTET STRINGs) is read, and the
// certificate is written back as it came: re-encoding must not change what
// the issuer signed.
TEST(X509Cert, KeepsTheReceivedBytesOfBerInput) {
  ORVO_REQUIRE_FIXTURES(GetFixtures().error);
  CountingLib lib;
  const Bytes& der = GetFixtures().Cert("leaf_utf8");
  const Bytes ber = test::asn1::ToBer(der);
  // The conversion must actually change the bytes, or the test below would prove nothing about
  // BER.
  ASSERT_NE(ber, der);
  TX509Cert* c = DecodeAll(lib.get(), X509CertDecode, ber);
  // While the received bytes are kept, encoding reproduces the BER input exactly.
  EXPECT_EQ(EncodeToBytes(X509CertEncode, c), ber);
  ForgetReceived(lib, c);
  c->tbsCertificate->issuer->modified = 1;
  c->tbsCertificate->subject->modified = 1;
  // Once rebuilt from members, the output is DER again, matching the original fixture.
  EXPECT_EQ(EncodeToBytes(X509CertEncode, c), der);
  X509CertFree(lib, c);
  EXPECT_EQ(lib.Done(), 0);
}

TEST(X509Cert, ATimeThatFailsItsCheckIsDroppedButTheBytesStay) {
  ORVO_REQUIRE_FIXTURES(GetFixtures().error);
  CountingLib lib;
  Bytes der = GetFixtures().Cert("v1_printable");
  // The first UTCTime's month becomes 13.
  size_t at = 0;
  // Looks for tag 0x17 (UTCTime) followed by length 0x0D (13 content bytes, YYMMDDHHMMSSZ); `at`
  // is the first content byte.
  for (size_t i = 0; i + 2 < der.size(); ++i) {
    if (der[i] == 0x17 && der[i + 1] == 0x0D) {
      at = i + 2;
      break;
    }
  }
  // `at` is at least 2 whenever a match is found, so 0 means no UTCTime was found.
  ASSERT_NE(at, 0u);
  // Content bytes 2 and 3 are the month digits (YYMM), so they become "13".
  der[at + 2] = '1';
  der[at + 3] = '3';
  TX509Cert* c = DecodeAll(lib.get(), X509CertDecode, der);
  // notBefore is the first time in the validity, so it is the one dropped; notAfter is left
  // intact.
  EXPECT_EQ(c->tbsCertificate->validity->notBefore, nullptr);
  EXPECT_NE(c->tbsCertificate->validity->notAfter, nullptr);
  EXPECT_EQ(EncodeToBytes(X509CertEncode, c), der);
  ForgetReceived(lib, c);
  // 15 is the dropped UTCTime: 2 header bytes plus 13 content bytes.
  EXPECT_EQ(EncodeToBytes(X509CertEncode, c).size(), der.size() - 15);  // the bad time is left out
  X509CertFree(lib, c);
  EXPECT_EQ(lib.Done(), 0);
}

TEST(X509Cert, DecodingIntoAnotherCertificateReplacesIt) {
  ORVO_REQUIRE_FIXTURES(GetFixtures().error);
  CountingLib lib;
  const auto& f = GetFixtures();
  TX509Cert* c = DecodeAll(lib.get(), X509CertDecode, f.Cert("leaf_utf8"));
  // Decoding with &c reuses the existing certificate; the leaf's version and extensions must not
  // survive into the v1 result.
  DecodeAll(lib.get(), X509CertDecode, f.Cert("v1_printable"), &c);
  EXPECT_EQ(EncodeToBytes(X509CertEncode, c), f.Cert("v1_printable"));
  EXPECT_EQ(c->tbsCertificate->version, nullptr);
  EXPECT_LE(ASN1StackCount(c->tbsCertificate->extensions), 0);
  ForgetReceived(lib, c);
  c->tbsCertificate->issuer->modified = 1;
  c->tbsCertificate->subject->modified = 1;
  EXPECT_EQ(EncodeToBytes(X509CertEncode, c), f.Cert("v1_printable"));
  X509CertFree(lib, c);
  EXPECT_EQ(lib.Done(), 0);
}

TEST(X509Cert, DecodeSurvivesAllocationFailures) {
  ORVO_REQUIRE_FIXTURES(GetFixtures().error);
  const Bytes der = GetFixtures().Cert("ca_bmp");
  // The lambda runs once per allocation with that allocation failing; Owned frees the certificate
  // even when a later call throws, so a failure anywhere in the lambda still leaves no block live.
  test::SweepAllocationFailures([&](TPDFLib* lib) {
    TX509Cert* c = DecodeAll(lib, X509CertDecode, der);
    Owned<TX509Cert> hold(lib, c, X509CertFree);
    char* cn = X509CertGetCommonName(lib, c);
    MemFree(lib, cn);
    X509CertFree(lib, Dup(lib, X509CertEncode, X509CertDecode, c));
  });
}

// A minimal TBSCertificate: [version], serial, algorithm, issuer, validity,
// subject, key, then `tail`.
Bytes Tbs(const Bytes& version, const Bytes& tail) {
  // Fixed pieces shared by every case: the same name serves as issuer and subject, and the
  // validity is an empty SEQUENCE.
  const Bytes alg = Hex("30 0B 06 09 2A 86 48 86 F7 0D 01 01 0B");
  const Bytes name = Hex("30 0D 31 0B 30 09 06 03 55 04 03 13 02 43 4E");
  const Bytes spki = Hex("30 10 30 0B 06 09 2A 86 48 86 F7 0D 01 01 01 03 01 00");
  // The serial is the one-byte INTEGER 02 01 80.
  return Tlv(0x30, Cat({version, Hex("02 01 80"), alg, name, Hex("30 00"), name, spki, tail}));
}

TEST(X509TBSCert, OptionalMembersFollowTheVersion) {
  CountingLib lib;
  const Bytes ext = Hex("A3 0C 30 0A 30 08 06 03 55 1D 0F 04 01 00");
  struct Case {
    Bytes in;
    TPDFErrorCode code;
  } cases[] = {
      {Tbs({}, {}), 0},
      {Tbs({}, ext), err::kSigOtherError},  // version 1 with extensions
      {Tbs(Hex("A0 03 02 01 02"), ext), 0},
      {Tbs(Hex("A0 03 02 01 01"), Hex("82 02 00 AA")), 0},  // subjectUniqueID alone
      {Tbs(Hex("A0 03 02 01 01"), ext), err::kSigOtherError},
      {Tbs(Hex("A0 04 02 01 02 05"), ext), err::kSigOtherError},  // [0] not filled exactly
      {Tbs(Hex("A0 7F 02 01 02"), ext), err::kLengthMismatch},
      {Tbs(Hex("A0 80 02 01 02 00 00"), ext), 0},
      {Tbs(Hex("A0 80 02 01 02 00 01"), ext), err::kLengthMismatch},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(ToHex(c.in));
    // CodeOf yields the error code the lambda raises, or 0 when it completes, matching the 0
    // entries in the table.
    const TPDFErrorCode code = CodeOf([&] {
      TX509TBSCert* t = DecodeAll(lib.get(), X509TBSCertDecode, c.in);
      // Owned frees the TBS even when an ASSERT below leaves the lambda early.
      Owned<TX509TBSCert> hold(lib, t, X509TBSCertFree);
      if (t->version == nullptr) {
        EXPECT_EQ(EncodeToBytes(X509TBSCertEncode, t), c.in);
      }
      // The version 1 case carries only subjectUniqueID (82 02 00 AA); its first content octet 00
      // is the unused-bits count, so data[0] is the 0xAA after it.
      if (ASN1IntegerFirstOctet(t->version) == 1) {
        EXPECT_EQ(t->issuerUniqueID, nullptr);
        ASSERT_NE(t->subjectUniqueID, nullptr);
        EXPECT_EQ(t->subjectUniqueID->data[0], 0xAA);
      }
      if (ASN1IntegerFirstOctet(t->version) == 2) {
        EXPECT_EQ(t->extensions->count, 1);
      }
    });
    // A [0] of length 4 around a 3-byte INTEGER leaves the stray 05, which gives kSigOtherError,
    // while length 7F runs past the input; an indefinite [0] must close with 00 00, and 00 01 is
    // rejected.
    EXPECT_EQ(code, c.code);
  }
  EXPECT_EQ(lib.Done(), 0);
}

TEST(X509TBSCert, SerialAndExtensionsAreWrittenAsReceived) {
  CountingLib lib;
  // The extension states critical explicitly as 01 01 FF.
  const Bytes in = Tbs(Hex("A0 03 02 01 02"), Hex("A3 0F 30 0D 30 0B 06 03 55 1D 13 01 01 FF 04 01 00"));
  TX509TBSCert* t = DecodeAll(lib.get(), X509TBSCertDecode, in);
  EXPECT_EQ(static_cast<TX509Extension*>(t->extensions->items[0])->critical, 255);
  EXPECT_EQ(EncodeToBytes(X509TBSCertEncode, t), in);  // serial 02 01 80 stays as it is
  X509TBSCertFree(lib, t);
  EXPECT_EQ(lib.Done(), 0);
}

TEST(X509Name, CachesReceivedBytesAndRebuildsWhenModified) {
  CountingLib lib;
  TX509Name* empty = DecodeAll(lib.get(), X509NameDecode, Hex("30 00"));
  EXPECT_EQ(empty->entries->count, 0);
  EXPECT_EQ(ToHex(EncodeToBytes(X509NameEncode, empty)), "30 00");
  X509NameFree(lib, empty);
  TX509Name* fresh = X509NameNew(lib);
  // A new name starts modified; encoding builds the bytes and clears the flag.
  EXPECT_EQ(fresh->modified, 1);
  EXPECT_EQ(ToHex(EncodeToBytes(X509NameEncode, fresh)), "30 00");
  EXPECT_EQ(fresh->modified, 0);
  X509NameFree(lib, fresh);

  // One RDN with two AVAs, received out of DER order: kept as received.
  const Bytes twoAvas =
      Hex("30 1A 31 18 30 0A 06 03 55 04 03 0C 03 62 62 62 30 0A 06 03 55 04 0A 0C 03 61 61 61");
  TX509Name* n = DecodeAll(lib.get(), X509NameDecode, twoAvas);
  ASSERT_EQ(n->entries->count, 2);
  EXPECT_EQ(Entry(n, 0)->setNumber, Entry(n, 1)->setNumber);
  // Forcing a rebuild still gives the input back, so the two AVAs keep their received order within
  // the RDN.
  n->modified = 1;
  EXPECT_EQ(EncodeToBytes(X509NameEncode, n), twoAvas);
  X509NameFree(lib, n);

  // The indefinite form is cached whole, end-of-contents octets included.
  const Bytes indefinite = Hex("30 80 31 80 30 80 06 03 55 04 03 13 01 41 00 00 00 00 00 00");
  n = DecodeAll(lib.get(), X509NameDecode, indefinite);
  EXPECT_EQ(EncodeToBytes(X509NameEncode, n), indefinite);
  n->modified = 1;
  // Rebuilt with definite lengths: AVA 5 + 3 = 8 content bytes, the SET 2 + 8 = 10 (0A), the name
  // 2 + 10 = 12 (0C).
  EXPECT_EQ(ToHex(EncodeToBytes(X509NameEncode, n)), "30 0C 31 0A 30 08 06 03 55 04 03 13 01 41");
  X509NameFree(lib, n);
  EXPECT_EQ(lib.Done(), 0);
}

// The common name is the first commonName entry of the subject, its bytes
// unconverted; a subject without one gives null.
TEST(X509Cert, CommonNameIsTheFirstCommonNameEntry) {
  CountingLib lib;
  const Bytes org = Tlv(0x31, Tlv(0x30, Hex("06 03 55 04 0A 0C 01 78")));
  // Builds a one-AVA RDN whose value is the given TLV under the commonName type.
  auto cn = [](const char* value) { return Tlv(0x31, Tlv(0x30, Cat({Hex("06 03 55 04 03"), Hex(value)}))); };
  struct Case {
    const char* what;
    Bytes subject;
    const char* expected;  // hex of the returned bytes; null for no name
  } cases[] = {
      {"no entries", Hex("30 00"), nullptr},
      {"O only", Tlv(0x30, org), nullptr},
      {"O then CN", Tlv(0x30, Cat({org, cn("0C 03 61 62 63")})), "61 62 63"},
      {"first of two CNs", Tlv(0x30, Cat({cn("13 01 41"), cn("13 01 42")})), "41"},
      {"BMPString", Tlv(0x30, cn("1E 04 00 61 00 62")), "00 61 00 62"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TX509Cert* cert = X509CertNew(lib);
    TX509Name* subject = DecodeAll(lib.get(), X509NameDecode, c.subject);
    // The new certificate already has a subject, which is freed before being replaced so Done sees
    // no leak.
    X509NameFree(lib, cert->tbsCertificate->subject);
    cert->tbsCertificate->subject = subject;
    char* name = X509CertGetCommonName(lib, cert);
    if (c.expected == nullptr) {
      EXPECT_EQ(name, nullptr);
    } else {
      ASSERT_NE(name, nullptr);
      const Bytes want = Hex(c.expected);
      // Only the expected byte count is compared; the next check requires a terminating zero right
      // after it, which matters for BMPString values that contain zero bytes.
      EXPECT_EQ(ToHex(Bytes(name, name + want.size())), c.expected);
      EXPECT_EQ(name[want.size()], 0);
    }
    MemFree(lib, name);
    X509CertFree(lib, cert);
  }
  EXPECT_EQ(lib.Done(), 0);
}

TEST(X509Name, ABuiltNameReadsBackInOpenssl) {
  ORVO_REQUIRE_TOOL("openssl");
  CountingLib lib;
  TX509Name* n = X509NameNew(lib);
  const struct {
    TASN1OidIndex type;
    int32_t tag;
    const char* text;
    int32_t set;
  } entries[] = {{kOidCountryName, kTagPrintableString, "DE", 0},
                 {kOidOrganizationName, kTagUtf8String, "Orvo", 1},
                 {kOidOrganizationalUnitName, kTagUtf8String, "Signing", 1},
                 {kOidCommonName, kTagUtf8String, "Signer", 2}};
  // setNumbers 0, 1, 1, 2 give three RDNs, the second holding O and OU.
  for (const auto& e : entries) {
    TX509NameEntry* entry = X509NameEntryNew(lib);
    entry->type = ASN1ObjectFromId(lib, e.type);
    entry->value->tag = e.tag;
    ASN1StringSet(lib, entry->value, e.text, -1);
    entry->setNumber = e.set;
    ASN1StackPush(n->entries, entry);
  }
  n->modified = 1;
  const Bytes der = EncodeToBytes(X509NameEncode, n);
  X509NameFree(lib, n);
  // Checked before running openssl so the leak check does not depend on the external tool.
  EXPECT_EQ(lib.Done(), 0);
  const std::string dir = test::MakeScratchDir("x509_name");
  test::WriteFileBytes(dir + "/name.der", der);
  const auto r = test::RunCommand("openssl asn1parse -inform DER -in " + dir + "/name.der");
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_NE(r.output.find("organizationalUnitName"), std::string::npos) << r.output;
  // Three SETs, the second holding two AVAs.
  size_t sets = 0;
  // Counts every "SET" in the asn1parse listing, one per distinct setNumber.
  for (size_t at = r.output.find("SET"); at != std::string::npos; at = r.output.find("SET", at + 1)) ++sets;
  EXPECT_EQ(sets, 3u) << r.output;
  EXPECT_NE(r.output.find("UTF8STRING        :Signing"), std::string::npos) << r.output;
}

TEST(X509Attribute, WritesSetValuesInDerOrder) {
  CountingLib lib;
  // Two INTEGERs, 01 00 then 00 80, inside a SET; setForm 1 records the SET form.
  const Bytes in = Hex("30 0F 06 03 55 04 03 31 08 02 02 01 00 02 02 00 80");
  TX509Attribute* a = DecodeAll(lib.get(), X509AttributeDecode, in);
  EXPECT_EQ(a->setForm, 1);
  // Rewritten in DER order: 02 02 00 80 sorts first because its third byte, 00, is below 01.
  EXPECT_EQ(ToHex(EncodeToBytes(X509AttributeEncode, a)),
            "30 0F 06 03 55 04 03 31 08 02 02 00 80 02 02 01 00");
  X509AttributeFree(lib, a);
  // A bare value (05 00) with no SET around it gives setForm 0 and is written back unchanged.
  const Bytes single = Hex("30 07 06 03 55 04 03 05 00");
  a = DecodeAll(lib.get(), X509AttributeDecode, single);
  EXPECT_EQ(a->setForm, 0);
  EXPECT_EQ(EncodeToBytes(X509AttributeEncode, a), single);
  X509AttributeFree(lib, a);
  EXPECT_EQ(lib.Done(), 0);
}

TEST(X509Extension, KeepsTheCriticalOctet) {
  CountingLib lib;
  // Critical as FF, critical as 01, and critical absent; each must be written back byte for byte.
  for (const char* hex : {"30 0B 06 03 55 1D 13 01 01 FF 04 01 00", "30 0B 06 03 55 1D 13 01 01 01 04 01 00",
                          "30 08 06 03 55 1D 13 04 01 00"}) {
    const Bytes in = Hex(hex);
    TX509Extension* e = DecodeAll(lib.get(), X509ExtensionDecode, in);
    EXPECT_EQ(EncodeToBytes(X509ExtensionEncode, e), in) << hex;
    X509ExtensionFree(lib, e);
  }
  EXPECT_EQ(lib.Done(), 0);
}

TEST(X509CRL, OpensslCrlRoundTripsFromItsMembers) {
  ORVO_REQUIRE_FIXTURES(GetFixtures().error);
  CountingLib lib;
  const Bytes& der = GetFixtures().crl;
  TX509CRL* crl = DecodeAll(lib.get(), X509CRLDecode, der);
  TX509CRLInfo* info = crl->tbsCertList;
  ASSERT_NE(info->version, nullptr);
  ASSERT_NE(info->nextUpdate, nullptr);
  ASSERT_EQ(info->revokedCertificates->count, 2);
  auto* first = static_cast<TX509Revoked*>(info->revokedCertificates->items[0]);
  auto* second = static_cast<TX509Revoked*>(info->revokedCertificates->items[1]);
  EXPECT_EQ(first->crlEntryExtensions->count, 1);  // the reason code
  EXPECT_EQ(second->crlEntryExtensions, nullptr);
  EXPECT_EQ(ToHex(Bytes(second->userCertificate->data, second->userCertificate->data + 2)), "A0 B1");
  ASSERT_NE(info->crlExtensions, nullptr);
  EXPECT_EQ(info->crlExtensions->count, 2);  // CRL number and authority key id
  EXPECT_EQ(EncodeToBytes(X509CRLEncode, crl), der);
  // Clears the CRL's cached bytes, as ForgetReceived does for a certificate.
  MemFree(lib, crl->received);
  crl->received = nullptr;
  // The CRL has a single name, the issuer, so only that one is forced to rebuild.
  info->issuer->modified = 1;
  EXPECT_EQ(ToHex(EncodeToBytes(X509CRLEncode, crl)), ToHex(der));
  X509CRLFree(lib, crl);

  // The BER form of the same CRL must decode too; only the revoked count is checked here.
  const Bytes ber = test::asn1::ToBer(der);
  crl = DecodeAll(lib.get(), X509CRLDecode, ber);
  EXPECT_EQ(crl->tbsCertList->revokedCertificates->count, 2);
  X509CRLFree(lib, crl);
  EXPECT_EQ(lib.Done(), 0);
}

TEST(X509CRL, OptionalMembers) {
  CountingLib lib;
  const Bytes alg = Hex("30 0B 06 09 2A 86 48 86 F7 0D 01 01 0B");
  const Bytes name = Hex("30 00");
  const Bytes time = Hex("17 0D 32 36 31 32 30 31 30 30 30 30 30 30 5A");
  const Bytes exts = Hex("A0 0C 30 0A 30 08 06 03 55 1D 14 04 01 00");
  // Version 2, no nextUpdate, an empty revoked list, extensions.
  const Bytes in = Tlv(0x30, Cat({Hex("02 01 01"), alg, name, time, Hex("30 00"), exts}));
  TX509CRLInfo* info = DecodeAll(lib.get(), X509CRLInfoDecode, in);
  EXPECT_NE(info->version, nullptr);
  EXPECT_EQ(info->nextUpdate, nullptr);
  EXPECT_EQ(info->revokedCertificates->count, 0);
  EXPECT_EQ(info->crlExtensions->count, 1);
  // The expected encoding omits the empty revoked list, so an empty list is not written back.
  EXPECT_EQ(ToHex(EncodeToBytes(X509CRLInfoEncode, info)),
            ToHex(Tlv(0x30, Cat({Hex("02 01 01"), alg, name, time, exts}))));
  X509CRLInfoFree(lib, info);
  // A version 1 written out is dropped; a revoked entry keeps an empty extension list.
  info = DecodeAll(lib.get(), X509CRLInfoDecode, Tlv(0x30, Cat({Hex("02 01 00"), alg, name, time})));
  EXPECT_EQ(info->version, nullptr);
  X509CRLInfoFree(lib, info);
  // Serial 7, a time and an empty extension list (30 00), which must be written back unchanged.
  const Bytes revoked = Tlv(0x30, Cat({Hex("02 01 07"), time, Hex("30 00")}));
  TX509Revoked* r = DecodeAll(lib.get(), X509RevokedDecode, revoked);
  EXPECT_EQ(EncodeToBytes(X509RevokedEncode, r), revoked);
  X509RevokedFree(lib, r);
  EXPECT_EQ(lib.Done(), 0);
}

}  // namespace
}  // namespace orvo::signature

// Signing credentials from PFX files: files written by openssl in its
// several modes, hand-built files for the pairing rules and hostile
// parameters, the key checked against the certificate by openssl, and the
// memory behaviour of a load (no leaks, allocation failure, wiped secrets).
#include "signature/pkcs12_parse.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/stream.h"
#include "orvopdf/pp.h"
#include "orvopdf/ul.h"
#include "signature/asn1_fixtures.h"
#include "signature/digital_id.h"
#include "signature/pkcs12_kdf.h"
#include "signature/sha1.h"
#include "support/counting_alloc.h"
#include "support/tools.h"

namespace orvo::signature {
namespace {

using test::CountingLib;
using test::asn1::Bytes;
using test::asn1::Cat;
using test::asn1::CodeOf;
using test::asn1::EncodeToBytes;
using test::asn1::Hex;
using test::asn1::Tlv;

// ---- Files made by openssl, once per build tree ----

constexpr const char* kScript = R"SH(
set -e
for k in leaf ca other; do openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:1024 -out $k.key 2>/dev/null; done
openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out ec.key 2>/dev/null
openssl req -x509 -new -key ca.key -subj "/O=Test CA/CN=Test Root" -days 30 -out ca.pem 2>/dev/null
openssl req -new -key leaf.key -subj "/O=Test/CN=Signer One" -out leaf.csr
openssl x509 -req -in leaf.csr -CA ca.pem -CAkey ca.key -set_serial 7 -days 20 -out leaf.pem 2>/dev/null
openssl req -x509 -new -key other.key -subj "/CN=Other" -days 30 -out other.pem 2>/dev/null
openssl req -x509 -new -key ec.key -subj "/CN=EC" -days 30 -out ec.pem 2>/dev/null
cat ca.pem other.pem > chain.pem
P="-inkey leaf.key -in leaf.pem -passout pass:test"
openssl pkcs12 -export $P -legacy -out legacy.p12
openssl pkcs12 -export $P -keypbe PBE-SHA1-3DES -certpbe PBE-SHA1-3DES -macalg sha1 -out des3.p12
openssl pkcs12 -export $P -keypbe NONE -certpbe NONE -macalg sha1 -out plain.p12
openssl pkcs12 -export $P -legacy -nomac -out nomac.p12
openssl pkcs12 -export $P -keypbe NONE -certpbe NONE -nomac -out nomac_plain.p12
openssl pkcs12 -export $P -legacy -nomaciter -out nomaciter.p12
openssl pkcs12 -export $P -legacy -certfile chain.pem -out chain.p12
openssl pkcs12 -export $P -out default.p12
openssl pkcs12 -export $P -macalg sha1 -out pbes2.p12
openssl pkcs12 -export $P -legacy -noiter -nomaciter -certfile ca.pem -out fast.p12
openssl pkcs12 -export -inkey leaf.key -in leaf.pem -passout pass: -legacy -out empty.p12
openssl pkcs12 -export -inkey ec.key -in ec.pem -passout pass:test -legacy -out ec.p12
openssl pkcs8 -topk8 -nocrypt -in leaf.key -outform DER -out leaf.p8
openssl pkcs8 -topk8 -nocrypt -in other.key -outform DER -out other.p8
openssl pkcs8 -topk8 -nocrypt -in ec.key -outform DER -out ec.p8
openssl rsa -in leaf.key -traditional -outform DER -out leaf.rsa 2>/dev/null
for c in leaf ca other; do openssl x509 -in $c.pem -outform DER -out $c.der; done
openssl x509 -in leaf.pem -pubkey -noout > leaf.pub
)SH";

using Files = test::ScriptFixtures;

Files MakeFiles() { return test::MakeScriptFixtures("pkcs12_parse", kScript, {"openssl"}); }

const Files& GetFiles() {
  // The function-local static runs the script at most once per process, on first use, and C++
  // makes that first initialization thread-safe; every test then reads the same generated files.
  static const Files files = MakeFiles();
  return files;
}

// Every load in these tests goes through here; a CountingLib is passed where a TPDFLib* is
// expected, and the buffer size is narrowed to uint32_t, which is ample for these small fixture
// files.
TPDFDigitalID* Load(TPDFLib* lib, const Bytes& pfx, const char* password) {
  return DigitalIDLoadFromBuffer(lib, pfx.data(), static_cast<uint32_t>(pfx.size()), password);
}

Bytes CertDer(TX509Cert* cert) { return EncodeToBytes(X509CertEncode, cert); }

// ---- Hand-built PFX files ----

const Bytes kOidData = Hex("06092A864886F70D010701");
// Each constant is a complete DER OBJECT IDENTIFIER, with its tag and length included, so it can
// be concatenated straight into a structure.
const Bytes kOidEncryptedData = Hex("06092A864886F70D010706");
const Bytes kOidKeyBag = Hex("060B2A864886F70D010C0A0101");
const Bytes kOidCertBag = Hex("060B2A864886F70D010C0A0103");
const Bytes kOidSafeContentsBag = Hex("060B2A864886F70D010C0A0106");
const Bytes kOidX509Certificate = Hex("060A2A864886F70D01091601");
const Bytes kOidLocalKeyId = Hex("06092A864886F70D010915");
const Bytes kOidSha1 = Hex("06052B0E03021A");
const Bytes kOidPbe3Des = Hex("060A2A864886F70D010C0103");
// DER NULL, placed after the digest OID as that AlgorithmIdentifier's parameters.
const Bytes kNull = Hex("0500");

// These wrap content in the DER tags SEQUENCE (0x30), OCTET STRING (0x04) and constructed
// context-specific [0] (0xA0); Tlv supplies the length octets.
Bytes Seq(const Bytes& content) { return Tlv(0x30, content); }
Bytes Octets(const Bytes& content) { return Tlv(0x04, content); }
Bytes Explicit0(const Bytes& content) { return Tlv(0xA0, content); }

// Builds the attribute SET holding one SEQUENCE: the localKeyID OID, then a SET with a three-byte
// OCTET STRING. Only the last byte varies, so bags given the same id carry identical values and
// can pair, while different ids never match.
Bytes LocalKeyId(uint8_t id) {
  return Tlv(0x31, Seq(Cat({kOidLocalKeyId, Tlv(0x31, Octets({0x11, 0x22, id}))})));
}
// id 0: no attributes.
Bytes Bag(const Bytes& type, const Bytes& value, uint8_t id) {
  // A SafeBag is its type OID, then the value under explicit [0], then the attribute SET. Passing
  // id 0 omits the attributes entirely, which is how the pairing cases build bags that have no
  // localKeyID.
  return Seq(Cat({type, Explicit0(value), id != 0 ? LocalKeyId(id) : Bytes{}}));
}
// The PKCS#8 bytes go in unencrypted as the bag value, so hand-built files need no key derivation
// for their key.
Bytes KeyBag(const Bytes& pkcs8, uint8_t id) { return Bag(kOidKeyBag, pkcs8, id); }
// The certificate DER sits in an OCTET STRING under [0], after the x509Certificate type OID, and
// that whole SEQUENCE is the CertBag's value.
Bytes CertBag(const Bytes& der, uint8_t id) {
  return Bag(kOidCertBag, Seq(Cat({kOidX509Certificate, Explicit0(Octets(der))})), id);
}
// Bags are concatenated in the order given, and the pairing cases depend on that order. An empty
// list yields an empty SEQUENCE, which is the "nothing" case.
Bytes SafeContents(const std::vector<Bytes>& bags) {
  Bytes all;
  for (const Bytes& b : bags) all.insert(all.end(), b.begin(), b.end());
  return Seq(all);
}
// A data ContentInfo whose OCTET STRING carries the SafeContents in the clear.
Bytes DataInfo(const Bytes& safeContents) { return Seq(Cat({kOidData, Explicit0(Octets(safeContents))})); }
// Builds an encryptedData ContentInfo. The EncryptedContentInfo holds the data type, the caller's
// algorithm identifier and the cipher text under primitive implicit [0] (0x80). A leading INTEGER
// and the EncryptedContentInfo are then wrapped in a SEQUENCE under explicit [0].
Bytes EncryptedInfo(const Bytes& algorithm, const Bytes& encrypted) {
  const Bytes eci = Seq(Cat({kOidData, algorithm, Tlv(0x80, encrypted)}));
  return Seq(Cat({kOidEncryptedData, Explicit0(Seq(Cat({Hex("020100"), eci})))}));
}

// Each field defaults to a well-formed value; the hostile cases change exactly one of them.
struct MacOptions {
  Bytes iterations = Hex("020101");  // INTEGER 1; empty leaves the count out
  // Only the first macLength of the 20 computed bytes are stored, so a smaller value writes a
  // truncated digest.
  size_t macLength = 20;
  // Names the digest in the DigestInfo only; the MAC bytes are always produced by
  // PKCS12ComputeMac, so changing this alters what the parser reads, not how the MAC was computed.
  Bytes digestOid = kOidSha1;
};

// A PFX around the ContentInfos with a MAC under `password`, computed with
// the engine's derivation (openssl agrees with it: see
// HandBuiltFilesCarryAMacOpensslAccepts).
Bytes Pfx(const std::vector<Bytes>& infos, const char* password, const MacOptions& o = {}) {
  Bytes all;
  for (const Bytes& i : infos) all.insert(all.end(), i.begin(), i.end());
  const Bytes authSafe = Seq(all);
  // The salt is fixed, and the MAC is always derived with one iteration, which matches the default
  // declared count; options that change the count only change what the file declares.
  const Bytes salt = Hex("0102030405060708");
  uint8_t mac[20];
  // A separate library instance is used for the MAC and released at once, so its allocations are
  // never charged to the CountingLib that a test checks for leaks.
  TPDFLib* lib = InitPDFLibrary();
  PKCS12ComputeMac(lib, password, -1, salt.data(), salt.size(), 1, authSafe.data(), authSafe.size(), mac);
  DonePDFLibrary(&lib);
  // The DigestInfo is a SEQUENCE of the AlgorithmIdentifier (digest OID plus NULL) and an OCTET
  // STRING with the first macLength MAC bytes.
  const Bytes digest = Seq(Cat({Seq(Cat({o.digestOid, kNull})), Octets(Bytes(mac, mac + o.macLength))}));
  // An empty iterations vector contributes no bytes, so the MacData then ends after the salt with
  // no count at all.
  const Bytes macData = Seq(Cat({digest, Octets(salt), o.iterations}));
  // The MAC covers authSafe, the SEQUENCE of ContentInfos, which is exactly the content of the
  // OCTET STRING placed here. Any change inside infos therefore still gets a matching MAC, as the
  // damage test relies on.
  return Seq(Cat({Hex("020103"), Seq(Cat({kOidData, Explicit0(Octets(authSafe))})), macData}));
}

// ---- Loading openssl's files ----

// Every mode of openssl's export that uses the schemes the engine has.
TEST(Pkcs12Load, OpensslExportsYieldTheirKeyAndCertificate) {
  ORVO_REQUIRE_FIXTURES(GetFiles().error);
  const Bytes leaf = GetFiles().Read("leaf.der");
  // All six files wrap the same leaf key and certificate, so each must give identical results.
  // chain.p12 and fast.p12 also carry CA certificates, which must not displace the leaf.
  for (const char* name : {"legacy.p12", "des3.p12", "plain.p12", "nomaciter.p12", "chain.p12", "fast.p12"}) {
    SCOPED_TRACE(name);
    CountingLib lib;
    TPDFDigitalID* id = Load(lib, GetFiles().Read(name), "test");
    ASSERT_NE(id, nullptr);
    ASSERT_NE(id->certificate, nullptr);
    ASSERT_NE(id->privateKey, nullptr);
    EXPECT_EQ(CertDer(id->certificate), leaf);
    // The script generates 1024-bit RSA keys, so the modulus is 1024 / 8 = 128 bytes.
    EXPECT_EQ(id->privateKey->modulus->length, 128);
    DigitalIDFree(lib, id);
    // Closing the counting library must report 0 once the ID has been freed; any allocation left
    // over by the load shows up here.
    EXPECT_EQ(lib.Done(), 0);
  }
}

TEST(Pkcs12Load, RefusedFilesLeaveNothingBehind) {
  ORVO_REQUIRE_FIXTURES(GetFiles().error);
  struct Case {
    const char* file;
    const char* password;
    TPDFErrorCode code;
  };
  // Each case must end in exactly its code and leave nothing allocated. The wrong passwords
  // include a one-letter case change, the empty string and null, none of which equal "test". The
  // files without a MAC are refused even with the right password.
  const Case cases[] = {
      {"nomac.p12", "test", err::kBadPassword},        // no MAC: nothing shows the password is right
      {"nomac_plain.p12", "test", err::kBadPassword},  // even with the bags in the clear
      {"nomac_plain.p12", nullptr, err::kBadPassword}, {"legacy.p12", "tesT", err::kBadPassword},
      {"legacy.p12", "", err::kBadPassword},           {"legacy.p12", nullptr, err::kBadPassword},
      {"default.p12", "test", err::kNotImplemented},  // PBES2 with AES, HMAC-SHA-256 MAC
      {"pbes2.p12", "test", err::kNotImplemented},    // PBES2 under a SHA-1 MAC
      {"ec.p12", "test", err::kNotImplemented},       // not an RSA key
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " / " + (c.password ? c.password : "(null)"));
    CountingLib lib;
    const Bytes pfx = GetFiles().Read(c.file);
    // CodeOf runs the call and yields the error it ends in, or 0 when the call returns normally,
    // as the pairing cases with code 0 rely on.
    EXPECT_EQ(CodeOf([&] { Load(lib, pfx, c.password); }), c.code);
    EXPECT_EQ(lib.Done(), 0);
  }
}

// "" and a null password are the same password, whichever form the writer
// derived its keys from.
TEST(Pkcs12Load, NullPasswordIsTheEmptyPassword) {
  ORVO_REQUIRE_FIXTURES(GetFiles().error);
  const Bytes pfx = GetFiles().Read("empty.p12");
  // Both spellings of the empty password must open empty.p12 and yield the leaf certificate.
  for (const char* password : {"", static_cast<const char*>(nullptr)}) {
    CountingLib lib;
    TPDFDigitalID* id = Load(lib, pfx, password);
    ASSERT_NE(id, nullptr);
    EXPECT_EQ(CertDer(id->certificate), GetFiles().Read("leaf.der"));
    DigitalIDFree(lib, id);
    EXPECT_EQ(lib.Done(), 0);
  }
  // One counting library serves both the refused load and the following successful one, so the
  // final Done covers both.
  CountingLib lib;
  // Any non-empty password must be refused, even though the file was written with an empty one.
  EXPECT_EQ(CodeOf([&] { Load(lib, pfx, "x"); }), err::kBadPassword);
  // A hand-built file whose MAC derives from no password at all.
  const Bytes bare = Pfx({DataInfo(SafeContents({KeyBag(GetFiles().Read("leaf.p8"), 1),
                                                 CertBag(GetFiles().Read("leaf.der"), 1)}))},
                         nullptr);
  // The hand-built file's MAC was computed with a null password, and a null password at load must
  // verify it.
  TPDFDigitalID* id = Load(lib, bare, nullptr);
  ASSERT_NE(id, nullptr);
  DigitalIDFree(lib, id);
  EXPECT_EQ(lib.Done(), 0);
}

// The loaded key signs a digest that openssl verifies with the public key of
// the loaded certificate.
TEST(Pkcs12Load, LoadedKeySignsForTheCertificate) {
  ORVO_REQUIRE_FIXTURES(GetFiles().error);
  ORVO_REQUIRE_TOOL("openssl");
  // A scratch directory holds the message, the certificate, the signature and the extracted public
  // key for openssl.
  const std::string dir = test::MakeScratchDir("pkcs12_parse_sign");
  const std::string message = "the bytes a signature covers\n";
  test::WriteFileBytes(dir + "/message", message);
  uint8_t digest[kSHA1DigestSize];
  // The digest is computed here; openssl's dgst -sha1 -verify hashes the message file itself, so
  // both sides must agree on SHA-1 of the same bytes.
  SHA1(message.data(), message.size(), digest);

  CountingLib lib;
  TPDFDigitalID* id = Load(lib, GetFiles().Read("legacy.p12"), "test");
  ASSERT_NE(id, nullptr);
  test::WriteFileBytes(dir + "/cert.der", CertDer(id->certificate));
  // The buffer is one byte larger than the largest modulus; a 1024-bit key must produce exactly
  // 128 bytes.
  uint8_t signature[kRSAMaxModulusBytes + 1];
  int32_t length = 0;
  // RSAKeyIntegersOf supplies the loaded key's integers to the signing call.
  RSASignSHA1(lib, digest, sizeof(digest), signature, &length, RSAKeyIntegersOf(id->privateKey));
  ASSERT_EQ(length, 128);
  test::WriteFileBytes(dir + "/sig", Bytes(signature, signature + length));
  DigitalIDFree(lib, id);
  EXPECT_EQ(lib.Done(), 0);

  // The certificate written out comes from the loaded ID rather than from leaf.pem, so a
  // successful verification ties the loaded key to the loaded certificate. openssl exits 0 and
  // prints "Verified OK" only on success.
  const std::string q = test::ShellQuote(dir);
  const test::CommandResult r =
      test::RunCommand("cd " + q + " && openssl x509 -inform DER -in cert.der -pubkey -noout > pub.pem && " +
                       "openssl dgst -sha1 -verify pub.pem -signature sig message");
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_NE(r.output.find("Verified OK"), std::string::npos) << r.output;
}

// The certificates beside the credential are dropped by the loaders and
// handed to a caller that asks for them.
TEST(Pkcs12Parse, FurtherCertificatesGoToTheCallersStack) {
  ORVO_REQUIRE_FIXTURES(GetFiles().error);
  CountingLib lib;
  const Bytes bytes = GetFiles().Read("chain.p12");
  const uint8_t* p = bytes.data();
  // This test bypasses the loaders: it decodes the PFX first, then parses it with an explicit
  // stack for the other certificates.
  TPKCS12PFX* pfx = PKCS12PFXDecode(lib, nullptr, &p, static_cast<int64_t>(bytes.size()));
  TASN1Stack* others = ASN1StackNew(lib);
  TPDFDigitalID* id = DigitalIDNew(lib);
  // The key is written into id->privateKey and the certificate into id, and every other
  // certificate is pushed onto `others`. chain.p12 adds both the CA certificate and the "Other"
  // certificate, whose order is not relied on, hence std::find.
  PKCS12Parse(lib, pfx, "test", &id->privateKey, id, others);
  EXPECT_EQ(CertDer(id->certificate), GetFiles().Read("leaf.der"));
  std::vector<Bytes> got;
  for (int32_t i = 0; i < others->count; ++i)
    got.push_back(CertDer(static_cast<TX509Cert*>(others->items[i])));
  EXPECT_EQ(got.size(), 2u);
  for (const char* name : {"ca.der", "other.der"}) {
    EXPECT_NE(std::find(got.begin(), got.end(), GetFiles().Read(name)), got.end()) << name;
  }
  // The stack owns its certificates; FreeProc<X509CertFree> releases each one before the stack
  // itself.
  ASN1StackFree(others, FreeProc<X509CertFree>);
  DigitalIDFree(lib, id);
  PKCS12PFXFree(lib, pfx);
  EXPECT_EQ(lib.Done(), 0);
}

// ---- Pairing ----

TEST(Pkcs12Parse, HandBuiltFilesCarryAMacOpensslAccepts) {
  ORVO_REQUIRE_FIXTURES(GetFiles().error);
  const std::string dir = test::MakeScratchDir("pkcs12_parse_built");
  // The MAC is computed by the engine, so openssl reading the file under the same password shows
  // that both derive the MAC alike. With -nokeys -clcerts openssl prints only the leaf
  // certificate, whose subject from the script contains "Signer One".
  const Bytes pfx = Pfx({DataInfo(SafeContents({CertBag(GetFiles().Read("leaf.der"), 1),
                                                KeyBag(GetFiles().Read("leaf.p8"), 1)}))},
                        "test");
  test::WriteFileBytes(dir + "/built.p12", pfx);
  const test::CommandResult r = test::RunCommand(
      "openssl pkcs12 -in " + test::ShellQuote(dir + "/built.p12") + " -passin pass:test -nokeys -clcerts");
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_NE(r.output.find("Signer One"), std::string::npos) << r.output;
}

// The first key and certificate sharing a localKeyID are the credential;
// nothing after a complete pair replaces it, and a file without a complete
// pair, or whose pair does not belong together, is refused.
TEST(Pkcs12Parse, FirstPairSharingALocalKeyIdIsTaken) {
  ORVO_REQUIRE_FIXTURES(GetFiles().error);
  const Bytes leafKey = GetFiles().Read("leaf.p8"), leafCert = GetFiles().Read("leaf.der");
  const Bytes otherKey = GetFiles().Read("other.p8"), otherCert = GetFiles().Read("other.der");
  struct Case {
    const char* what;
    std::vector<Bytes> bags;
    TPDFErrorCode code;  // 0: loads the leaf credential
  };
  // Bags are listed in file order; id 1 marks the leaf pair, id 2 the "Other" pair, and 0 omits
  // the attribute. In the success cases the first key and certificate sharing an id are the
  // leaf's, so code 0 always means the leaf credential. A same-id pair made of leaf key and
  // "Other" certificate fails the check that key and certificate belong together.
  const Case cases[] = {
      {"certificate before key, another certificate between",
       {CertBag(leafCert, 1), CertBag(otherCert, 2), KeyBag(leafKey, 1)},
       0},
      {"a later complete pair",
       {KeyBag(leafKey, 1), CertBag(leafCert, 1), KeyBag(otherKey, 2), CertBag(otherCert, 2)},
       0},
      {"a later certificate with the same id",
       {KeyBag(leafKey, 1), CertBag(leafCert, 1), CertBag(otherCert, 1)},
       0},
      {"a second key with the same id", {KeyBag(leafKey, 1), KeyBag(otherKey, 1), CertBag(leafCert, 1)}, 0},
      {"certificates without id", {CertBag(otherCert, 0), KeyBag(leafKey, 1), CertBag(leafCert, 1)}, 0},
      {"nested in a safeContentsBag",
       {Bag(kOidSafeContentsBag, SafeContents({KeyBag(leafKey, 1), CertBag(leafCert, 1)}), 0)},
       0},
      {"key and certificate that do not belong together",
       {KeyBag(leafKey, 1), CertBag(otherCert, 1)},
       err::kSigInvalidObject},
      {"no certificate", {KeyBag(leafKey, 1)}, err::kSigInvalidObject},
      {"no key", {CertBag(leafCert, 1)}, err::kSigInvalidObject},
      {"certificate with another id", {KeyBag(leafKey, 1), CertBag(leafCert, 2)}, err::kSigInvalidObject},
      {"no localKeyID at all", {KeyBag(leafKey, 0), CertBag(leafCert, 0)}, err::kSigInvalidObject},
      {"nothing", {}, err::kSigInvalidObject},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case is wrapped in one clear data ContentInfo under a valid "test" MAC, so only the
    // pairing rules decide the outcome.
    const Bytes pfx = Pfx({DataInfo(SafeContents(c.bags))}, "test");
    CountingLib lib;
    TPDFDigitalID* id = nullptr;
    EXPECT_EQ(CodeOf([&] { id = Load(lib, pfx, "test"); }), c.code);
    // The null check keeps a case that wrongly reports success without an ID from crashing the
    // run.
    if (c.code == 0 && id != nullptr) {
      EXPECT_EQ(CertDer(id->certificate), leafCert);  // and the key is the leaf's: they were checked to pair
    }
    // On a refused load id stays null, so this also frees a null ID.
    DigitalIDFree(lib, id);
    EXPECT_EQ(lib.Done(), 0);
  }
}

// ---- Hostile and unsupported parameters ----

TEST(Pkcs12Parse, HostileParametersAreRefusedQuickly) {
  ORVO_REQUIRE_FIXTURES(GetFiles().error);
  const Bytes bags =
      SafeContents({KeyBag(GetFiles().Read("leaf.p8"), 1), CertBag(GetFiles().Read("leaf.der"), 1)});
  // Sixteen arbitrary bytes; whenever decryption is actually reached, they fail on padding.
  const Bytes someCipherText(16, 0x5A);
  // Wraps the given parameters in an AlgorithmIdentifier with the kOidPbe3Des scheme, so a case
  // can vary only the parameters.
  auto pbe = [](const Bytes& params) { return Seq(Cat({kOidPbe3Des, params})); };
  const Bytes goodParams = Seq(Cat({Octets(Hex("0102030405060708")), Hex("020101")}));
  struct Case {
    const char* what;
    Bytes pfx;
    TPDFErrorCode code;
  };
  // Each option set changes one MacData field from its default.
  MacOptions hugeCount, noCount, shortMac, md5Mac;
  hugeCount.iterations = Hex("020480000000");  // 2^31 hashes
  noCount.iterations = {};
  // A stored MAC of 19 bytes can never equal the 20 computed bytes, so the file is refused as a
  // wrong password.
  shortMac.macLength = 19;
  md5Mac.digestOid = Hex("06082A864886F70D0205");
  // Thirty bags of ten million iterations each: every one under the cap for
  // one derivation, together far past what one file may ask for. Refused
  // before the first is derived (its cipher text would fail on padding).
  std::vector<Bytes> costly;
  // Thirty encrypted ContentInfos share one cost; the refusal must come from their sum, before any
  // one of them is derived.
  for (int i = 0; i < 30; ++i)
    costly.push_back(
        EncryptedInfo(pbe(Seq(Cat({Octets(Hex("01020304")), Hex("020400989680")}))), someCipherText));
  // Under the total the same bag is derived and fails on its padding.
  const Bytes affordable =
      EncryptedInfo(pbe(Seq(Cat({Octets(Hex("01020304")), Hex("02020800")}))), someCipherText);
  // Counts past a cap end in kSigOtherError, and malformed structures in kSigInvalidObject or
  // kBadAsn1Header. Failed decryption or an unknown scheme gives kOtherError, and a recognised but
  // unsupported scheme or digest gives kNotImplemented. A MAC with no count still loads, yet PBE
  // parameters without a count do not.
  const Case cases[] = {
      {"bags together past the total", Pfx(costly, "test"), err::kSigOtherError},
      {"a bag within the total", Pfx({affordable}, "test"), err::kOtherError},
      {"MAC count beyond the cap", Pfx({DataInfo(bags)}, "test", hugeCount), err::kSigOtherError},
      {"MAC without a count (one hash)", Pfx({DataInfo(bags)}, "test", noCount), 0},
      {"MAC shorter than SHA-1's", Pfx({DataInfo(bags)}, "test", shortMac), err::kBadPassword},
      {"MAC over MD5", Pfx({DataInfo(bags)}, "test", md5Mac), err::kNotImplemented},
      {"PBE parameters not a SEQUENCE",
       Pfx({EncryptedInfo(pbe(Octets(Hex("0102"))), someCipherText)}, "test"), err::kSigInvalidObject},
      {"PBE parameters absent", Pfx({EncryptedInfo(Seq(kOidPbe3Des), someCipherText)}, "test"),
       err::kSigInvalidObject},
      {"PBE count beyond the cap",
       Pfx({EncryptedInfo(pbe(Seq(Cat({Octets(Hex("01020304")), Hex("020480000000")}))), someCipherText)},
           "test"),
       err::kSigOtherError},
      {"PBE parameters without a count",
       Pfx({EncryptedInfo(pbe(Seq(Octets(Hex("0102")))), someCipherText)}, "test"), err::kBadAsn1Header},
      {"PBE with bad padding", Pfx({EncryptedInfo(pbe(goodParams), someCipherText)}, "test"),
       err::kOtherError},
      {"unknown scheme", Pfx({EncryptedInfo(Seq(Cat({kOidSha1, goodParams})), someCipherText)}, "test"),
       err::kOtherError},
      {"PKCS#5 v1 scheme",
       Pfx({EncryptedInfo(Seq(Cat({Hex("06092A864886F70D01050A"), goodParams})), someCipherText)}, "test"),
       err::kNotImplemented},
      {"data without content", Pfx({Seq(kOidData)}, "test"), err::kSigInvalidObject},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CountingLib lib;
    TPDFDigitalID* id = nullptr;
    // Every file is loaded with the password its MAC was computed under, so any refusal other than
    // the MAC cases comes from what follows the MAC check.
    EXPECT_EQ(CodeOf([&] { id = Load(lib, c.pfx, "test"); }), c.code);
    DigitalIDFree(lib, id);
    EXPECT_EQ(lib.Done(), 0);
  }
}

// The MAC and the decryption straight from the decoded structures of an
// openssl file: the MAC is the one the file stores, and the encrypted
// SafeContents decrypts to the bag of openssl's certificate.
TEST(Pkcs12Parse, MacAndDecryptionFromTheDecodedStructures) {
  ORVO_REQUIRE_FIXTURES(GetFiles().error);
  CountingLib lib;
  const Bytes file = GetFiles().Read("des3.p12");
  const uint8_t* p = file.data();
  TPKCS12PFX* pfx = PKCS12PFXDecode(lib, nullptr, &p, static_cast<int64_t>(file.size()));
  uint8_t mac[20];
  int32_t macLength = 0;
  // This overload recomputes the MAC from the decoded PFX; its 20 bytes must equal the digest
  // stored in the file's MacData.
  PKCS12ComputeMac(lib, pfx, "test", mac, &macLength);
  const TASN1String* stored = pfx->macData->mac->digest;
  ASSERT_EQ(macLength, 20);
  EXPECT_EQ(Bytes(mac, mac + 20), Bytes(stored->data, stored->data + stored->length));
  // Changing a single letter's case in the password must give a different MAC.
  PKCS12ComputeMac(lib, pfx, "tesT", mac, &macLength);
  EXPECT_NE(Bytes(mac, mac + 20), Bytes(stored->data, stored->data + stored->length));

  // The authSafe ContentInfo's content is an OCTET STRING whose bytes decode as the list of
  // ContentInfos.
  const auto* data = static_cast<TASN1String*>(pfx->authSafe->content);
  p = data->data;
  TASN1Stack* infos = PKCS12AuthSafeDecode(lib, nullptr, &p, data->length);
  int decrypted = 0;
  for (int32_t i = 0; i < infos->count; ++i) {
    auto* ci = static_cast<TPKCS7ContentInfo*>(infos->items[i]);
    // Only encryptedData entries are decrypted here; the asserts require exactly one, holding a
    // single bag with the leaf certificate.
    if (ASN1ObjectToId(ci->contentType) != orvo::signature::kOidEncryptedData) continue;
    const TPKCS7EncContent* ec = static_cast<TPKCS7EncryptedData*>(ci->content)->encryptedContentInfo;
    uint8_t* plain = nullptr;
    size_t plainLength = 0;
    // On success PBECrypt allocates `plain`, and the caller must wipe and free it.
    PBECrypt(lib, ec->contentEncryptionAlgorithm, "test", -1, ec->encryptedContent->data,
             static_cast<size_t>(ec->encryptedContent->length), &plain, &plainLength);
    const uint8_t* q = plain;
    TASN1Stack* bags = PKCS12SafeContentsDecode(lib, nullptr, &q, static_cast<int64_t>(plainLength));
    ASSERT_EQ(ASN1StackCount(bags), 1);
    auto* bag = static_cast<TPKCS12SafeBag*>(bags->items[0]);
    const auto* der = static_cast<TASN1String*>(static_cast<TPKCS12BagValue*>(bag->bagValue)->value);
    EXPECT_EQ(Bytes(der->data, der->data + der->length), GetFiles().Read("leaf.der"));
    PKCS12SafeContentsFree(lib, bags);
    // The buffer is wiped before it is freed, the same rule the secret-scanning test enforces on
    // the loader.
    Wipe(plain, plainLength);
    MemFree(lib, plain);
    ++decrypted;
    // The identifier form refuses what the walk refuses.
    TX509AlgorithmId bad{ec->contentEncryptionAlgorithm->algorithm, nullptr};
    EXPECT_EQ(CodeOf([&] { PBECrypt(lib, &bad, "test", -1, nullptr, 0, &plain, &plainLength); }),
              err::kSigInvalidObject);
    EXPECT_EQ(plain, nullptr);
  }
  EXPECT_EQ(decrypted, 1);
  PKCS12AuthSafeFree(lib, infos);
  PKCS12PFXFree(lib, pfx);

  const Bytes nomac = GetFiles().Read("nomac.p12");
  p = nomac.data();
  pfx = PKCS12PFXDecode(lib, nullptr, &p, static_cast<int64_t>(nomac.size()));
  // A file without MacData cannot be checked, and the MAC call reports the same kBadPassword that
  // the loader gives for it.
  EXPECT_EQ(CodeOf([&] { PKCS12ComputeMac(lib, pfx, "test", mac, &macLength); }), err::kBadPassword);
  PKCS12PFXFree(lib, pfx);
  EXPECT_EQ(lib.Done(), 0);
}

// Damage anywhere in the contents (under a valid MAC) and anywhere in the
// file ends in an error, never in a crash or a leak.
TEST(Pkcs12Load, DamagedFilesFailCleanly) {
  ORVO_REQUIRE_FIXTURES(GetFiles().error);
  const Bytes leafKey = GetFiles().Read("leaf.p8"), leafCert = GetFiles().Read("leaf.der");
  const Bytes bags = SafeContents({CertBag(leafCert, 1), KeyBag(leafKey, 1)});
  // One byte in every seven of the SafeContents is damaged, and the MAC is computed over the
  // damaged bytes, so each change passes the MAC check and reaches bag parsing.
  for (size_t at = 0; at < bags.size(); at += 7) {
    Bytes damaged = bags;
    // XOR with 0xA5 always changes the byte.
    damaged[at] ^= 0xA5;
    const Bytes pfx = Pfx({DataInfo(damaged)}, "test");
    CountingLib lib;
    TPDFDigitalID* id = nullptr;
    const TPDFErrorCode code = CodeOf([&] { id = Load(lib, pfx, "test"); });
    // A damaged load may still succeed, or fail with a code whose upper 16 bits are 5, or with
    // kOtherError; any other code fails the test.
    EXPECT_TRUE(code == 0 || (code >> 16) == 5 || code == err::kOtherError) << "at " << at << ": " << code;
    DigitalIDFree(lib, id);
    // ASSERT stops the loop at the first leak instead of repeating it for every later position.
    ASSERT_EQ(lib.Done(), 0) << "at " << at;
  }
  const Bytes file = GetFiles().Read("legacy.p12");
  // The file is truncated every 61 bytes, starting from an empty buffer; every prefix must fail
  // with a code whose upper 16 bits are 5 and must leave nothing allocated.
  for (size_t keep = 0; keep < file.size(); keep += 61) {
    const Bytes cut(file.begin(), file.begin() + static_cast<long>(keep));
    CountingLib lib;
    const TPDFErrorCode code = CodeOf([&] { Load(lib, cut, "test"); });
    EXPECT_EQ(code >> 16, 5u) << "kept " << keep;
    ASSERT_EQ(lib.Done(), 0) << "kept " << keep;
  }
}

TEST(Pkcs12Load, SurvivesAllocationFailure) {
  ORVO_REQUIRE_FIXTURES(GetFiles().error);
  const Bytes pfx = GetFiles().Read("fast.p12");  // certificates and key encrypted, one hash each
  const int64_t made =
      test::SweepAllocationFailures([&](TPDFLib* lib) { DigitalIDFree(lib, Load(lib, pfx, "test")); });
  EXPECT_GT(made, 50);
}

// ---- Secrets ----

// An allocator that looks into every block handed back for pieces of the
// private key.
struct SecretScan {
  // The patterns are kept in static storage because the allocator callbacks receive no context
  // pointer.
  static std::vector<Bytes>& Patterns() {
    static std::vector<Bytes> p;
    return p;
  }
  // Counts pattern matches over all blocks that are freed; a block holding two patterns adds two.
  static int& Hits() {
    static int h = 0;
    return h;
  }
  // The block's size is stored in the first four bytes of this header ahead of the user data; the
  // rest of the header is unused.
  static constexpr size_t kHeader = 16;
  // memmem searches the block's full requested size for each pattern at any offset; a block
  // shorter than a pattern is skipped.
  static void Scan(uint8_t* base) {
    uint32_t size;
    std::memcpy(&size, base, sizeof size);
    const uint8_t* data = base + kHeader;
    for (const Bytes& p : Patterns()) {
      if (size >= p.size() && memmem(data, size, p.data(), p.size()) != nullptr) ++Hits();
    }
  }
  // The requested size is recorded ahead of the returned pointer so that Scan and Realloc can find
  // it later.
  static void* Alloc(uint32_t size) {
    auto* base = static_cast<uint8_t*>(std::malloc(size + kHeader));
    if (base == nullptr) return nullptr;
    std::memcpy(base, &size, sizeof size);
    return base + kHeader;
  }
  // Every block is scanned just before it is released, so key bytes still present at free time are
  // counted; Hits stays 0 only if the library wiped them first.
  static void Free(void* block) {
    if (block == nullptr) return;
    auto* base = static_cast<uint8_t*>(block) - kHeader;
    Scan(base);
    std::free(base);
  }
  // Resizing always moves the block and frees the old one through Free, so the old copy is scanned
  // too. If the new allocation fails, the old block is returned untouched; a null block behaves
  // like Alloc.
  static void* Realloc(void* block, uint32_t size) {
    void* fresh = Alloc(size);
    if (fresh == nullptr || block == nullptr) return fresh;
    uint32_t old;
    std::memcpy(&old, static_cast<uint8_t*>(block) - kHeader, sizeof old);
    std::memcpy(fresh, block, std::min(old, size));
    Free(block);
    return fresh;
  }
};

TEST(Pkcs12Load, KeyMaterialIsWipedBeforeItIsFreed) {
  ORVO_REQUIRE_FIXTURES(GetFiles().error);
  // Pieces of the private exponent and of both primes, as RSAPrivateKey holds them.
  int32_t exponentLength = 0;
  {
    CountingLib lib;
    const Bytes der = GetFiles().Read("leaf.rsa");
    const uint8_t* p = der.data();
    // The traditional RSA encoding supplies the secret integers exactly as they appear in
    // RSAPrivateKey.
    TRSAKey* key = RSAKeyDecode(lib, nullptr, &p, static_cast<int64_t>(der.size()));
    for (const TASN1String* s : {key->privateExponent, key->prime1, key->prime2, key->coefficient}) {
      // Requiring at least 48 bytes places the 16-byte window at offsets 16 to 32 inside the
      // integer, away from a leading zero byte, so the window matches any copy of that integer.
      ASSERT_GE(s->length, 48);
      SecretScan::Patterns().emplace_back(s->data + 16, s->data + 32);
    }
    // The length is used below to confirm that each PFX yields this same key.
    exponentLength = key->privateExponent->length;
    RSAKeyFree(lib, key);
  }
  for (const char* name : {"legacy.p12", "plain.p12"}) {
    SCOPED_TRACE(name);
    const Bytes pfx = GetFiles().Read(name);
    SecretScan::Hits() = 0;
    // The library is given SecretScan's allocation, reallocation and free callbacks, so every
    // block it uses passes through Scan when released.
    TPDFLib* lib = InitPDFLibraryWithParams(nullptr, nullptr, SecretScan::Alloc, SecretScan::Realloc,
                                            SecretScan::Free, nullptr, nullptr);
    ASSERT_NE(lib, nullptr);
    TPDFDigitalID* id = Load(lib, pfx, "test");
    ASSERT_NE(id, nullptr);
    // The same key as the DER file (its exponent may be a byte short of the modulus).
    ASSERT_EQ(id->privateKey->privateExponent->length, exponentLength);
    DigitalIDFree(lib, id);
    // A refused load frees what it decrypted as well.
    const Bytes mismatched = Pfx({DataInfo(SafeContents({KeyBag(GetFiles().Read("leaf.p8"), 1),
                                                         CertBag(GetFiles().Read("other.der"), 1)}))},
                                 "test");
    EXPECT_EQ(CodeOf([&] { Load(lib, mismatched, "test"); }), err::kSigInvalidObject);
    // Closing the library releases whatever is left through SecretScan::Free, so the hit count
    // afterwards covers every block that the successful and the refused load ever held.
    DonePDFLibrary(&lib);
    EXPECT_EQ(SecretScan::Hits(), 0);
  }
  // The patterns live in static storage, so they are cleared here to keep them out of any later
  // use.
  SecretScan::Patterns().clear();
}

// ---- Sources and the exported calls ----

struct Source {
  // The bytes a test serves, and the read cursor that Seek moves.
  Bytes data;
  uint32_t position = 0;
};
// Hands out at most 7 bytes per call, and never more than remain, so the loader must loop over
// many short reads.
uint32_t SourceRead(TPDFLib*, void* h, void* out, uint32_t length) {
  auto* s = static_cast<Source*>(h);
  const uint32_t n = std::min<uint32_t>({length, 7, static_cast<uint32_t>(s->data.size()) - s->position});
  std::memcpy(out, s->data.data() + s->position, n);
  s->position += n;
  return n;
}
uint32_t SourceSize(TPDFLib*, void* h) { return static_cast<uint32_t>(static_cast<Source*>(h)->data.size()); }
// Sets the cursor and returns the new position.
uint32_t SourceSeek(TPDFLib*, void* h, uint32_t position) {
  return static_cast<Source*>(h)->position = position;
}

TEST(DigitalID, LoadsFromFilesAndStreams) {
  ORVO_REQUIRE_FIXTURES(GetFiles().error);
  const Bytes leaf = GetFiles().Read("leaf.der");
  CountingLib lib;
  TPDFDigitalID* id = DigitalIDLoadFromFile(lib, GetFiles().Path("des3.p12").c_str(), "test");
  EXPECT_EQ(CertDer(id->certificate), leaf);
  DigitalIDFree(lib, id);
  // A missing file and a null path both end in kCannotOpenFile.
  EXPECT_EQ(CodeOf([&] { DigitalIDLoadFromFile(lib, GetFiles().Path("absent.p12").c_str(), "test"); }),
            err::kCannotOpenFile);
  EXPECT_EQ(CodeOf([&] { DigitalIDLoadFromFile(lib, nullptr, "test"); }), err::kCannotOpenFile);

  // A custom stream that hands out a few bytes per call, read from its start
  // wherever it was left.
  Source source{GetFiles().Read("legacy.p12"), 100};
  // Only the read, seek and size callbacks are given. The source starts at position 100, so a load
  // that returns the leaf must have read the file from its beginning, not from where the cursor
  // was left.
  TULStream* stream = core::StreamCustomNew(lib, SourceRead, nullptr, nullptr, SourceSeek, SourceSize,
                                            nullptr, nullptr, &source);
  id = DigitalIDLoadFromStream(lib, stream, "test");
  EXPECT_EQ(CertDer(id->certificate), leaf);
  DigitalIDFree(lib, id);
  // The test closes the stream itself, after the ID is freed.
  core::StreamClose(stream);
  EXPECT_EQ(lib.Done(), 0);
}

// Records how often the error callback ran and the last code it was given.
struct Reported {
  int calls = 0;
  TPDFErrorCode code = 0;
};
// Counts each report and keeps its code; returns nullptr.
void* Report(TPDFLib*, TPDFErrorCode code, void* user) {
  auto* r = static_cast<Reported*>(user);
  ++r->calls;
  r->code = code;
  return nullptr;
}

TEST(DigitalID, ExportedCallsReportErrorsAndReturnNull) {
  ORVO_REQUIRE_FIXTURES(GetFiles().error);
  Reported reported;
  // The counting library is built with the reporting callback and its user data, so errors raised
  // inside the exported calls reach Report.
  CountingLib lib(Report, &reported);
  const Bytes pfx = GetFiles().Read("legacy.p12");
  TPDFDigitalID* id = PDFDigitalIDLoadFromBuffer(lib, pfx.data(), static_cast<uint32_t>(pfx.size()), "test");
  ASSERT_NE(id, nullptr);
  PDFDigitalIDFree(lib, id);
  // Freeing null through the exported call must succeed and report nothing.
  PDFDigitalIDFree(lib, nullptr);
  // A successful load and two frees produce no reports.
  EXPECT_EQ(reported.calls, 0);

  EXPECT_EQ(PDFDigitalIDLoadFromBuffer(lib, pfx.data(), static_cast<uint32_t>(pfx.size()), "wrong"), nullptr);
  EXPECT_EQ(reported.code, err::kBadPassword);
  // A failed load returns null, passes its code to the callback, and leaves the same code as the
  // library's last error.
  EXPECT_EQ(PPGetLastError(lib), err::kBadPassword);
  EXPECT_EQ(PDFDigitalIDLoadFromFile(lib, GetFiles().Path("default.p12").c_str(), "test"), nullptr);
  EXPECT_EQ(reported.code, err::kNotImplemented);
  // The read-only memory stream reads directly from pfx's bytes, which must stay alive until the
  // stream is closed.
  TULStream* stream = ULStreamMemReadOnlyNew(lib, pfx.data(), static_cast<uint32_t>(pfx.size()));
  id = PDFDigitalIDLoadFromStream(lib, stream, "test");
  EXPECT_NE(id, nullptr);
  PDFDigitalIDFree(lib, id);
  ULStreamClose(stream);
  // Only the wrong password and the unsupported default.p12 reported, one each.
  EXPECT_EQ(reported.calls, 2);
  EXPECT_EQ(lib.Done(), 0);
}

// ---- The RSA key record ----

TEST(RSAKey, ReadFromPkcs8AndWrittenAsOpensslWritesPkcs1) {
  ORVO_REQUIRE_FIXTURES(GetFiles().error);
  CountingLib lib;
  const Bytes p8 = GetFiles().Read("leaf.p8");
  const uint8_t* p = p8.data();
  TPKCS8KeyInfo* info = PKCS8KeyInfoDecode(lib, nullptr, &p, static_cast<int64_t>(p8.size()));
  // The key taken out of PKCS#8 must re-encode byte for byte as openssl's traditional RSA DER of
  // the same key.
  TRSAKey* key = RSAKeyFromPKCS8(lib, info);
  EXPECT_EQ(EncodeToBytes(RSAKeyEncode, key), GetFiles().Read("leaf.rsa"));
  // The copy is made through an encode and decode round trip and must encode identically.
  TRSAKey* copy = Dup(lib, RSAKeyEncode, RSAKeyDecode, key);
  EXPECT_EQ(EncodeToBytes(RSAKeyEncode, copy), GetFiles().Read("leaf.rsa"));
  RSAKeyFree(lib, copy);
  RSAKeyFree(lib, key);
  PKCS8KeyInfoFree(lib, info);

  const Bytes ec = GetFiles().Read("ec.p8");
  p = ec.data();
  info = PKCS8KeyInfoDecode(lib, nullptr, &p, static_cast<int64_t>(ec.size()));
  // A non-RSA key is refused as kNotImplemented, and a null key info as kSigInvalidObject.
  EXPECT_EQ(CodeOf([&] { RSAKeyFromPKCS8(lib, info); }), err::kNotImplemented);
  PKCS8KeyInfoFree(lib, info);
  EXPECT_EQ(CodeOf([&] { RSAKeyFromPKCS8(lib, nullptr); }), err::kSigInvalidObject);

  // An empty version reads as 0; eight INTEGERs are not a key.
  Bytes ints;
  for (int i = 0; i < 8; ++i) ints = Cat({ints, Hex("020105")});
  // A zero-length INTEGER followed by the eight integers: the decoder accepts it, and re-encoding
  // writes a one-byte INTEGER in its place.
  const Bytes emptyVersion = Seq(Cat({Hex("0200"), ints}));
  p = emptyVersion.data();
  key = RSAKeyDecode(lib, nullptr, &p, static_cast<int64_t>(emptyVersion.size()));
  EXPECT_EQ(EncodeToBytes(RSAKeyEncode, key), Seq(Cat({Hex("020100"), ints})));
  RSAKeyFree(lib, key);
  const Bytes short8 = Seq(ints);
  p = short8.data();
  // Only eight INTEGERs must fail to decode, with any nonzero code.
  EXPECT_NE(CodeOf([&] { RSAKeyDecode(lib, nullptr, &p, static_cast<int64_t>(short8.size())); }), 0u);
  EXPECT_EQ(lib.Done(), 0);
}

// The raw-signature holder owns its string and its placeholder bytes.
TEST(RawSignature, HolderFreesWhatItHolds) {
  CountingLib lib;
  TPDFRawSignature* raw = PDFRawSignatureNew(lib);
  ASSERT_NE(raw->signature, nullptr);
  // A fresh holder starts with an OCTET STRING signature and no DER bytes.
  EXPECT_EQ(raw->signature->tag, kTagOctetString);
  EXPECT_EQ(raw->der, nullptr);
  ASN1StringSet(lib, raw->signature, "\xFF\xFF", 2);
  // Both the signature string and the five-byte DER block are released by PDFRawSignatureFree;
  // Done returning 0 proves it, and freeing null is accepted.
  raw->der = static_cast<uint8_t*>(MemAlloc(lib, 5));
  raw->derLength = 5;
  PDFRawSignatureFree(lib, raw);
  PDFRawSignatureFree(lib, nullptr);
  EXPECT_EQ(lib.Done(), 0);
}

}  // namespace
}  // namespace orvo::signature

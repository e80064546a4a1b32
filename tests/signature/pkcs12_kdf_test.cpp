/*
 * Checks the PKCS#12 password-based key derivation, the iteration-count reader, the password-based
 * ciphers and the PFX MAC. Derive passes the password with length -1 and returns hex, and Code
 * turns a thrown EngineError into its code, so each case is one line. PBETest makes an RSA key and
 * its unencrypted PKCS#8 form with openssl for each test, and Shroud re-encrypts that key under a
 * PBE scheme so the library's decryption can be compared with the plain form. Many tests end by
 * checking the counting library for allocations left unfreed.
 */
#include "signature/pkcs12_kdf.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>

#include "core/error.h"
#include "support/counting_alloc.h"
#include "support/crypto_tools.h"

namespace orvo::signature {
namespace {

using test::Bytes;
using test::Der;
using test::FromHex;
using test::ToHex;

// Returns 0 when f throws nothing; an exception other than EngineError passes through.
uint32_t Code(const std::function<void()>& f) {
  try {
    f();
  } catch (const EngineError& e) {
    return e.code;
  }
  return 0;
}

// A length of -1 takes the password up to its terminating NUL; id selects the purpose, 1 to 3 in
// the vectors below.
std::string Derive(TPDFLib* lib, const char* password, const std::string& saltHex, int32_t id,
                   uint32_t iterations, size_t length) {
  const Bytes salt = FromHex(saltHex);
  Bytes out(length);
  PKCS12PasswordKeyDerive(lib, password, -1, salt.data(), salt.size(), id, iterations, out.data(),
                          out.size());
  return ToHex(out);
}

// Published PKCS#12 key derivation vectors (key, IV and MAC key purposes;
// 1 and 1000 iterations; outputs longer than one hash, which exercise the
// 512-bit additions).
TEST(PKCS12KeyDerive, PublishedVectors) {
  test::CountingLib lib;
  struct Case {
    const char* password;
    const char* salt;
    int32_t id;
    uint32_t iterations;
    const char* expected;
  };
  const Case cases[] = {
      {"smeg", "0A58CF64530D823F", 1, 1, "8AAAE6297B6CB04642AB5B077851284EB7128F1A2A7FBCA3"},
      {"smeg", "0A58CF64530D823F", 2, 1, "79993DFE048D3B76"},
      {"smeg", "642B99AB44FB4B1F", 1, 1, "F3A95FEC48D7711E985CFE67908C5AB79FA3D7C5CAA5D966"},
      {"smeg", "642B99AB44FB4B1F", 2, 1, "C0A38D64A79BEA1D"},
      {"smeg", "3D83C0E4546AC140", 3, 1, "8D967D88F6CAA9D714800AB3D48051D63F73A312"},
      {"queeg", "05DEC959ACFF72F7", 1, 1000, "ED2034E36328830FF09DF1E1A07DD357185DAC0D4F9EB3D4"},
      {"queeg", "05DEC959ACFF72F7", 2, 1000, "11DEDAD7758D4860"},
      {"queeg", "1682C0FC5B3F7EC5", 1, 1000, "483DD6E919D7DE2E8E648BA8F862F3FBFBDC2BCB2C02957F"},
      {"queeg", "1682C0FC5B3F7EC5", 2, 1000, "9D461D1B00355C50"},
      {"queeg", "263216FCC2FAB31C", 3, 1000, "5EC4C7A80DF652294C3925B6489A7AB857C83476"},
  };
  for (const Case& c : cases) {
    // The output length comes from the expected hex, so 24-, 8- and 20-byte outputs are all
    // produced.
    const std::string got = Derive(lib, c.password, c.salt, c.id, c.iterations, FromHex(c.expected).size());
    // Expected is passed through FromHex and ToHex so its case and spacing match ToHex's output.
    EXPECT_EQ(got, ToHex(FromHex(c.expected))) << c.password << " " << c.salt << " id " << c.id;
  }
  EXPECT_EQ(lib.Done(), 0);
}

// The password goes in as 00 b per byte plus 00 00; "" is the two bytes
// 00 00; a null password is an empty P, distinct from "".
TEST(PKCS12KeyDerive, PasswordForms) {
  test::CountingLib lib;
  const Bytes salt = FromHex("0A58CF64530D823F");
  // PKCS12KeyDerive takes password bytes exactly as given, so it shows the byte form the
  // password-taking call builds.
  auto raw = [&](const Bytes& p) {
    Bytes out(20);
    PKCS12KeyDerive(lib, p.data(), p.size(), salt.data(), salt.size(), 3, 2, out.data(), out.size());
    return ToHex(out);
  };
  EXPECT_EQ(Derive(lib, "smeg", "0A58CF64530D823F", 3, 2, 20), raw(FromHex("0073006d006500670000")));
  EXPECT_EQ(Derive(lib, "", "0A58CF64530D823F", 3, 2, 20), raw(FromHex("0000")));
  EXPECT_EQ(Derive(lib, nullptr, "0A58CF64530D823F", 3, 2, 20), raw(Bytes{}));
  EXPECT_NE(Derive(lib, nullptr, "0A58CF64530D823F", 3, 2, 20),
            Derive(lib, "", "0A58CF64530D823F", 3, 2, 20));
  // An explicit length takes that many bytes, NUL bytes included.
  Bytes out(20);
  // Length 4 takes only "smeg" of "smegXX", giving the same key as the NUL-terminated "smeg".
  PKCS12PasswordKeyDerive(lib, "smegXX", 4, salt.data(), salt.size(), 3, 2, out.data(), out.size());
  EXPECT_EQ(ToHex(out), Derive(lib, "smeg", "0A58CF64530D823F", 3, 2, 20));
  EXPECT_EQ(lib.Done(), 0);
}

TEST(PKCS12KeyDerive, IterationCounts) {
  test::CountingLib lib;
  const Bytes one{0x01}, zero{0x00}, big{0x08, 0x00}, nine(9, 0x7F), eight{0, 0, 0, 0, 0, 0, 0x07, 0xD0};
  // A missing count, an encoded 0 and a count longer than 8 bytes all read as 1.
  EXPECT_EQ(PKCS12IterationCount(lib, nullptr, 0), 1u);
  EXPECT_EQ(PKCS12IterationCount(lib, one.data(), 1), 1u);
  EXPECT_EQ(PKCS12IterationCount(lib, zero.data(), 1), 1u);
  EXPECT_EQ(PKCS12IterationCount(lib, nine.data(), nine.size()), 1u);
  // The count is big-endian: 08 00 reads as 2048, and eight bytes with leading zeros read as 2000.
  EXPECT_EQ(PKCS12IterationCount(lib, big.data(), big.size()), 2048u);
  EXPECT_EQ(PKCS12IterationCount(lib, eight.data(), eight.size()), 2000u);
  // A count a crafted file could use to stall the process is refused.
  const Bytes huge{0x7F, 0xFF, 0xFF, 0xFF};
  EXPECT_EQ(Code([&] { PKCS12IterationCount(lib, huge.data(), huge.size()); }), err::kSigOtherError);
  const Bytes cap{0x00, 0x98, 0x96, 0x80};  // exactly 10,000,000
  // The limit itself is accepted, so only counts above kPKCS12MaxIterations are refused.
  EXPECT_EQ(PKCS12IterationCount(lib, cap.data(), cap.size()), kPKCS12MaxIterations);
}

// Fields of an EncryptedPrivateKeyInfo written by openssl.
struct Encrypted {
  int32_t algorithm = 0;
  Bytes salt, data;
  uint32_t iterations = 0;
};

// Picks fields by position: the algorithm OID, its parameters SEQUENCE of salt OCTET STRING and
// iterations INTEGER, and the encrypted data OCTET STRING.
Encrypted ParseEncryptedPrivateKeyInfo(TPDFLib* lib, const Bytes& der) {
  Encrypted e;
  const auto top = test::DerChildren(test::DerRoot(der));
  EXPECT_EQ(top.size(), 2u);
  // Returns early so a malformed file fails the expectation instead of indexing past top.
  if (top.size() != 2) return e;
  const auto alg = test::DerChildren(top[0]);
  const Bytes oid = alg[0].Content();
  // The OID must be this fixed prefix plus one final byte.
  const Bytes prefix = FromHex("2A864886F70D010C01");
  EXPECT_EQ(ToHex(Bytes(oid.begin(), oid.end() - 1)), ToHex(prefix));
  // The algorithm id is 100 plus that final byte, the numbering the kOidPbe constants are compared
  // against in DecryptsOpensslShroudedKeys.
  e.algorithm = 100 + oid.back();
  const auto params = test::DerChildren(alg[1]);
  e.salt = params[0].Content();
  e.iterations = PKCS12IterationCount(lib, params[1].data, params[1].length);
  e.data = top[1].Content();
  return e;
}

class PBETest : public ::testing::Test {
 protected:
  // Each test gets a fresh 1024-bit RSA key and its unencrypted PKCS#8 DER in plain_, the bytes
  // every decryption must reproduce.
  void SetUp() override {
    ASSERT_TRUE(test::RequireTool("openssl"));
    key_ = dir_.File("key.pem");
    test::RunTool("openssl genrsa -out " + key_ + " 1024");
    test::RunTool("openssl pkcs8 -topk8 -nocrypt -in " + key_ + " -outform DER -out " +
                  dir_.File("plain.der"));
    plain_ = test::ReadFileBytes(dir_.File("plain.der"));
    ASSERT_FALSE(plain_.empty());
  }
  Encrypted Shroud(const std::string& scheme, const std::string& password) {
    // -v1 picks a PKCS#12 PBE scheme instead of PBES2, the legacy provider supplies the DES and
    // RC2 ones, and the count is fixed at 2048.
    test::RunTool("openssl pkcs8 -topk8 -provider legacy -provider default -v1 " + scheme +
                  " -iter 2048 -in " + key_ + " -passout pass:" + password + " -outform DER -out " +
                  dir_.File("enc.der"));
    return ParseEncryptedPrivateKeyInfo(lib_, test::ReadFileBytes(dir_.File("enc.der")));
  }
  test::CountingLib lib_;
  test::TempDir dir_;
  std::string key_;
  Bytes plain_;
};

// Key bags shrouded by openssl with triple DES and with 40-bit RC2 decrypt
// to the plain PrivateKeyInfo, padding removed.
TEST_F(PBETest, DecryptsOpensslShroudedKeys) {
  struct Case {
    const char* scheme;
    int32_t algorithm;
  };
  for (const Case& c : {Case{"PBE-SHA1-3DES", kOidPbeWithSHAAnd3KeyTripleDESCBC},
                        Case{"PBE-SHA1-RC2-40", kOidPbeWithSHAAnd40BitRC2CBC}}) {
    const Encrypted e = Shroud(c.scheme, "p4ssw0rd");
    ASSERT_EQ(e.algorithm, c.algorithm) << c.scheme;
    EXPECT_EQ(e.iterations, 2048u);
    {
      // The inner block ends the life of out before lib_.Done() is checked.
      const ctx::SecureBytes out = PBECrypt(lib_, e.algorithm, "p4ssw0rd", -1, e.salt.data(), e.salt.size(),
                                            e.iterations, e.data.data(), e.data.size());
      EXPECT_EQ(ToHex(out.data(), out.size()), ToHex(plain_)) << c.scheme;
    }
  }
  EXPECT_EQ(lib_.Done(), 0);
}

// Plaintexts of every length around the block size go through an
// encrypting cipher and come back whole, whether or not the input is a whole
// number of blocks.
TEST_F(PBETest, RoundTripEveryLength) {
  const Bytes salt = FromHex("0102030405060708");
  for (int32_t alg : {kOidPbeWithSHAAnd3KeyTripleDESCBC, kOidPbeWithSHAAnd40BitRC2CBC}) {
    for (size_t n = 0; n <= 17; ++n) {
      Bytes plain(n);
      for (size_t i = 0; i < n; ++i) plain[i] = static_cast<uint8_t>(i + 1);
      TPBECipher enc;
      // The last argument 1 selects encryption; a count of 3 keeps derivation cheap.
      PBECipherSelect(lib_, alg, "pw", -1, salt.data(), salt.size(), 3, &enc, 1);
      Bytes ct(n + 16);
      size_t a = 0, b = 0;
      // The plaintext goes in as two unaligned halves; a is how many ciphertext bytes the first
      // Update wrote, and the second writes after them.
      PBECipherUpdate(&enc, plain.data(), n / 2, ct.data(), &a);
      size_t a2 = 0;
      PBECipherUpdate(&enc, plain.data() + n / 2, n - n / 2, ct.data() + a, &a2);
      // Final flushes any buffered bytes with padding; the total must be whole blocks for PBECrypt
      // to decrypt it.
      PBECipherFinal(&enc, ct.data() + a + a2, &b);
      PBECipherWipe(&enc);
      ct.resize(a + a2 + b);
      ASSERT_EQ(ct.size() % 8, 0u);
      const ctx::SecureBytes out =
          PBECrypt(lib_, alg, "pw", -1, salt.data(), salt.size(), 3, ct.data(), ct.size());
      EXPECT_EQ(ToHex(out.data(), out.size()), ToHex(plain)) << alg << " " << n;
    }
  }
}

// Bad padding (a pad byte of 0, one above the block size, unequal pad
// bytes), a partial last block and empty input all fail with 0x00001.
TEST_F(PBETest, BadPaddingAndShortInput) {
  const Bytes salt = FromHex("0102030405060708");
  // Uses Update only and no Final, so no padding is added and the test sets the last block's pad
  // bytes itself.
  auto encryptRaw = [&](const Bytes& blocks) {
    TPBECipher enc;
    PBECipherSelect(lib_, kOidPbeWithSHAAnd3KeyTripleDESCBC, "pw", -1, salt.data(), salt.size(), 1, &enc, 1);
    Bytes ct(blocks.size() + 8);
    size_t n = 0;
    PBECipherUpdate(&enc, blocks.data(), blocks.size(), ct.data(), &n);
    ct.resize(n);
    return ct;
  };
  auto decrypt = [&](const Bytes& ct) {
    return Code([&] {
      PBECrypt(lib_, kOidPbeWithSHAAnd3KeyTripleDESCBC, "pw", -1, salt.data(), salt.size(), 1, ct.data(),
               ct.size());
    });
  };
  // A last byte of 00 or 09 lies outside 1 to 8, and 03 over bytes 03 02 03 has unequal pad bytes.
  EXPECT_EQ(decrypt(encryptRaw(FromHex("4142434445464700"))), err::kOtherError);
  EXPECT_EQ(decrypt(encryptRaw(FromHex("4142434445464709"))), err::kOtherError);
  EXPECT_EQ(decrypt(encryptRaw(FromHex("4142434445030203"))), err::kOtherError);
  // The last block ends in 07 while its other bytes are 08, so the whole pad is checked, not just
  // the last byte.
  EXPECT_EQ(decrypt(encryptRaw(FromHex("0808080808080808 0808080808080807"))), err::kOtherError);
  // 7 and 15 bytes are not whole blocks, and empty input has no padding block at all.
  EXPECT_EQ(decrypt(Bytes(7, 1)), err::kOtherError);
  EXPECT_EQ(decrypt(Bytes(15, 1)), err::kOtherError);
  EXPECT_EQ(decrypt(Bytes{}), err::kOtherError);
  // A full block of padding leaves nothing, and is fine.
  const Bytes ct = encryptRaw(FromHex("0808080808080808"));
  EXPECT_EQ(PBECrypt(lib_, kOidPbeWithSHAAnd3KeyTripleDESCBC, "pw", -1, salt.data(), salt.size(), 1,
                     ct.data(), ct.size())
                .size(),
            0u);
  EXPECT_EQ(lib_.Done(), 0);
}

TEST(PBECipher, SchemeSelection) {
  test::CountingLib lib;
  TPBECipher c;
  const uint8_t salt[8] = {};
  // Each id in this list must make selection throw kNotImplemented, while those in the next list
  // throw kOtherError.
  for (int32_t alg : {41, 42, 43, 44, 45, 46, 101, 102, 104, 105}) {
    EXPECT_EQ(Code([&] { PBECipherSelect(lib, alg, "pw", -1, salt, 8, 1, &c, 0); }), err::kNotImplemented)
        << alg;
  }
  for (int32_t alg : {0, 47, 48, 11, 107}) {  // PBES2 and the rest: no cipher
    EXPECT_EQ(Code([&] { PBECipherSelect(lib, alg, "pw", -1, salt, 8, 1, &c, 0); }), err::kOtherError) << alg;
  }
  // A null cipher record is rejected with kSigInvalidObject.
  EXPECT_EQ(Code([&] { PBECipherInit(lib, nullptr, salt, salt, 0); }), err::kSigInvalidObject);
  // Selection for RC2-40 sets a 5-byte key with 40 effective bits.
  PBECipherSelect(lib, kOidPbeWithSHAAnd40BitRC2CBC, "pw", -1, salt, 8, 1, &c, 0);
  EXPECT_EQ(c.keyLength, 5);
  EXPECT_EQ(c.rc2EffectiveBits, 40);
  // A null key with a valid record fails with kOtherError.
  EXPECT_EQ(Code([&] { PBECipherInit(lib, &c, nullptr, salt, -1); }), err::kOtherError);
  PBECipherInit(lib, &c, salt, salt, -1);  // -1 keeps the direction
  EXPECT_EQ(c.direction, 0);
  // A direction of 5 is stored as 1.
  PBECipherInit(lib, &c, salt, salt, 5);
  EXPECT_EQ(c.direction, 1);
}

// PFX files written by openssl: the MAC checks with the right password and
// fails with a wrong one; a file made with the empty password verifies with
// "" and with a null password.
TEST(PKCS12Mac, MatchesOpensslPfx) {
  ASSERT_TRUE(test::RequireTool("openssl"));
  test::TempDir dir;
  test::CountingLib lib;
  test::RunTool("openssl req -x509 -newkey rsa:1024 -nodes -keyout " + dir.File("k.pem") + " -out " +
                dir.File("c.pem") + " -subj /CN=mac -days 2");
  for (const std::string password : {"secret", ""}) {
    test::RunTool("openssl pkcs12 -export -legacy -macalg sha1 -iter 2048 -inkey " + dir.File("k.pem") +
                  " -in " + dir.File("c.pem") + " -passout pass:" + password + " -out " + dir.File("f.p12"));
    const Bytes pfx = test::ReadFileBytes(dir.File("f.p12"));
    // A PFX is a SEQUENCE of version, authSafe ContentInfo and macData, hence three children.
    const auto top = test::DerChildren(test::DerRoot(pfx));
    ASSERT_EQ(top.size(), 3u);
    const auto authSafe = test::DerChildren(top[1]);              // ContentInfo
    const auto explicitContent = test::DerChildren(authSafe[1]);  // [0]
    // The MAC is checked over the data OCTET STRING found inside the authSafe's [0].
    const Der data = explicitContent[0];                          // OCTET STRING
    const auto macData = test::DerChildren(top[2]);
    // MacData holds the DigestInfo, the salt and the iterations; the DigestInfo's second child is
    // the stored MAC.
    const auto digestInfo = test::DerChildren(macData[0]);
    const Bytes mac = digestInfo[1].Content(), salt = macData[1].Content();
    const uint32_t iterations = PKCS12IterationCount(lib, macData[2].data, macData[2].length);
    EXPECT_EQ(iterations, 2048u);
    auto verify = [&](const char* pw) {
      return PKCS12VerifyMac(lib, pw, -1, salt.data(), salt.size(), iterations, data.data, data.length,
                             mac.data(), mac.size());
    };
    EXPECT_TRUE(verify(password.c_str())) << "'" << password << "'";
    EXPECT_FALSE(verify("wrong"));
    // Only the empty-password file also accepts a null password.
    if (password.empty()) {
      EXPECT_TRUE(verify(nullptr));
    } else {
      EXPECT_FALSE(verify(nullptr));
    }
    // A stored digest of another length never matches.
    EXPECT_FALSE(PKCS12VerifyMac(lib, password.c_str(), -1, salt.data(), salt.size(), iterations, data.data,
                                 data.length, mac.data(), mac.size() - 1));
  }
  EXPECT_EQ(lib.Done(), 0);
}

// Derivation, MAC and decryption free what they allocate and survive every
// allocation failing in turn.
TEST(PKCS12KeyDerive, AllocationFailures) {
  const Bytes salt = FromHex("0102030405060708");
  Bytes ct;
  {
    test::CountingLib lib;
    TPBECipher enc;
    // The ciphertext is made once outside the sweep with a normal counting library, so the sweep
    // covers only MAC computation and decryption.
    PBECipherSelect(lib, kOidPbeWithSHAAnd3KeyTripleDESCBC, "pw", -1, salt.data(), salt.size(), 2, &enc, 1);
    const Bytes plain(21, 0x5A);
    ct.resize(32);
    size_t a = 0, b = 0;
    PBECipherUpdate(&enc, plain.data(), plain.size(), ct.data(), &a);
    PBECipherFinal(&enc, ct.data() + a, &b);
    ct.resize(a + b);
  }
  const int64_t allocations = test::SweepAllocationFailures([&](TPDFLib* lib) {
    uint8_t mac[20];
    PKCS12ComputeMac(lib, "pw", -1, salt.data(), salt.size(), 2, ct.data(), ct.size(), mac);
    const ctx::SecureBytes out = PBECrypt(lib, kOidPbeWithSHAAnd3KeyTripleDESCBC, "pw", -1, salt.data(),
                                          salt.size(), 2, ct.data(), ct.size());
    // When the body runs to the end, decryption has stripped the padding and returned the 21
    // plaintext bytes.
    EXPECT_EQ(out.size(), 21u);
  });
  // The sweep's returned count must exceed 3, so failures were injected at several distinct
  // allocations.
  EXPECT_GT(allocations, 3);
}

}  // namespace
}  // namespace orvo::signature

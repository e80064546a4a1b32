#include "signature/rsa.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "core/error.h"
#include "signature/sha1.h"
#include "support/counting_alloc.h"
#include "support/crypto_tools.h"

namespace orvo::signature {
namespace {

using test::Bytes;
using test::FromHex;
using test::ToHex;

// A key as its nine integers, held as bytes.
struct KeyInts {
  std::vector<Bytes> v;  // RSAPrivateKey order
  TRSAKeyIntegers View() const {
    auto at = [&](size_t i) { return TRSAInteger{v[i].data(), v[i].size()}; };
    return {at(0), at(1), at(2), at(3), at(4), at(5), at(6), at(7), at(8)};
  }
};

// PKCS#1 RSAPrivateKey DER: SEQUENCE of nine INTEGERs.
KeyInts ParseRsaPrivateKey(const Bytes& der) {
  KeyInts k;
  for (const test::Der& item : test::DerChildren(test::DerRoot(der))) k.v.push_back(item.Content());
  EXPECT_EQ(k.v.size(), 9u);
  return k;
}

uint32_t Code(const std::function<void()>& f) {
  try {
    f();
  } catch (const EngineError& e) {
    return e.code;
  }
  return 0;
}

class RsaTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(test::RequireTool("openssl"));
    ASSERT_TRUE(test::RequireTool("python3"));
    message_ = Bytes(777);
    for (size_t i = 0; i < message_.size(); ++i) message_[i] = static_cast<uint8_t>(i * 31 + 1);
    test::WriteFileBytes(dir_.File("msg"), message_);
    SHA1(message_.data(), message_.size(), digest_);
  }

  std::string NewKey(int bits) {
    const std::string pem = dir_.File("key" + std::to_string(bits) + ".pem");
    test::RunTool("openssl genrsa -out " + pem + " " + std::to_string(bits));
    return pem;
  }
  KeyInts Integers(const std::string& pem) {
    test::RunTool("openssl rsa -in " + pem + " -traditional -outform DER -out " + dir_.File("k.der"));
    return ParseRsaPrivateKey(test::ReadFileBytes(dir_.File("k.der")));
  }
  Bytes OpensslSignature(const std::string& pem) {
    test::RunTool("openssl dgst -sha1 -sign " + pem + " -out " + dir_.File("sig") + " " + dir_.File("msg"));
    return test::ReadFileBytes(dir_.File("sig"));
  }
  Bytes Sign(const KeyInts& key) {
    Bytes out(kRSAMaxModulusBytes + 1);
    int32_t len = 0;
    RSASignSHA1(lib_, digest_, sizeof digest_, out.data(), &len, key.View());
    out.resize(size_t(len));
    return out;
  }

  test::CountingLib lib_;
  test::TempDir dir_;
  Bytes message_;
  uint8_t digest_[20];
};

// Signatures are byte-identical to openssl's for 512-, 1024- and 2048-bit
// keys.
TEST_F(RsaTest, SignaturesMatchOpenssl) {
  for (int bits : {512, 1024, 2048}) {
    const std::string pem = NewKey(bits);
    const Bytes expected = OpensslSignature(pem);
    const Bytes ours = Sign(Integers(pem));
    EXPECT_EQ(ours.size(), size_t(bits / 8));
    EXPECT_EQ(ToHex(ours), ToHex(expected)) << bits;
  }
}

// With the primes swapped (p < q) and the CRT values recomputed for them,
// the signature is still the right one. The raw input c = 1 mod p,
// c = -1 mod q makes mQ - mP exceed p, the case a recombination that does not
// reduce mQ mod p first gets wrong.
TEST_F(RsaTest, KeyWithSmallerFirstPrime) {
  for (int bits : {1024, 2048}) {
    const std::string pem = NewKey(bits);
    KeyInts key = Integers(pem);
    const std::string script =
        "import sys\n"
        "n, d, p, q = (int(x, 16) for x in sys.argv[1:5])\n"
        "p, q = min(p, q), max(p, q)\n"
        "c = (1 + p * (((q - 1 - 1) * pow(p, -1, q)) % q)) % n\n"
        "assert c % p == 1 and c % q == q - 1\n"
        "print('%x %x %x %x %x' % (p, q, d % (p - 1), d % (q - 1), pow(q, -1, p)))\n"
        "print('%x %x' % (c, pow(c, d, n)))\n";
    std::ofstream(dir_.File("swap.py")) << script;
    std::istringstream out(test::RunTool("python3 " + dir_.File("swap.py") + " " + ToHex(key.v[1]) + " " +
                                         ToHex(key.v[3]) + " " + ToHex(key.v[4]) + " " + ToHex(key.v[5])));
    auto next = [&] {
      std::string hex;
      out >> hex;
      return FromHex(hex.size() % 2 ? "0" + hex : hex);
    };
    for (size_t i = 4; i < 9; ++i) key.v[i] = next();
    const Bytes c = next(), m = next();
    ASSERT_TRUE(key.v[4].size() < key.v[5].size() ||
                (key.v[4].size() == key.v[5].size() && key.v[4] < key.v[5]));
    EXPECT_EQ(ToHex(Sign(key)), ToHex(OpensslSignature(pem))) << bits;

    TRSAPrivateBlock block;
    RSAKeyToBlock(lib_, key.View(), &block);
    Bytes raw(size_t(bits / 8));
    int32_t len = 0;
    ASSERT_EQ(RSAPrivateBlockCRT(raw.data(), &len, c.data(), c.size(), &block), 0);
    EXPECT_EQ(ToHex(raw), ToHex(Bytes(raw.size() - m.size(), 0)) + ToHex(m)) << bits;
  }
}

// A key whose CRT values are inconsistent fails the s^e check and yields no
// signature instead of one that would reveal a factor.
TEST_F(RsaTest, FaultyKeyIsRefused) {
  KeyInts key = Integers(NewKey(1024));
  key.v[6].back() ^= 2;  // exponent1 = d mod (p - 1), corrupted
  Bytes out(kRSAMaxModulusBytes + 1, 0);
  int32_t len = 7;
  EXPECT_EQ(Code([&] { RSASignSHA1(lib_, digest_, 20, out.data(), &len, key.View()); }), err::kSigOtherError);
  EXPECT_EQ(len, 7);
  EXPECT_EQ(ToHex(out), ToHex(Bytes(out.size(), 0)));
}

TEST_F(RsaTest, LimitsAndErrors) {
  KeyInts key;
  key.v.assign(9, Bytes{0x01});
  // A 256-bit modulus cannot hold the 35-byte DigestInfo with its padding.
  key.v[1] = Bytes(32, 0xC5);
  Bytes out(kRSAMaxModulusBytes + 1);
  int32_t len = 0;
  EXPECT_EQ(Code([&] { RSASignSHA1(lib_, digest_, 20, out.data(), &len, key.View()); }), err::kSigOtherError);
  // Beyond the private block: a 2056-bit modulus, a 129-byte prime.
  key.v[1] = Bytes(257, 0xC5);
  EXPECT_EQ(Code([&] { RSASignSHA1(lib_, digest_, 20, out.data(), &len, key.View()); }), err::kSigOtherError);
  key.v[1] = Bytes(128, 0xC5);
  key.v[4] = Bytes(129, 0xC5);
  TRSAPrivateBlock block;
  EXPECT_EQ(Code([&] { RSAKeyToBlock(lib_, key.View(), &block); }), err::kSigOtherError);
  // Leading zero octets do not count; a first octet of 01 is one bit.
  key.v[4] = Bytes{0x00, 0x00, 0x0B};
  key.v[1] = Bytes(129, 0xFF);
  key.v[1][0] = 0x00;
  key.v[1][1] = 0x01;
  RSAKeyToBlock(lib_, key.View(), &block);
  EXPECT_EQ(block.modulusBits, 8u * 127 + 1);
  EXPECT_EQ(block.prime[0][kRSAMaxPrimeBytes - 1], 0x0B);
}

TEST_F(RsaTest, InputNotBelowModulusAndKeyPairing) {
  const KeyInts key = Integers(NewKey(512));
  TRSAPrivateBlock block;
  RSAKeyToBlock(lib_, key.View(), &block);
  Bytes out(64);
  int32_t len = 0;
  const Bytes& n = key.v[1][0] == 0 ? Bytes(key.v[1].begin() + 1, key.v[1].end()) : key.v[1];
  EXPECT_EQ(RSAPrivateBlockCRT(out.data(), &len, n.data(), n.size(), &block), -1);
  Bytes above = n;
  above.back() += 1;
  EXPECT_EQ(RSAPrivateBlockCRT(out.data(), &len, above.data(), above.size(), &block), -1);
  Bytes below = n;
  below[0] -= 1;
  EXPECT_EQ(RSAPrivateBlockCRT(out.data(), &len, below.data(), below.size(), &block), 0);
  EXPECT_EQ(len, 64);

  EXPECT_TRUE(RSAKeyMatchesPublicKey(key.View(), n.data(), n.size(), key.v[2].data(), key.v[2].size()));
  const KeyInts other = Integers(NewKey(512));
  EXPECT_FALSE(RSAKeyMatchesPublicKey(key.View(), other.v[1].data(), other.v[1].size(), key.v[2].data(),
                                      key.v[2].size()));
  const Bytes e3{0x03};
  EXPECT_FALSE(RSAKeyMatchesPublicKey(key.View(), n.data(), n.size(), e3.data(), e3.size()));
}

}  // namespace
}  // namespace orvo::signature

/*
 * Checks the RC2 cipher against published vectors across key lengths and effective key bits,
 * confirms that out-of-range effective bits yield the same expanded key as 1024, and compares
 * 40-bit RC2 in CBC mode with openssl in both directions. ToWords and FromWords convert between
 * the 8-byte blocks of the vectors and the two 32-bit words the block functions work on, least
 * significant byte first.
 */
#include "signature/cipher_rc2.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "support/crypto_tools.h"

namespace orvo::signature {
namespace {

using test::Bytes;
using test::FromHex;
using test::ToHex;

// Byte 0 becomes the low byte of w[0] and byte 4 the low byte of w[1]; bytes 01 02 03 04 give w[0]
// = 0x04030201.
void ToWords(const Bytes& b, uint32_t w[2]) {
  for (int i = 0; i < 2; ++i) {
    w[i] = uint32_t(b[4 * i]) | uint32_t(b[4 * i + 1]) << 8 | uint32_t(b[4 * i + 2]) << 16 |
           uint32_t(b[4 * i + 3]) << 24;
  }
}
Bytes FromWords(const uint32_t w[2]) {
  Bytes b(8);
  // Inverse of ToWords: byte i is byte i % 4 of word i / 4, counted from the low end.
  for (int i = 0; i < 8; ++i) b[i] = static_cast<uint8_t>(w[i / 4] >> (8 * (i % 4)));
  return b;
}

// RFC 2268 section 5, all eight vectors (63, 64, 128 and 129 effective bits).
TEST(RC2, Rfc2268Vectors) {
  struct Case {
    const char* key;
    int32_t bits;
    const char *plain, *cipher;
  };
  const Case cases[] = {
      {"0000000000000000", 63, "0000000000000000", "ebb773f993278eff"},
      {"ffffffffffffffff", 64, "ffffffffffffffff", "278b27e42e2f0d49"},
      {"3000000000000000", 64, "1000000000000001", "30649edf9be7d2c2"},
      {"88", 64, "0000000000000000", "61a8a244adacccf0"},
      {"88bca90e90875a", 64, "0000000000000000", "6ccf4308974c267f"},
      {"88bca90e90875a7f0f79c384627bafb2", 64, "0000000000000000", "1a807d272bbe5db1"},
      {"88bca90e90875a7f0f79c384627bafb2", 128, "0000000000000000", "2269552ab0f85ca6"},
      {"88bca90e90875a7f0f79c384627bafb216f80a6f85920584c42fceb0be255daf1e", 129, "0000000000000000",
       "5b78d3a43dfff1f1"},
  };
  for (const Case& c : cases) {
    const Bytes key = FromHex(c.key);
    TRC2Key k;
    // Key length and effective bits are set independently; the last vector pairs a 33-byte key
    // with 129 effective bits.
    RC2SetKey(&k, key.size(), key.data(), c.bits);
    uint32_t w[2];
    ToWords(FromHex(c.plain), w);
    RC2EncryptBlock(&k, w);
    EXPECT_EQ(ToHex(FromWords(w)), c.cipher) << c.key << "/" << c.bits;
    RC2DecryptBlock(&k, w);
    EXPECT_EQ(ToHex(FromWords(w)), c.plain);
  }
}

// Effective bits of 0 or less mean 1024, as do values above 1024.
TEST(RC2, EffectiveBitsOutOfRangeMean1024) {
  const Bytes key = FromHex("0102030405");
  TRC2Key a, b, c;
  RC2SetKey(&a, key.size(), key.data(), 1024);
  RC2SetKey(&b, key.size(), key.data(), 0);
  RC2SetKey(&c, key.size(), key.data(), 5000);
  // Comparing the whole expanded table shows that 0 and 5000 give exactly the table that 1024
  // gives.
  EXPECT_EQ(0, memcmp(a.k, b.k, sizeof a.k));
  EXPECT_EQ(0, memcmp(a.k, c.k, sizeof a.k));
}

// RC2-40 CBC (the PKCS#12 certificate cipher) against openssl, both ways,
// with the IV buffer carried across two calls.
TEST(RC2, Cbc40MatchesOpenssl) {
  ASSERT_TRUE(test::RequireTool("openssl"));
  test::TempDir dir;
  std::mt19937 rng(13);
  for (size_t blocks : {1, 3, 40}) {
    Bytes key(5), iv(8), plain(8 * blocks);
    for (auto* v : {&key, &iv, &plain})
      for (auto& x : *v) x = static_cast<uint8_t>(rng());
    test::WriteFileBytes(dir.File("p"), plain);
    // The legacy provider is requested alongside the default one so openssl offers RC2-40; -nopad
    // matches the whole-block plaintexts.
    test::RunTool("openssl enc -rc2-40-cbc -nopad -provider legacy -provider default -K " + ToHex(key) +
                  " -iv " + ToHex(iv) + " -in " + dir.File("p") + " -out " + dir.File("c"));
    const Bytes expected = test::ReadFileBytes(dir.File("c"));
    TRC2Key k;
    RC2SetKey(&k, key.size(), key.data(), 40);
    Bytes out(plain.size()), chain = iv;
    // The first call covers one block and leaves its ciphertext in chain, so the second call over
    // the rest must continue the same CBC chain.
    RC2CBC(plain.data(), out.data(), 8, &k, chain.data(), 1);
    RC2CBC(plain.data() + 8, out.data() + 8, plain.size() - 8, &k, chain.data(), 1);
    EXPECT_EQ(ToHex(out), ToHex(expected)) << blocks;
    // chain is reset to the IV before decrypting, because encryption left it at the last
    // ciphertext block.
    chain = iv;
    RC2CBC(out.data(), out.data(), out.size(), &k, chain.data(), 0);  // in place
    EXPECT_EQ(ToHex(out), ToHex(plain)) << blocks;
  }
}

}  // namespace
}  // namespace orvo::signature

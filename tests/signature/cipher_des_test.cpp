/*
 * Checks the DES and triple-DES code: single-block known answers and their inverses, triple DES
 * with three equal keys collapsing to single DES, triple-DES CBC against openssl output in both
 * directions, and CBC chaining through a shared IV buffer. Des3 builds the three key schedules
 * from a 24-byte key once and passes them to DES3CBC. Random fills keys and data from a seeded
 * mt19937, so every run sees the same inputs.
 */
#include "signature/cipher_des.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "support/crypto_tools.h"

namespace orvo::signature {
namespace {

using test::Bytes;
using test::FromHex;
using test::ToHex;

// Holds one schedule per 8-byte third of a 24-byte key; k is public so tests can call DES3CBC
// directly with the same schedules.
struct Des3 {
  TDESKeySchedule k[3];
  explicit Des3(const Bytes& key24) {
    for (int i = 0; i < 3; ++i) DESSetKey(key24.data() + 8 * i, &k[i]);
  }
  // iv is taken by value because DES3CBC advances the IV buffer as it chains, and the caller's IV
  // must stay unchanged for reuse.
  Bytes Cbc(const Bytes& in, Bytes iv, bool encrypt) const {
    Bytes out(in.size());
    DES3CBC(in.data(), out.data(), in.size(), &k[0], &k[1], &k[2], iv.data(), encrypt ? 1 : 0);
    return out;
  }
};

Bytes Random(std::mt19937& rng, size_t n) {
  Bytes b(n);
  // Only the low byte of each 32-bit draw is kept.
  for (auto& x : b) x = static_cast<uint8_t>(rng());
  return b;
}

// Published single-DES known answers (FIPS 46-3 worked example, FIPS 81,
// SP 800-17 variable plaintext and variable key tables).
TEST(DES, KnownAnswers) {
  struct Case {
    const char *key, *plain, *cipher;
  };
  const Case cases[] = {
      {"133457799BBCDFF1", "0123456789ABCDEF", "85E813540F0AB405"},
      {"0123456789ABCDEF", "4E6F772069732074", "3FA40E8A984D4815"},
      {"0101010101010101", "8000000000000000", "95F8A5E5DD31D900"},
      {"0101010101010101", "0000000000000001", "166B40B44ABA4BD6"},
      {"8001010101010101", "0000000000000000", "95A8D72813DAA94D"},
      {"0101010101010102", "0000000000000000", "869EFD7F9F265A09"},
  };
  for (const Case& c : cases) {
    TDESKeySchedule ks;
    DESSetKey(FromHex(c.key).data(), &ks);
    const Bytes plain = FromHex(c.plain);
    uint8_t out[8], back[8];
    DESEncryptBlock(plain.data(), out, &ks);
    EXPECT_EQ(ToHex(out, 8), ToHex(FromHex(c.cipher))) << c.key;
    DESDecryptBlock(out, back, &ks);
    EXPECT_EQ(ToHex(back, 8), ToHex(plain));
    // Parity bits do not matter.
    Bytes flipped = FromHex(c.key);
    // Flipping bit 0 of every key byte changes only the parity bits, so the schedule and therefore
    // the ciphertext must not change.
    for (auto& b : flipped) b ^= 1;
    TDESKeySchedule ks2;
    DESSetKey(flipped.data(), &ks2);
    DESEncryptBlock(plain.data(), back, &ks2);
    EXPECT_EQ(ToHex(back, 8), ToHex(out, 8));
  }
}

TEST(DES, TripleWithEqualKeysIsSingle) {
  std::mt19937 rng(3);
  for (int i = 0; i < 16; ++i) {
    const Bytes key = Random(rng, 8), plain = Random(rng, 8);
    Bytes key3 = key;
    key3.insert(key3.end(), key.begin(), key.end());
    key3.insert(key3.end(), key.begin(), key.end());
    TDESKeySchedule ks;
    DESSetKey(key.data(), &ks);
    uint8_t single[8];
    DESEncryptBlock(plain.data(), single, &ks);
    // With a zero IV, CBC over one block is a plain block encryption, and with all three keys
    // equal the encrypt-decrypt-encrypt sequence cancels to one DES encryption.
    EXPECT_EQ(ToHex(Des3(key3).Cbc(plain, Bytes(8, 0), true)), ToHex(single, 8));
  }
}

// Triple-DES CBC against openssl, both directions, over random keys and data.
TEST(DES, TripleCbcMatchesOpenssl) {
  ASSERT_TRUE(test::RequireTool("openssl"));
  test::TempDir dir;
  std::mt19937 rng(5);
  for (size_t blocks : {1, 2, 7, 64}) {
    const Bytes key = Random(rng, 24), iv = Random(rng, 8), plain = Random(rng, 8 * blocks);
    test::WriteFileBytes(dir.File("p"), plain);
    // -nopad stops openssl from adding padding; every plaintext here is a whole number of 8-byte
    // blocks.
    const std::string cmd = "openssl enc -des-ede3-cbc -nopad -K " + ToHex(key) + " -iv " + ToHex(iv);
    test::RunTool(cmd + " -in " + dir.File("p") + " -out " + dir.File("c"));
    const Bytes expected = test::ReadFileBytes(dir.File("c"));
    const Des3 des(key);
    EXPECT_EQ(ToHex(des.Cbc(plain, iv, true)), ToHex(expected)) << blocks;
    EXPECT_EQ(ToHex(des.Cbc(expected, iv, false)), ToHex(plain)) << blocks;
  }
}

// Two calls sharing the IV buffer equal one call; in-place works; a partial
// tail is left alone.
TEST(DES, CbcChainsAcrossCallsAndInPlace) {
  std::mt19937 rng(9);
  const Bytes key = Random(rng, 24), iv = Random(rng, 8), plain = Random(rng, 32);
  const Des3 des(key);
  const Bytes whole = des.Cbc(plain, iv, true);

  // chain starts as a copy of iv; after the first 8-byte call it holds the first ciphertext block,
  // so the second call continues the same chain.
  Bytes chain = iv, split(32);
  DES3CBC(plain.data(), split.data(), 8, &des.k[0], &des.k[1], &des.k[2], chain.data(), 1);
  DES3CBC(plain.data() + 8, split.data() + 8, 24, &des.k[0], &des.k[1], &des.k[2], chain.data(), 1);
  EXPECT_EQ(ToHex(split), ToHex(whole));
  // After both calls the IV buffer holds the last ciphertext block, ready for a further call.
  EXPECT_EQ(ToHex(chain), ToHex(Bytes(whole.end() - 8, whole.end())));

  Bytes buf = whole;
  buf.push_back(0xAB);  // a partial block: neither read as a block nor written
  chain = iv;
  // Decrypts in place, buf being both input and output; the 33-byte length leaves one trailing
  // byte outside any block.
  DES3CBC(buf.data(), buf.data(), buf.size(), &des.k[0], &des.k[1], &des.k[2], chain.data(), 0);
  EXPECT_EQ(ToHex(Bytes(buf.begin(), buf.begin() + 32)), ToHex(plain));
  EXPECT_EQ(buf[32], 0xAB);
}

}  // namespace
}  // namespace orvo::signature

// SHA-256, AES and RC4 against their published vectors and against openssl,
// each through both forms (processor instructions and portable).
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "platform/random.h"
#include "security/aes.h"
#include "security/rc4.h"
#include "security/sha256.h"
#include "support/counting_alloc.h"
#include "support/crypto_tools.h"

namespace orvo::security {
namespace {

using test::Bytes;
using test::FromHex;
using test::ToHex;

Bytes RandomData(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes b(n);
  for (auto& x : b) x = static_cast<uint8_t>(rng());
  return b;
}

std::string Sha256Hex(const std::string& s) {
  uint8_t d[32];
  SHA256(s.data(), s.size(), d);
  return ToHex(d, 32);
}

TEST(Sha256, PublishedVectors) {
  struct Case {
    std::string input;
    const char* digest;
  };
  const Case cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopq"
       "rstnopqrstu",
       "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
      {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const Case& c : cases) EXPECT_EQ(Sha256Hex(c.input), c.digest) << c.input.size();
}

// Lengths around the padding boundaries against sha256sum, and both
// compression forms over the same random blocks.
TEST(Sha256, BoundaryLengthsMatchSha256sumAndFormsAgree) {
  ASSERT_TRUE(test::RequireTool("sha256sum"));
  test::TempDir dir;
  // Each length sits where SHA-256 padding changes: 55 bytes still fit the 0x80 byte and the
  // 8-byte length in one 64-byte block, 56 to 63 need a second block, 64 and 65 straddle a block
  // edge, and 119 and 120 do the same one block later.
  for (size_t n : {1, 55, 56, 57, 63, 64, 65, 119, 120, 128, 5000}) {
    // Seeding with the length itself gives each length different data, and the same data on every
    // run.
    const Bytes data = RandomData(n, static_cast<uint32_t>(n));
    const std::string path = dir.File("in" + std::to_string(n));
    test::WriteFileBytes(path, data);
    // Fed in uneven pieces.
    TSHA256Context c;
    SHA256Init(&c);
    for (size_t off = 0; off < n;) {
      // The piece size grows with the offset and is capped at what is left: offsets 0, 1, 3, 7,
      // 15, 31, 63 take 1, 2, 4, 8, 16, 32, 64 bytes, then offset 127 takes 57. Updates therefore
      // start and end at shifting places inside a block.
      const size_t take = std::min<size_t>(n - off, 1 + off % 71);
      SHA256Update(&c, data.data() + off, take);
      off += take;
    }
    uint8_t d[32];
    SHA256Final(&c, d);
    // sha256sum prints the digest followed by the file name, so only the first 64 characters are
    // compared.
    EXPECT_EQ(ToHex(d, 32), test::RunTool("sha256sum " + path).substr(0, 64)) << n;
  }
  const Bytes blocks = RandomData(64 * 37, 5);
  // Both forms start from the same made-up state instead of the SHA-256 initial values, so only
  // the block compression itself is compared.
  uint32_t a[8] = {1, 2, 3, 4, 5, 6, 7, 8}, b[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  SHA256CompressBlocks(a, blocks.data(), 37, true);
  SHA256CompressBlocks(b, blocks.data(), 37, false);
  // The state words are compared as raw bytes; both arrays share one layout, so byte order does
  // not affect the comparison.
  EXPECT_EQ(ToHex(reinterpret_cast<uint8_t*>(a), 32), ToHex(reinterpret_cast<uint8_t*>(b), 32));
}

// FIPS-197 appendix C and SP 800-38A CBC (F.2.1/F.2.2, F.2.5/F.2.6), in
// both forms, encrypting and decrypting, out of place and in place.
TEST(Aes, PublishedVectorsInBothForms) {
  struct Case {
    const char* key;
    const char* iv;  // empty: a single block
    const char* plain;
    const char* cipher;
  };
  // Four 16-byte plaintext blocks, shared by the two CBC cases with a 128-bit key and a 256-bit
  // key.
  const std::string sp =
      "6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51"
      "30c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b17ad2b417be66c3710";
  // The first three rows encrypt one block under 128-, 192- and 256-bit keys, so every key
  // schedule length is covered.
  const Case cases[] = {
      {"000102030405060708090a0b0c0d0e0f", "", "00112233445566778899aabbccddeeff",
       "69c4e0d86a7b0430d8cdb78070b4c55a"},
      {"000102030405060708090a0b0c0d0e0f1011121314151617", "", "00112233445566778899aabbccddeeff",
       "dda97ca4864cdfe06eaf70a0ec0d7191"},
      {"000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f", "",
       "00112233445566778899aabbccddeeff", "8ea2b7ca516745bfeafc49904b496089"},
      {"2b7e151628aed2a6abf7158809cf4f3c", "000102030405060708090a0b0c0d0e0f", sp.c_str(),
       "7649abac8119b246cee98e9b12e9197d5086cb9b507219ee95db113a917678b2"
       "73bed6b8e3c1743b7116e69e222295163ff1caa1681fac09120eca307586e1a7"},
      {"603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4", "000102030405060708090a0b0c0d0e0f",
       sp.c_str(),
       "f58c4c04d6e5f1ba779eabfb5f7bfbd69cfc4e967edb808d679f777bc6702c7d"
       "39f23369a9d9bacfa530e26304231461b2eb05e2c39be9fcda6c19078c6a9d1b"},
  };
  for (bool hardware : {true, false}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.key) + (hardware ? " hardware" : " portable"));
      const Bytes key = FromHex(c.key), plain = FromHex(c.plain), cipher = FromHex(c.cipher);
      TAESContext ctx;
      // The key length is passed in bits: 16, 24 and 32 key bytes give 128, 192 and 256.
      AESSetKey(nullptr, &ctx, key.data(), static_cast<int32_t>(key.size() * 8), hardware);
      Bytes out(plain.size());
      if (*c.iv == 0) {
        AESEncryptBlock(&ctx, plain.data(), out.data());
        EXPECT_EQ(ToHex(out), c.cipher);
        // Input and output are the same buffer here, so decryption must work in place.
        AESDecryptBlock(&ctx, out.data(), out.data());
        EXPECT_EQ(ToHex(out), c.plain);
        continue;
      }
      Bytes iv = FromHex(c.iv);
      // Besides writing the ciphertext, the call leaves the last ciphertext block in iv, as the
      // next check confirms, so a later call could continue the chain.
      AESCBCEncrypt(&ctx, iv.data(), plain.data(), out.data(), out.size());
      EXPECT_EQ(ToHex(out), c.cipher);
      EXPECT_EQ(ToHex(iv), ToHex(Bytes(cipher.end() - 16, cipher.end())));
      // The encryption overwrote iv, so the chain has to restart from the original value before
      // decrypting.
      iv = FromHex(c.iv);
      // In-place decryption has to keep each ciphertext block before overwriting it. Without that,
      // both the plaintext and the final iv, which must again equal the last ciphertext block,
      // would come out wrong.
      AESCBCDecrypt(&ctx, iv.data(), out.data(), out.data(), out.size());
      EXPECT_EQ(ToHex(out), c.plain);
      EXPECT_EQ(ToHex(iv), ToHex(Bytes(cipher.end() - 16, cipher.end())));
    }
  }
}

// Long runs (past the eight-block interleave, with an odd tail) against
// openssl, in both forms and both directions.
TEST(Aes, CbcMatchesOpenssl) {
  ASSERT_TRUE(test::RequireTool("openssl"));
  test::TempDir dir;
  for (int bits : {128, 256}) {
    const Bytes key = RandomData(bits / 8, static_cast<uint32_t>(bits));
    const Bytes iv = RandomData(16, 99);
    // 27 blocks make three full groups of eight plus a three-block tail.
    const Bytes plain = RandomData(16 * 27, 3);
    test::WriteFileBytes(dir.File("plain"), plain);
    // -nopad matches the library, which adds no padding, and the input is a whole number of
    // blocks. Raw hex -K and -iv make openssl skip any password-based key derivation.
    const std::string cmd = "openssl enc -aes-" + std::to_string(bits) + "-cbc -nopad -K " + ToHex(key) +
                            " -iv " + ToHex(iv) + " -in " + dir.File("plain") + " -out " + dir.File("cipher");
    test::RunTool(cmd);
    const Bytes expected = test::ReadFileBytes(dir.File("cipher"));
    for (bool hardware : {true, false}) {
      TAESContext ctx;
      AESSetKey(nullptr, &ctx, key.data(), bits, hardware);
      // v is a copy because encryption overwrites the iv it is given.
      Bytes v = iv, out(plain.size());
      AESCBCEncrypt(&ctx, v.data(), plain.data(), out.data(), out.size());
      EXPECT_EQ(out, expected) << bits << hardware;
      v = iv;
      // Decryption again runs in place, over the ciphertext just produced.
      AESCBCDecrypt(&ctx, v.data(), out.data(), out.data(), out.size());
      EXPECT_EQ(out, plain) << bits << hardware;
    }
  }
}

// A tail shorter than a block is neither read nor written.
TEST(Aes, PartialTailIsLeftAlone) {
  const Bytes key = RandomData(16, 1);
  for (bool hardware : {true, false}) {
    TAESContext ctx;
    AESSetKey(nullptr, &ctx, key.data(), 128, hardware);
    uint8_t iv[16] = {0};
    // One full block followed by a 7-byte tail.
    Bytes data(16 + 7, 0xAB);
    AESCBCDecrypt(&ctx, iv, data.data(), data.data(), data.size());
    // Only the first 16 bytes may change; the 7 tail bytes must still hold 0xAB.
    for (size_t i = 16; i < data.size(); ++i) EXPECT_EQ(data[i], 0xAB);
    uint8_t iv2[16] = {0};
    Bytes small(9, 0xCD);
    // With 9 bytes there is no whole block to process, so neither the data nor the iv may change.
    AESCBCEncrypt(&ctx, iv2, small.data(), small.data(), small.size());
    EXPECT_EQ(small, Bytes(9, 0xCD));
    for (uint8_t b : iv2) EXPECT_EQ(b, 0);
  }
}

TEST(Rc4, PublishedVectorsAndStreamContinues) {
  struct Case {
    const char* key;
    const char* stream;  // key stream at offset 0 and 16
  };
  const Case cases[] = {
      {"0102030405", "b2396305f03dc027ccc3524a0a1118a86982944f18fc82d589c403a47a0d0919"},
      {"0102030405060708090a0b0c0d0e0f10",
       "9ac7cc9a609d1ef7b2932899cde41b975248c4959014126a6e8a84f11d1a9e1c"},
  };
  for (const Case& c : cases) {
    const Bytes key = FromHex(c.key);
    // RC4 XORs its key stream into the data, so encrypting zeros yields the key stream itself.
    Bytes zeros(32, 0);
    Rc4Once(key.data(), key.size(), zeros.data(), zeros.size());
    EXPECT_EQ(ToHex(zeros), c.stream);
    // The same stream in pieces of odd sizes.
    Rc4 r;
    Rc4Init(&r, key.data(), key.size());
    Bytes pieces(32, 0);
    // The pieces of 3, 18 and 11 bytes add up to 32 and do not line up with the 16-byte offsets of
    // the vector. The context must carry its state from one call to the next.
    Rc4Crypt(&r, pieces.data(), 3);
    Rc4Crypt(&r, pieces.data() + 3, 18);
    Rc4Crypt(&r, pieces.data() + 21, 11);
    // The output is already in pieces, so wiping the context here cannot change what is compared.
    Rc4Wipe(&r);
    EXPECT_EQ(ToHex(pieces), c.stream);
  }
}

TEST(Rc4, MatchesOpensslOverALongRun) {
  ASSERT_TRUE(test::RequireTool("openssl"));
  test::TempDir dir;
  const Bytes key = RandomData(16, 8);
  const Bytes plain = RandomData(10000, 9);
  test::WriteFileBytes(dir.File("plain"), plain);
  // RC4 comes from openssl's legacy provider, and the default provider stays loaded beside it. No
  // -iv is given because RC4 takes none.
  test::RunTool("openssl enc -rc4 -provider legacy -provider default -K " + ToHex(key) + " -in " +
                dir.File("plain") + " -out " + dir.File("cipher"));
  Bytes data = plain;
  // For a stream cipher, encrypting equals decrypting, so one pass over all 10000 bytes must
  // reproduce openssl's output.
  Rc4Once(key.data(), key.size(), data.data(), data.size());
  EXPECT_EQ(data, test::ReadFileBytes(dir.File("cipher")));
}

TEST(Random, FillsEveryByteAndDiffers) {
  test::CountingLib lib;
  // 4096 bytes: larger than one guaranteed getrandom chunk.
  Bytes a(4096, 0), b(4096, 0);
  platform::RandomBytes(lib.get(), a.data(), a.size());
  platform::RandomBytes(lib.get(), b.data(), b.size());
  // Two separate draws of 4096 bytes should never be equal.
  EXPECT_NE(a, b);
  // Each 64-byte stretch has non-zero bytes (a short read left unfilled
  // would show as a zero run).
  for (size_t off = 0; off < a.size(); off += 64)
    EXPECT_NE(Bytes(a.begin() + off, a.begin() + off + 64), Bytes(64, 0)) << off;
  // A zero-length request with a null buffer must return without touching memory.
  platform::RandomBytes(lib.get(), nullptr, 0);
}

}  // namespace
}  // namespace orvo::security

#include "signature/sha1.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>

#include "support/crypto_tools.h"

namespace orvo::signature {
namespace {

using test::Bytes;
using test::ToHex;

std::string Digest(const void* data, size_t length) {
  uint8_t d[kSHA1DigestSize];
  SHA1(data, length, d);
  return ToHex(d, sizeof d);
}

Bytes Pattern(size_t n) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(i * 7 + 3);
  return b;
}

TEST(SHA1, PublishedVectors) {
  struct Case {
    std::string input;
    const char* digest;
  };
  const Case cases[] = {
      {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
      {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
      {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopq"
       "rstnopqrstu",
       "a49b2446a02c645bf419f995b67091253a04a259"},
      {std::string(1000000, 'a'), "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
  };
  for (const Case& c : cases) EXPECT_EQ(Digest(c.input.data(), c.input.size()), c.digest) << c.input.size();
}

// Lengths around the padding boundaries (55/56 bytes fit or spill the
// length field, 63/64/65 the block) against sha1sum.
TEST(SHA1, BoundaryLengthsMatchSha1sum) {
  ASSERT_TRUE(test::RequireTool("sha1sum"));
  test::TempDir dir;
  for (size_t n : {1, 55, 56, 57, 63, 64, 65, 119, 120, 128, 1000}) {
    const Bytes data = Pattern(n);
    const std::string path = dir.File("in" + std::to_string(n));
    test::WriteFileBytes(path, data);
    const std::string out = test::RunTool("sha1sum " + path);
    EXPECT_EQ(Digest(data.data(), n), out.substr(0, 40)) << n;
  }
}

// The digest does not depend on how the input is cut: byte by byte, in
// random pieces or at once.
TEST(SHA1, FeedSplitsAgree) {
  const Bytes data = Pattern(3000);
  const std::string whole = Digest(data.data(), data.size());
  TSHA1Context ctx;
  SHA1Init(&ctx);
  for (uint8_t b : data) SHA1UpdateByte(&ctx, b);
  uint8_t d[20];
  SHA1Final(&ctx, d);
  EXPECT_EQ(ToHex(d, 20), whole);

  std::mt19937 rng(7);
  for (int round = 0; round < 20; ++round) {
    SHA1Init(&ctx);
    size_t off = 0;
    while (off < data.size()) {
      const size_t take = std::min<size_t>(data.size() - off, rng() % 150);
      SHA1Update(&ctx, data.data() + off, take);
      off += take;
    }
    SHA1Final(&ctx, d);
    ASSERT_EQ(ToHex(d, 20), whole) << round;
  }
}

// Both compression forms (hardware where present, portable) agree.
TEST(SHA1, CompressionFormsAgree) {
  std::mt19937 rng(11);
  Bytes blocks(64 * 97);
  for (auto& b : blocks) b = static_cast<uint8_t>(rng());
  uint32_t h1[5] = {0x67452301u, 0xEFCDAB89u, 0x98BADCFEu, 0x10325476u, 0xC3D2E1F0u};
  uint32_t h2[5];
  std::copy(h1, h1 + 5, h2);
  SHA1CompressBlocks(h1, blocks.data(), 97, true);
  SHA1CompressBlocks(h2, blocks.data(), 97, false);
  EXPECT_EQ(ToHex(reinterpret_cast<uint8_t*>(h1), 20), ToHex(reinterpret_cast<uint8_t*>(h2), 20));
}

// The iterated hash of key derivation, in both forms, is the one-shot
// digest applied over and over (0 rounds leave the digest as it is).
TEST(SHA1, IterateIsRepeatedDigest) {
  uint8_t start[20];
  SHA1("iterate", 7, start);
  for (const uint32_t times : {0u, 1u, 2u, 2047u}) {
    uint8_t expected[20], got[20];
    std::copy(start, start + 20, expected);
    for (uint32_t i = 0; i < times; ++i) SHA1(expected, 20, expected);
    for (const bool hardware : {true, false}) {
      std::copy(start, start + 20, got);
      SHA1Iterate(got, times, hardware);
      EXPECT_EQ(ToHex(got, 20), ToHex(expected, 20)) << times << (hardware ? " hardware" : " portable");
    }
  }
}

TEST(SHA1, FinalClearsStateAndIgnoresNull) {
  TSHA1Context ctx;
  SHA1Init(&ctx);
  SHA1Update(&ctx, "secret", 6);
  SHA1Final(&ctx, nullptr);  // no effect
  uint8_t d[20];
  SHA1Final(&ctx, d);
  EXPECT_EQ(ToHex(d, 20), Digest("secret", 6));
  EXPECT_EQ(ctx.bitCountLow, 0u);
  for (uint8_t b : ctx.block) EXPECT_EQ(b, 0);
  SHA1Final(nullptr, d);

  // The bit count carries into its high word, byte by byte or in bulk.
  TSHA1Context a, b;
  SHA1Init(&a);
  a.bitCountLow = 0xFFFFFFF8u;
  b = a;
  SHA1UpdateByte(&a, 'x');
  SHA1Update(&b, "x", 1);
  EXPECT_EQ(a.bitCountHigh, 1u);
  EXPECT_EQ(a.bitCountLow, 0u);
  EXPECT_EQ(b.bitCountHigh, 1u);
  EXPECT_EQ(b.bitCountLow, 0u);
}

}  // namespace
}  // namespace orvo::signature

#include "core/md5.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "support/crypto_tools.h"

namespace orvo::core {
namespace {

using test::Bytes;
using test::ToHex;

std::string Digest(const void* data, size_t n) {
  uint8_t d[16];
  Md5Digest(data, n, d);
  return ToHex(d, sizeof d);
}

Bytes Pattern(size_t n) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(i * 13 + 5);
  return b;
}

TEST(Md5, PublishedVectors) {
  struct Case {
    std::string input;
    const char* digest;
  };
  const Case cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  for (const Case& c : cases) EXPECT_EQ(Digest(c.input.data(), c.input.size()), c.digest) << c.input;
}

// Lengths around the padding boundaries (55/56 bytes fit or spill the
// length field, 63/64/65 the block) against md5sum.
TEST(Md5, BoundaryLengthsMatchMd5sum) {
  ASSERT_TRUE(test::RequireTool("md5sum"));
  test::TempDir dir;
  for (size_t n : {1, 55, 56, 57, 63, 64, 65, 119, 120, 128, 4099}) {
    const Bytes data = Pattern(n);
    const std::string path = dir.File("in" + std::to_string(n));
    test::WriteFileBytes(path, data);
    const std::string out = test::RunTool("md5sum " + path);
    EXPECT_EQ(Digest(data.data(), n), out.substr(0, 32)) << n;
  }
}

// The digest does not depend on how the input is cut, and the context is
// wiped by the final step.
TEST(Md5, FeedSplitsAgreeAndFinalWipes) {
  const Bytes data = Pattern(3000);
  const std::string whole = Digest(data.data(), data.size());
  std::mt19937 rng(7);
  for (int round = 0; round < 20; ++round) {
    Md5 c;
    Md5Init(&c);
    size_t off = 0;
    while (off < data.size()) {
      const size_t take = std::min<size_t>(data.size() - off, rng() % 150);
      Md5Update(&c, data.data() + off, take);
      // Empty updates, with no buffer at all, change nothing.
      Md5Update(&c, nullptr, 0);
      off += take;
    }
    uint8_t d[16];
    Md5Final(&c, d);
    ASSERT_EQ(ToHex(d, 16), whole) << round;
    const uint8_t* raw = reinterpret_cast<const uint8_t*>(&c);
    for (size_t i = 0; i < sizeof c; ++i) ASSERT_EQ(raw[i], 0) << i;
  }
}

}  // namespace
}  // namespace orvo::core

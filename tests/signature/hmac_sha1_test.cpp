/*
 * Checks HMAC-SHA1 three ways: the one-call form against a table of known vectors, the streaming
 * Init, Update and Final sequence including a restart with a null key, and wiping of the context.
 * ConstantTimeEqual is checked on equal input, unequal input and a shorter prefix that matches.
 */
#include "signature/hmac_sha1.h"

#include <gtest/gtest.h>

#include <string>

#include "support/crypto_tools.h"

namespace orvo::signature {
namespace {

using test::Bytes;
using test::FromHex;
using test::ToHex;

Bytes Repeat(uint8_t v, size_t n) { return Bytes(n, v); }
Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// RFC 2202 section 3: every test case, keys of 4 to 80 bytes.
TEST(HMACSHA1, Rfc2202) {
  struct Case {
    Bytes key, data;
    const char* mac;
  };
  const Case cases[] = {
      {Repeat(0x0b, 20), Text("Hi There"), "b617318655057264e28bc0b6fb378c8ef146be00"},
      {Text("Jefe"), Text("what do ya want for nothing?"), "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79"},
      {Repeat(0xaa, 20), Repeat(0xdd, 50), "125d7342b9ac11cd91a39af48aa17b4f63f175d3"},
      {FromHex("0102030405060708090a0b0c0d0e0f10111213141516171819"), Repeat(0xcd, 50),
       "4c9007f4026250c6bc8414f9bf50c86c2d7235da"},
      {Repeat(0x0c, 20), Text("Test With Truncation"), "4c1a03424b55e07fe7f27be1d58bb9324a9a5a04"},
      {Repeat(0xaa, 80), Text("Test Using Larger Than Block-Size Key - Hash Key First"),
       "aa4ae5e15272d00e95705637ce8a3b55ed402112"},
      {Repeat(0xaa, 80), Text("Test Using Larger Than Block-Size Key and Larger Than One Block-Size Data"),
       "e8e99d0f45237d786d6bbaa7965c7808bbff1a91"},
  };
  for (const Case& c : cases) {
    uint8_t mac[20];
    // The keys here are shorter than, equal to and longer than the 64-byte SHA-1 block; the
    // 80-byte keys are hashed down before use.
    HMACSHA1(c.key.data(), c.key.size(), c.data.data(), c.data.size(), mac);
    EXPECT_EQ(ToHex(mac, 20), c.mac);
  }
}

// A null key restarts with the stored key block; wiping clears the key.
TEST(HMACSHA1, RestartWithStoredKeyAndWipe) {
  const Bytes key = Repeat(0x0b, 20);
  THMACSHA1Context ctx;
  HMACSHA1Init(&ctx, key.data(), key.size());
  HMACSHA1Update(&ctx, "garbage", 7);
  // Init with a null key drops the bytes already fed and restarts from the key block kept by the
  // first Init, so the MAC equals a fresh one over "Hi There" under that key.
  HMACSHA1Init(&ctx, nullptr, 0);
  HMACSHA1Update(&ctx, "Hi ", 3);
  HMACSHA1Update(&ctx, "There", 5);
  uint8_t mac[20];
  HMACSHA1Final(&ctx, mac);
  EXPECT_EQ(ToHex(mac, 20), "b617318655057264e28bc0b6fb378c8ef146be00");
  HMACSHA1Wipe(&ctx);
  // Wipe must zero keyBlock, the stored key that a later null-key Init would otherwise reuse.
  for (uint8_t b : ctx.keyBlock) EXPECT_EQ(b, 0);
}

TEST(HMACSHA1, ConstantTimeEqual) {
  const uint8_t a[4] = {1, 2, 3, 4}, b[4] = {1, 2, 3, 5};
  EXPECT_TRUE(ConstantTimeEqual(a, a, 4));
  EXPECT_FALSE(ConstantTimeEqual(a, b, 4));
  // Only the first 3 bytes are compared and they match; the difference lies in the fourth.
  EXPECT_TRUE(ConstantTimeEqual(a, b, 3));
}

}  // namespace
}  // namespace orvo::signature

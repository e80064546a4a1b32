/*
 * Computes HMAC-SHA1 in steps. Init primes an inner and an outer SHA-1 state from the padded key
 * block. Update feeds a working copy of the inner state, and Final hashes the inner digest under a
 * copy of the outer state. Since inner and outer stay untouched, Init with a null key restarts on
 * the same key.
 */
#include "signature/hmac_sha1.h"

#include <cstring>

#include "core/memory.h"

namespace orvo::signature {

void HMACSHA1Init(THMACSHA1Context* ctx, const uint8_t* key, size_t keyLength) {
  if (key != nullptr) {
    std::memset(ctx->keyBlock, 0, sizeof(ctx->keyBlock));
    // A key longer than one block is replaced by its SHA-1 digest. For example, a 100-byte key
    // leaves 20 digest bytes followed by zeros in keyBlock.
    if (keyLength > size_t(kSHA1BlockSize)) {
      SHA1(key, keyLength, ctx->keyBlock);
      ctx->keyLength = kSHA1DigestSize;
    } else {
      if (keyLength > 0) std::memcpy(ctx->keyBlock, key, keyLength);
      ctx->keyLength = static_cast<int32_t>(keyLength);
    }
  }
  uint8_t pad[kSHA1BlockSize];
  for (int i = 0; i < kSHA1BlockSize; ++i) pad[i] = ctx->keyBlock[i] ^ 0x36;
  SHA1Init(&ctx->inner);
  SHA1Update(&ctx->inner, pad, sizeof(pad));
  for (int i = 0; i < kSHA1BlockSize; ++i) pad[i] = ctx->keyBlock[i] ^ 0x5C;
  SHA1Init(&ctx->outer);
  SHA1Update(&ctx->outer, pad, sizeof(pad));
  Wipe(pad, sizeof(pad));
  // work gets a copy, so the primed inner state survives for later restarts.
  ctx->work = ctx->inner;
}

void HMACSHA1Update(THMACSHA1Context* ctx, const void* data, size_t length) {
  SHA1Update(&ctx->work, data, length);
}

void HMACSHA1Final(THMACSHA1Context* ctx, uint8_t mac[kSHA1DigestSize]) {
  uint8_t innerDigest[kSHA1DigestSize];
  SHA1Final(&ctx->work, innerDigest);
  // Copying outer leaves ctx->outer primed for a restart; work is wiped once the MAC is written.
  ctx->work = ctx->outer;
  SHA1Update(&ctx->work, innerDigest, sizeof(innerDigest));
  SHA1Final(&ctx->work, mac);
  Wipe(innerDigest, sizeof(innerDigest));
  SHA1Wipe(&ctx->work);
}

void HMACSHA1Wipe(THMACSHA1Context* ctx) { Wipe(ctx, sizeof(*ctx)); }

void HMACSHA1(const uint8_t* key, size_t keyLength, const void* data, size_t length,
              uint8_t mac[kSHA1DigestSize]) {
  // Passing this non-null pointer with length 0 makes Init zero keyBlock instead of reusing the
  // new context's unset block.
  static const uint8_t kNoKey[1] = {0};
  THMACSHA1Context ctx;
  HMACSHA1Init(&ctx, key != nullptr ? key : kNoKey, key != nullptr ? keyLength : 0);
  HMACSHA1Update(&ctx, data, length);
  HMACSHA1Final(&ctx, mac);
  HMACSHA1Wipe(&ctx);
}

bool ConstantTimeEqual(const uint8_t* a, const uint8_t* b, size_t length) {
  // volatile keeps the compiler from turning the loop into an early exit.
  volatile uint8_t diff = 0;
  // Every differing bit is ORed into diff, so the loop's work does not depend on where the strings
  // differ.
  for (size_t i = 0; i < length; ++i) diff = diff | (a[i] ^ b[i]);
  return diff == 0;
}

}  // namespace orvo::signature

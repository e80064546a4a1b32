// HMAC-SHA1 (RFC 2104), the PKCS#12 MAC.
#pragma once

#include <cstddef>
#include <cstdint>

#include "signature/sha1.h"

namespace orvo::signature {

struct THMACSHA1Context {
  TSHA1Context work;
  TSHA1Context inner;  // primed with key block ^ 0x36
  TSHA1Context outer;  // primed with key block ^ 0x5C
  int32_t keyLength;
  uint8_t keyBlock[kSHA1BlockSize];
};

// With a key, stores it (a key longer than a block is hashed first, as RFC
// 2104 says) and primes the inner and outer contexts. With a null key the
// stored key block is used again, restarting the computation.
void HMACSHA1Init(THMACSHA1Context* ctx, const uint8_t* key, size_t keyLength);
void HMACSHA1Update(THMACSHA1Context* ctx, const void* data, size_t length);
// Writes the 20-byte MAC; the context can be restarted with a null key.
void HMACSHA1Final(THMACSHA1Context* ctx, uint8_t mac[kSHA1DigestSize]);
// Overwrites the key block and every hash state.
void HMACSHA1Wipe(THMACSHA1Context* ctx);

// One-shot HMAC-SHA1; the working context is wiped before returning.
void HMACSHA1(const uint8_t* key, size_t keyLength, const void* data, size_t length,
              uint8_t mac[kSHA1DigestSize]);

// Compares two byte strings in time that depends only on the length.
bool ConstantTimeEqual(const uint8_t* a, const uint8_t* b, size_t length);

}  // namespace orvo::signature

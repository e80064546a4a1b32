// SHA-1 (FIPS 180-4): the digest of the signing road (byte-range digest,
// PKCS#7 signature, PKCS#12 MAC and key derivation).
#pragma once

#include <cstddef>
#include <cstdint>

namespace orvo::signature {

constexpr int32_t kSHA1DigestSize = 20;
constexpr int32_t kSHA1BlockSize = 64;

struct TSHA1Context {
  uint32_t bitCountLow;
  uint32_t bitCountHigh;
  uint32_t h[5];
  uint8_t block[kSHA1BlockSize];
  int32_t bytesInBlock;
};

// Zeroes the counts and loads the initial hash words.
void SHA1Init(TSHA1Context* ctx);
// Appends bytes; whole blocks of the input are compressed in place without
// being copied through the block buffer.
void SHA1Update(TSHA1Context* ctx, const void* data, size_t length);
// One compression of the context's 64-byte block; resets the block count.
void SHA1Transform(TSHA1Context* ctx);
// Appends one byte (the byte-at-a-time feed of the signing writer).
inline void SHA1UpdateByte(TSHA1Context* ctx, uint8_t byte) {
  ctx->block[ctx->bytesInBlock++] = byte;
  ctx->bitCountLow += 8;
  if (ctx->bitCountLow < 8) ++ctx->bitCountHigh;
  if (ctx->bytesInBlock == kSHA1BlockSize) SHA1Transform(ctx);
}
// Pads, writes the digest big-endian and clears the context's block and
// counts. Does nothing when either pointer is null.
void SHA1Final(TSHA1Context* ctx, uint8_t digest[kSHA1DigestSize]);

// One-shot digest.
void SHA1(const void* data, size_t length, uint8_t digest[kSHA1DigestSize]);

// Replaces `digest` by its own SHA-1, `times` times over: the iterated
// hash of key derivation. A 20-byte message is one padded block, so each
// round is one compression, without a context; the hardware form keeps the
// whole chain in registers (`hardware` false: the portable form, for tests).
void SHA1Iterate(uint8_t digest[kSHA1DigestSize], uint32_t times, bool hardware = true);

// Overwrites the whole context (for contexts keyed with secrets).
void SHA1Wipe(TSHA1Context* ctx);

// True when the processor's SHA extensions are used for compression.
bool SHA1UsesHardware();
// Compresses whole blocks with the chosen form; the hardware form falls
// back to the portable one where the processor lacks it. Lets tests and the
// benchmark reach both forms.
void SHA1CompressBlocks(uint32_t h[5], const uint8_t* data, size_t blocks, bool hardware);

}  // namespace orvo::signature

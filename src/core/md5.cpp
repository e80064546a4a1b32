// MD5 with the four rounds written out, so every shift and constant is an
// immediate; the compiler keeps the state and message words in registers.
#include "core/md5.h"

#include <cstring>

#include "core/memory.h"

namespace orvo::core {
namespace {

// These are the initial chaining values A, B, C and D from RFC 1321.
constexpr uint32_t kInit[4] = {0x67452301u, 0xEFCDAB89u, 0x98BADCFEu, 0x10325476u};

// MD5 reads message words little-endian. memcpy avoids an unaligned load, and big-endian hosts
// byte-swap the result.
inline uint32_t LoadLE32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  v = __builtin_bswap32(v);
#endif
  return v;
}

// This is the inverse of LoadLE32; it writes the bit length and the digest words.
inline void StoreLE32(uint8_t* p, uint32_t v) {
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  v = __builtin_bswap32(v);
#endif
  std::memcpy(p, &v, 4);
}

// Every call passes a shift from 4 to 23, so neither shift reaches 32.
inline uint32_t Rotl(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

}  // namespace

void Md5Transform(uint32_t state[4], const uint8_t* data, size_t blocks) {
  // The chaining state lives in locals across all blocks and is written back once at the end.
  uint32_t a0 = state[0], b0 = state[1], c0 = state[2], d0 = state[3];
  for (; blocks > 0; --blocks, data += 64) {
    uint32_t x[16];
    // Each block is read as sixteen 32-bit little-endian words.
    for (size_t i = 0; i < 16; ++i) x[i] = LoadLE32(data + 4 * i);
    uint32_t a = a0, b = b0, c = c0, d = d0;

// F picks y where a bit of x is set and z elsewhere. G picks x where z is set and y elsewhere.
// Both are written in a form with one operation fewer.
#define ORVO_F(x, y, z) ((z) ^ ((x) & ((y) ^ (z))))
#define ORVO_G(x, y, z) ((y) ^ ((z) & ((x) ^ (y))))
#define ORVO_H(x, y, z) ((x) ^ (y) ^ (z))
#define ORVO_I(x, y, z) ((y) ^ ((x) | ~(z)))
// One step computes a = b + Rotl(a + f(b, c, d) + word + constant, s). Each step shifts the roles
// of the four registers by one place.
#define ORVO_STEP(f, a, b, c, d, xk, s, t) \
  (a) += f(b, c, d) + (xk) + (t);          \
  (a) = Rotl((a), s) + (b)

    // Round 1 takes the message words in order 0 to 15.
    ORVO_STEP(ORVO_F, a, b, c, d, x[0], 7, 0xd76aa478u);
    ORVO_STEP(ORVO_F, d, a, b, c, x[1], 12, 0xe8c7b756u);
    ORVO_STEP(ORVO_F, c, d, a, b, x[2], 17, 0x242070dbu);
    ORVO_STEP(ORVO_F, b, c, d, a, x[3], 22, 0xc1bdceeeu);
    ORVO_STEP(ORVO_F, a, b, c, d, x[4], 7, 0xf57c0fafu);
    ORVO_STEP(ORVO_F, d, a, b, c, x[5], 12, 0x4787c62au);
    ORVO_STEP(ORVO_F, c, d, a, b, x[6], 17, 0xa8304613u);
    ORVO_STEP(ORVO_F, b, c, d, a, x[7], 22, 0xfd469501u);
    ORVO_STEP(ORVO_F, a, b, c, d, x[8], 7, 0x698098d8u);
    ORVO_STEP(ORVO_F, d, a, b, c, x[9], 12, 0x8b44f7afu);
    ORVO_STEP(ORVO_F, c, d, a, b, x[10], 17, 0xffff5bb1u);
    ORVO_STEP(ORVO_F, b, c, d, a, x[11], 22, 0x895cd7beu);
    ORVO_STEP(ORVO_F, a, b, c, d, x[12], 7, 0x6b901122u);
    ORVO_STEP(ORVO_F, d, a, b, c, x[13], 12, 0xfd987193u);
    ORVO_STEP(ORVO_F, c, d, a, b, x[14], 17, 0xa679438eu);
    ORVO_STEP(ORVO_F, b, c, d, a, x[15], 22, 0x49b40821u);

    // Round 2 takes word (1 + 5i) mod 16: 1, 6, 11, 0 and so on.
    ORVO_STEP(ORVO_G, a, b, c, d, x[1], 5, 0xf61e2562u);
    ORVO_STEP(ORVO_G, d, a, b, c, x[6], 9, 0xc040b340u);
    ORVO_STEP(ORVO_G, c, d, a, b, x[11], 14, 0x265e5a51u);
    ORVO_STEP(ORVO_G, b, c, d, a, x[0], 20, 0xe9b6c7aau);
    ORVO_STEP(ORVO_G, a, b, c, d, x[5], 5, 0xd62f105du);
    ORVO_STEP(ORVO_G, d, a, b, c, x[10], 9, 0x02441453u);
    ORVO_STEP(ORVO_G, c, d, a, b, x[15], 14, 0xd8a1e681u);
    ORVO_STEP(ORVO_G, b, c, d, a, x[4], 20, 0xe7d3fbc8u);
    ORVO_STEP(ORVO_G, a, b, c, d, x[9], 5, 0x21e1cde6u);
    ORVO_STEP(ORVO_G, d, a, b, c, x[14], 9, 0xc33707d6u);
    ORVO_STEP(ORVO_G, c, d, a, b, x[3], 14, 0xf4d50d87u);
    ORVO_STEP(ORVO_G, b, c, d, a, x[8], 20, 0x455a14edu);
    ORVO_STEP(ORVO_G, a, b, c, d, x[13], 5, 0xa9e3e905u);
    ORVO_STEP(ORVO_G, d, a, b, c, x[2], 9, 0xfcefa3f8u);
    ORVO_STEP(ORVO_G, c, d, a, b, x[7], 14, 0x676f02d9u);
    ORVO_STEP(ORVO_G, b, c, d, a, x[12], 20, 0x8d2a4c8au);

    // Round 3 takes word (5 + 3i) mod 16: 5, 8, 11, 14 and so on.
    ORVO_STEP(ORVO_H, a, b, c, d, x[5], 4, 0xfffa3942u);
    ORVO_STEP(ORVO_H, d, a, b, c, x[8], 11, 0x8771f681u);
    ORVO_STEP(ORVO_H, c, d, a, b, x[11], 16, 0x6d9d6122u);
    ORVO_STEP(ORVO_H, b, c, d, a, x[14], 23, 0xfde5380cu);
    ORVO_STEP(ORVO_H, a, b, c, d, x[1], 4, 0xa4beea44u);
    ORVO_STEP(ORVO_H, d, a, b, c, x[4], 11, 0x4bdecfa9u);
    ORVO_STEP(ORVO_H, c, d, a, b, x[7], 16, 0xf6bb4b60u);
    ORVO_STEP(ORVO_H, b, c, d, a, x[10], 23, 0xbebfbc70u);
    ORVO_STEP(ORVO_H, a, b, c, d, x[13], 4, 0x289b7ec6u);
    ORVO_STEP(ORVO_H, d, a, b, c, x[0], 11, 0xeaa127fau);
    ORVO_STEP(ORVO_H, c, d, a, b, x[3], 16, 0xd4ef3085u);
    ORVO_STEP(ORVO_H, b, c, d, a, x[6], 23, 0x04881d05u);
    ORVO_STEP(ORVO_H, a, b, c, d, x[9], 4, 0xd9d4d039u);
    ORVO_STEP(ORVO_H, d, a, b, c, x[12], 11, 0xe6db99e5u);
    ORVO_STEP(ORVO_H, c, d, a, b, x[15], 16, 0x1fa27cf8u);
    ORVO_STEP(ORVO_H, b, c, d, a, x[2], 23, 0xc4ac5665u);

    // Round 4 takes word 7i mod 16: 0, 7, 14, 5 and so on.
    ORVO_STEP(ORVO_I, a, b, c, d, x[0], 6, 0xf4292244u);
    ORVO_STEP(ORVO_I, d, a, b, c, x[7], 10, 0x432aff97u);
    ORVO_STEP(ORVO_I, c, d, a, b, x[14], 15, 0xab9423a7u);
    ORVO_STEP(ORVO_I, b, c, d, a, x[5], 21, 0xfc93a039u);
    ORVO_STEP(ORVO_I, a, b, c, d, x[12], 6, 0x655b59c3u);
    ORVO_STEP(ORVO_I, d, a, b, c, x[3], 10, 0x8f0ccc92u);
    ORVO_STEP(ORVO_I, c, d, a, b, x[10], 15, 0xffeff47du);
    ORVO_STEP(ORVO_I, b, c, d, a, x[1], 21, 0x85845dd1u);
    ORVO_STEP(ORVO_I, a, b, c, d, x[8], 6, 0x6fa87e4fu);
    ORVO_STEP(ORVO_I, d, a, b, c, x[15], 10, 0xfe2ce6e0u);
    ORVO_STEP(ORVO_I, c, d, a, b, x[6], 15, 0xa3014314u);
    ORVO_STEP(ORVO_I, b, c, d, a, x[13], 21, 0x4e0811a1u);
    ORVO_STEP(ORVO_I, a, b, c, d, x[4], 6, 0xf7537e82u);
    ORVO_STEP(ORVO_I, d, a, b, c, x[11], 10, 0xbd3af235u);
    ORVO_STEP(ORVO_I, c, d, a, b, x[2], 15, 0x2ad7d2bbu);
    ORVO_STEP(ORVO_I, b, c, d, a, x[9], 21, 0xeb86d391u);

#undef ORVO_STEP
#undef ORVO_I
#undef ORVO_H
#undef ORVO_G
#undef ORVO_F

    // The block's result is added to the chaining value it started from. Without this feed-forward
    // the compression could be run backwards.
    a0 += a;
    b0 += b;
    c0 += c;
    d0 += d;
  }
  state[0] = a0;
  state[1] = b0;
  state[2] = c0;
  state[3] = d0;
}

void Md5Init(Md5* c) {
  std::memcpy(c->state, kInit, sizeof kInit);
  // Both counters must be zero before the first update. Md5Final's padding also relies on `used`
  // starting below 64.
  c->length = 0;
  c->used = 0;
}

void Md5Update(Md5* c, const void* data, size_t n) {
  // An empty update may come with no buffer at all (an empty file ID).
  if (n == 0) return;
  const uint8_t* p = static_cast<const uint8_t*>(data);
  // The length is counted in bytes and becomes the bit length only in Md5Final.
  c->length += n;
  // A partial block is topped up first. With 60 bytes held and 10 arriving, 4 bytes complete and
  // compress the block, and 6 go on.
  if (c->used > 0) {
    const size_t take = n < kMd5BlockSize - c->used ? n : kMd5BlockSize - c->used;
    std::memcpy(c->buffer + c->used, p, take);
    c->used += static_cast<uint32_t>(take);
    p += take;
    n -= take;
    if (c->used < kMd5BlockSize) return;
    Md5Transform(c->state, c->buffer, 1);
    c->used = 0;
  }
  // Whole blocks are compressed straight from the input. With 200 bytes, three blocks (192 bytes)
  // are hashed and 8 remain.
  if (n >= kMd5BlockSize) {
    Md5Transform(c->state, p, n / kMd5BlockSize);
    // The masks work because the block size is a power of two.
    p += n & ~(kMd5BlockSize - 1);
    n &= kMd5BlockSize - 1;
  }
  if (n > 0) {
    // Here `used` is always 0, since it was either 0 on entry or reset after the block compressed,
    // so the tail starts at the front of the buffer.
    std::memcpy(c->buffer, p, n);
    c->used = static_cast<uint32_t>(n);
  }
}

void Md5Final(Md5* c, uint8_t digest[16]) {
  // The bit length wraps modulo 2^64, as MD5 defines it.
  const uint64_t bits = c->length << 3;
  // `used` is at most 63 here, because Update compresses a full buffer at once, so the 0x80 marker
  // always fits.
  c->buffer[c->used++] = 0x80;
  // The length field needs bytes 56 to 63. With 56 bytes held, the marker makes 57, so that block
  // is zero-filled and compressed, and the length goes into a fresh block.
  if (c->used > 56) {
    std::memset(c->buffer + c->used, 0, kMd5BlockSize - c->used);
    Md5Transform(c->state, c->buffer, 1);
    c->used = 0;
  }
  std::memset(c->buffer + c->used, 0, 56 - c->used);
  // The 64-bit bit length is stored as the low word then the high word, both little-endian.
  StoreLE32(c->buffer + 56, static_cast<uint32_t>(bits));
  StoreLE32(c->buffer + 60, static_cast<uint32_t>(bits >> 32));
  Md5Transform(c->state, c->buffer, 1);
  for (size_t i = 0; i < 4; ++i) StoreLE32(digest + 4 * i, c->state[i]);
  Wipe(c, sizeof *c);
}

// Hashes a buffer in one call; the context on the stack is wiped by Md5Final before it goes.
void Md5Digest(const void* data, size_t n, uint8_t digest[16]) {
  Md5 c;
  Md5Init(&c);
  Md5Update(&c, data, n);
  Md5Final(&c, digest);
}

}  // namespace orvo::core

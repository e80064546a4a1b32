// SHA-1 compression in two forms: the processor's SHA extensions where the
// CPU has them (chosen once at first use), else an unrolled portable form.
#include "signature/sha1.h"

#include <algorithm>
#include <cstring>

#include "core/memory.h"
#include "platform/cpu_features.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define ORVO_SHA1_X86 1
#endif

namespace orvo::signature {
namespace {

// Standard SHA-1 initial hash values, also the start state of every round in SHA1Iterate.
constexpr uint32_t kInit[5] = {0x67452301u, 0xEFCDAB89u, 0x98BADCFEu, 0x10325476u, 0xC3D2E1F0u};

// n is only 1, 5 or 30 here, so the right shift never reaches 32.
inline uint32_t Rotl(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

// Byte-wise big-endian read, independent of host byte order and alignment.
inline uint32_t LoadBE32(const uint8_t* p) {
  return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

// The five hash words big-endian, as the digest is written.
inline void StoreDigest(const uint32_t h[5], uint8_t* out) {
  for (size_t i = 0; i < 5; ++i) {
    out[4 * i] = static_cast<uint8_t>(h[i] >> 24);
    out[4 * i + 1] = static_cast<uint8_t>(h[i] >> 16);
    out[4 * i + 2] = static_cast<uint8_t>(h[i] >> 8);
    out[4 * i + 3] = static_cast<uint8_t>(h[i]);
  }
}

// The 80 steps with a 16-word rolling schedule; each macro is one step.
void CompressPortable(uint32_t h[5], const uint8_t* data, size_t blocks) {
  // Each block loads 16 words, runs 80 steps and adds the working variables back into h.
  for (; blocks > 0; --blocks, data += 64) {
    uint32_t w[16];
    for (size_t i = 0; i < 16; ++i) w[i] = LoadBE32(data + 4 * i);
    uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4];

// Computes w[t] = rotl1(w[t-3] ^ w[t-8] ^ w[t-14] ^ w[t-16]): t+13, t+8, t+2 and t mod 16 name
// those slots, and the write reuses the slot of w[t-16].
#define ORVO_W(i) \
  (w[(i)&15] = Rotl(w[((i) + 13) & 15] ^ w[((i) + 8) & 15] ^ w[((i) + 2) & 15] ^ w[(i)&15], 1))
// The choose function: c where b has a 1, d where it has a 0.
#define ORVO_F1(b, c, d) ((d) ^ ((b) & ((c) ^ (d))))
#define ORVO_F2(b, c, d) ((b) ^ (c) ^ (d))
// Majority of the three bits.
#define ORVO_F3(b, c, d) (((b) & (c)) | ((d) & ((b) | (c))))
// Rather than shifting five variables each step, the callers rotate the argument roles, so after
// five steps the names are back in place.
#define ORVO_STEP(f, k, a, b, c, d, e, x)       \
  do {                                          \
    (e) += Rotl(a, 5) + f(b, c, d) + (k) + (x); \
    (b) = Rotl(b, 30);                          \
  } while (0)
#define ORVO_R5(f, k, i, wexpr)                   \
  ORVO_STEP(f, k, a, b, c, d, e, wexpr((i) + 0)); \
  ORVO_STEP(f, k, e, a, b, c, d, wexpr((i) + 1)); \
  ORVO_STEP(f, k, d, e, a, b, c, wexpr((i) + 2)); \
  ORVO_STEP(f, k, c, d, e, a, b, wexpr((i) + 3)); \
  ORVO_STEP(f, k, b, c, d, e, a, wexpr((i) + 4))
#define ORVO_W0(i) w[(i)]

    ORVO_R5(ORVO_F1, 0x5A827999u, 0, ORVO_W0);
    ORVO_R5(ORVO_F1, 0x5A827999u, 5, ORVO_W0);
    ORVO_R5(ORVO_F1, 0x5A827999u, 10, ORVO_W0);
    // Step 15 uses the last loaded word, and steps 16-19 need the schedule but still use F1, so
    // these five steps are written out.
    ORVO_STEP(ORVO_F1, 0x5A827999u, a, b, c, d, e, w[15]);
    ORVO_STEP(ORVO_F1, 0x5A827999u, e, a, b, c, d, ORVO_W(16));
    ORVO_STEP(ORVO_F1, 0x5A827999u, d, e, a, b, c, ORVO_W(17));
    ORVO_STEP(ORVO_F1, 0x5A827999u, c, d, e, a, b, ORVO_W(18));
    ORVO_STEP(ORVO_F1, 0x5A827999u, b, c, d, e, a, ORVO_W(19));
    // Steps 20-39 use parity, 40-59 majority, and 60-79 parity again with its own constant.
    ORVO_R5(ORVO_F2, 0x6ED9EBA1u, 20, ORVO_W);
    ORVO_R5(ORVO_F2, 0x6ED9EBA1u, 25, ORVO_W);
    ORVO_R5(ORVO_F2, 0x6ED9EBA1u, 30, ORVO_W);
    ORVO_R5(ORVO_F2, 0x6ED9EBA1u, 35, ORVO_W);
    ORVO_R5(ORVO_F3, 0x8F1BBCDCu, 40, ORVO_W);
    ORVO_R5(ORVO_F3, 0x8F1BBCDCu, 45, ORVO_W);
    ORVO_R5(ORVO_F3, 0x8F1BBCDCu, 50, ORVO_W);
    ORVO_R5(ORVO_F3, 0x8F1BBCDCu, 55, ORVO_W);
    ORVO_R5(ORVO_F2, 0xCA62C1D6u, 60, ORVO_W);
    ORVO_R5(ORVO_F2, 0xCA62C1D6u, 65, ORVO_W);
    ORVO_R5(ORVO_F2, 0xCA62C1D6u, 70, ORVO_W);
    ORVO_R5(ORVO_F2, 0xCA62C1D6u, 75, ORVO_W);

#undef ORVO_W0
#undef ORVO_R5
#undef ORVO_STEP
#undef ORVO_F3
#undef ORVO_F2
#undef ORVO_F1
#undef ORVO_W

    // Adds the working variables into the chaining state, as each block requires.
    h[0] += a;
    h[1] += b;
    h[2] += c;
    h[3] += d;
    h[4] += e;
  }
}

#ifdef ORVO_SHA1_X86
// One block's 80 rounds on the state (abcd, and e in the top lane), the
// message words given as four groups in the order the shuffle of a loaded
// block leaves them. Four rounds per sha1rnds4; the message schedule runs
// three groups ahead.
__attribute__((target("sha,sse4.1,ssse3"), always_inline)) inline void ShaNiRounds(__m128i& abcd, __m128i& e0,
                                                                                   __m128i m0, __m128i m1,
                                                                                   __m128i m2, __m128i m3) {
  // Saved for the addition into the state after round 79.
  const __m128i abcdSave = abcd;
  const __m128i eSave = e0;
  __m128i e1;
  // Rounds 0-3.
  e0 = _mm_add_epi32(e0, m0);
  e1 = abcd;
  // The immediate selects function and constant: 0 for rounds 0-19, 1 for 20-39, 2 for 40-59, 3
  // for 60-79.
  abcd = _mm_sha1rnds4_epu32(abcd, e0, 0);
  // Rounds 4-7.
  e1 = _mm_sha1nexte_epu32(e1, m1);
  e0 = abcd;
  abcd = _mm_sha1rnds4_epu32(abcd, e1, 0);
  // The schedule for words 16 onward starts while the first rounds still run.
  m0 = _mm_sha1msg1_epu32(m0, m1);
  // Rounds 8-11.
  e0 = _mm_sha1nexte_epu32(e0, m2);
  e1 = abcd;
  abcd = _mm_sha1rnds4_epu32(abcd, e0, 0);
  m1 = _mm_sha1msg1_epu32(m1, m2);
  m0 = _mm_xor_si128(m0, m2);

  // Group g uses message word group cur, finishes the schedule of next,
  // starts the one after and mixes into the one after that.
#define ORVO_GROUP(ein, eout, cur, next, after, later, f) \
  (ein) = _mm_sha1nexte_epu32(ein, cur);                  \
  (eout) = abcd;                                          \
  (next) = _mm_sha1msg2_epu32(next, cur);                 \
  abcd = _mm_sha1rnds4_epu32(abcd, ein, f);               \
  (later) = _mm_sha1msg1_epu32(later, cur);               \
  (after) = _mm_xor_si128(after, cur)

  // The four message registers trade roles each group, so the pattern repeats every four groups;
  // only f changes, at rounds 20, 40 and 60.
  ORVO_GROUP(e1, e0, m3, m0, m1, m2, 0);  // 12-15
  ORVO_GROUP(e0, e1, m0, m1, m2, m3, 0);  // 16-19
  ORVO_GROUP(e1, e0, m1, m2, m3, m0, 1);  // 20-23
  ORVO_GROUP(e0, e1, m2, m3, m0, m1, 1);  // 24-27
  ORVO_GROUP(e1, e0, m3, m0, m1, m2, 1);  // 28-31
  ORVO_GROUP(e0, e1, m0, m1, m2, m3, 1);  // 32-35
  ORVO_GROUP(e1, e0, m1, m2, m3, m0, 1);  // 36-39
  ORVO_GROUP(e0, e1, m2, m3, m0, m1, 2);  // 40-43
  ORVO_GROUP(e1, e0, m3, m0, m1, m2, 2);  // 44-47
  ORVO_GROUP(e0, e1, m0, m1, m2, m3, 2);  // 48-51
  ORVO_GROUP(e1, e0, m1, m2, m3, m0, 2);  // 52-55
  ORVO_GROUP(e0, e1, m2, m3, m0, m1, 2);  // 56-59
  ORVO_GROUP(e1, e0, m3, m0, m1, m2, 3);  // 60-63
  ORVO_GROUP(e0, e1, m0, m1, m2, m3, 3);  // 64-67
  ORVO_GROUP(e1, e0, m1, m2, m3, m0, 3);  // 68-71
#undef ORVO_GROUP
  // Rounds 72-75.
  e0 = _mm_sha1nexte_epu32(e0, m2);
  e1 = abcd;
  // Completes the message words for rounds 76-79.
  m3 = _mm_sha1msg2_epu32(m3, m2);
  abcd = _mm_sha1rnds4_epu32(abcd, e0, 3);
  // Rounds 76-79.
  e1 = _mm_sha1nexte_epu32(e1, m3);
  e0 = abcd;
  abcd = _mm_sha1rnds4_epu32(abcd, e1, 3);

  // After the last round, e is the a of four rounds back rotated by 30. sha1nexte performs that
  // rotation and adds the saved e in the top lane.
  e0 = _mm_sha1nexte_epu32(e0, eSave);
  abcd = _mm_add_epi32(abcd, abcdSave);
}

__attribute__((target("sha,sse4.1,ssse3"))) void CompressShaNi(uint32_t h[5], const uint8_t* data,
                                                               size_t blocks) {
  const __m128i kMask = _mm_set_epi64x(0x0001020304050607LL, 0x08090a0b0c0d0e0fLL);
  // The same lane shuffle on store puts h[0..3] back in memory order.
  __m128i abcd = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(h)), 0x1B);
  // e is kept in the top lane, the lane sha1rnds4 and sha1nexte take it from.
  __m128i e0 = _mm_set_epi32(static_cast<int>(h[4]), 0, 0, 0);
  for (; blocks > 0; --blocks, data += 64) {
    ShaNiRounds(abcd, e0, _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data)), kMask),
                _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 16)), kMask),
                _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 32)), kMask),
                _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 48)), kMask));
  }
  _mm_storeu_si128(reinterpret_cast<__m128i*>(h), _mm_shuffle_epi32(abcd, 0x1B));
  h[4] = static_cast<uint32_t>(_mm_extract_epi32(e0, 3));
}

// The iterated hash with everything in registers: each round's message is
// the digest before it (a to e), the 0x80 terminator, zeros and the length
// 160, which sit in the groups exactly as the state does.
__attribute__((target("sha,sse4.1,ssse3"))) void IterateShaNi(uint32_t h[5], uint32_t times) {
  // Each round restarts from the initial values, because every round hashes a fresh 20-byte
  // message.
  const __m128i kStartAbcd = _mm_set_epi32(static_cast<int>(kInit[0]), static_cast<int>(kInit[1]),
                                           static_cast<int>(kInit[2]), static_cast<int>(kInit[3]));
  const __m128i kStartE = _mm_set_epi32(static_cast<int>(kInit[4]), 0, 0, 0);
  // 160 in the lowest lane: the bit length of a 20-byte message.
  const __m128i kLength = _mm_set_epi32(0, 0, 0, kSHA1DigestSize * 8);
  const __m128i kZero = _mm_setzero_si128();
  __m128i digest = _mm_set_epi32(static_cast<int>(h[0]), static_cast<int>(h[1]), static_cast<int>(h[2]),
                                 static_cast<int>(h[3]));
  int e = static_cast<int>(h[4]);
  for (uint32_t round = 0; round < times; ++round) {
    __m128i abcd = kStartAbcd;
    __m128i e0 = kStartE;
    // Groups are the previous digest a-d, then e with the 0x80 terminator, then zeros, then the
    // length.
    ShaNiRounds(abcd, e0, digest, _mm_set_epi32(e, static_cast<int>(0x80000000u), 0, 0), kZero, kLength);
    // The digest stays in abcd's lane order between rounds; the lanes are shuffled only once at
    // the end.
    digest = abcd;
    e = _mm_extract_epi32(e0, 3);
  }
  _mm_storeu_si128(reinterpret_cast<__m128i*>(h), _mm_shuffle_epi32(digest, 0x1B));
  h[4] = static_cast<uint32_t>(e);
}

#endif

using CompressFn = void (*)(uint32_t*, const uint8_t*, size_t);

// Builds for other processors always use the portable form.
CompressFn ChooseCompress() {
#ifdef ORVO_SHA1_X86
  if (platform::CpuHasShaExtensions()) return CompressShaNi;
#endif
  return CompressPortable;
}

// Chosen once; a function-local static is initialised thread-safely.
CompressFn Compress() {
  static const CompressFn fn = ChooseCompress();
  return fn;
}

void AddBits(TSHA1Context* ctx, size_t bytes) {
  // The 64-bit count wraps modulo 2^64. Adding 2^29 bytes to zero gives 2^32 bits: low 0, high 1.
  const uint64_t bits = (uint64_t(ctx->bitCountHigh) << 32 | ctx->bitCountLow) + uint64_t(bytes) * 8;
  ctx->bitCountLow = static_cast<uint32_t>(bits);
  ctx->bitCountHigh = static_cast<uint32_t>(bits >> 32);
}

}  // namespace

void SHA1Init(TSHA1Context* ctx) {
  ctx->bitCountLow = 0;
  ctx->bitCountHigh = 0;
  std::memcpy(ctx->h, kInit, sizeof(kInit));
  std::memset(ctx->block, 0, sizeof(ctx->block));
  ctx->bytesInBlock = 0;
}

// Buffers a partial block, compresses whole blocks straight from the input without copying, and
// keeps the tail of under 64 bytes for the next call.
void SHA1Update(TSHA1Context* ctx, const void* data, size_t length) {
  if (length == 0) return;
  const uint8_t* p = static_cast<const uint8_t*>(data);
  AddBits(ctx, length);
  // With 60 bytes buffered and 10 new ones, 4 complete the block, which is compressed, and 6 are
  // buffered.
  if (ctx->bytesInBlock > 0) {
    const size_t take = std::min<size_t>(length, size_t(kSHA1BlockSize - ctx->bytesInBlock));
    std::memcpy(ctx->block + ctx->bytesInBlock, p, take);
    ctx->bytesInBlock += static_cast<int32_t>(take);
    p += take;
    length -= take;
    // Still short of a block, so all the input has been absorbed.
    if (ctx->bytesInBlock < kSHA1BlockSize) return;
    Compress()(ctx->h, ctx->block, 1);
    ctx->bytesInBlock = 0;
  }
  if (length >= size_t(kSHA1BlockSize)) {
    const size_t blocks = length / kSHA1BlockSize;
    Compress()(ctx->h, p, blocks);
    p += blocks * kSHA1BlockSize;
    length -= blocks * kSHA1BlockSize;
  }
  if (length > 0) {
    std::memcpy(ctx->block, p, length);
    ctx->bytesInBlock = static_cast<int32_t>(length);
  }
}

// Compresses the buffer whatever bytesInBlock says; callers fill it first.
void SHA1Transform(TSHA1Context* ctx) {
  Compress()(ctx->h, ctx->block, 1);
  ctx->bytesInBlock = 0;
}

void SHA1Final(TSHA1Context* ctx, uint8_t digest[kSHA1DigestSize]) {
  if (ctx == nullptr || digest == nullptr) return;
  int32_t n = ctx->bytesInBlock;
  // There is always room for 0x80, since bytesInBlock stays below 64.
  ctx->block[n++] = 0x80;
  // Fewer than 8 bytes remain for the length, so this block is zero-filled and compressed, and the
  // length goes into a fresh block. 56 buffered bytes give n = 57 and two compressions.
  if (n > 56) {
    std::memset(ctx->block + n, 0, size_t(kSHA1BlockSize - n));
    SHA1Transform(ctx);
    n = 0;
  }
  std::memset(ctx->block + n, 0, size_t(56 - n));
  // Bit count big-endian in the last 8 bytes, high word first.
  for (int i = 0; i < 4; ++i) {
    ctx->block[56 + i] = static_cast<uint8_t>(ctx->bitCountHigh >> (24 - 8 * i));
    ctx->block[60 + i] = static_cast<uint8_t>(ctx->bitCountLow >> (24 - 8 * i));
  }
  SHA1Transform(ctx);
  // h stays in the context for StoreDigest; SHA1 wipes the whole context afterwards.
  Wipe(ctx->block, sizeof(ctx->block));
  ctx->bitCountLow = 0;
  ctx->bitCountHigh = 0;
  StoreDigest(ctx->h, digest);
}

void SHA1(const void* data, size_t length, uint8_t digest[kSHA1DigestSize]) {
  TSHA1Context ctx;
  SHA1Init(&ctx);
  SHA1Update(&ctx, data, length);
  SHA1Final(&ctx, digest);
  SHA1Wipe(&ctx);
}

void SHA1Iterate(uint8_t digest[kSHA1DigestSize], uint32_t times, bool hardware) {
#ifdef ORVO_SHA1_X86
  // The register path runs only when the caller asks for it and the chosen compressor is the
  // hardware one.
  if (hardware && Compress() == CompressShaNi) {
    uint32_t h[5];
    for (size_t i = 0; i < 5; ++i) h[i] = LoadBE32(digest + 4 * i);
    IterateShaNi(h, times);
    StoreDigest(h, digest);
    Wipe(h, sizeof(h));
    return;
  }
#endif
  // The message, its 0x80 terminator and its length in bits (160), the
  // rest zero; each round writes its digest over the message.
  uint8_t block[kSHA1BlockSize] = {};
  std::memcpy(block, digest, kSHA1DigestSize);
  block[kSHA1DigestSize] = 0x80;
  // 160 fits in the last byte, so the other length bytes stay zero.
  block[kSHA1BlockSize - 1] = kSHA1DigestSize * 8;
  uint32_t h[5];
  for (uint32_t round = 0; round < times; ++round) {
    // Each round hashes the previous 20-byte digest as a complete message, starting again from the
    // initial values.
    std::memcpy(h, kInit, sizeof(kInit));
    CompressPortable(h, block, 1);
    // The new digest overwrites the message part of block; the terminator and length bytes stay in
    // place.
    StoreDigest(h, block);
  }
  std::memcpy(digest, block, kSHA1DigestSize);
  Wipe(block, sizeof(block));
  Wipe(h, sizeof(h));
}

void SHA1Wipe(TSHA1Context* ctx) { Wipe(ctx, sizeof(*ctx)); }

bool SHA1UsesHardware() { return Compress() != CompressPortable; }

// false forces the portable form; true uses the chosen compressor, which may itself be portable.
void SHA1CompressBlocks(uint32_t h[5], const uint8_t* data, size_t blocks, bool hardware) {
  (hardware ? Compress() : CompressPortable)(h, data, blocks);
}

}  // namespace orvo::signature

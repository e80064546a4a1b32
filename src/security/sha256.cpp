// SHA-256 compression in two forms: the processor's SHA extensions where
// the CPU has them (chosen once at first use), else a fully unrolled
// portable form with the round constants as immediates.
#include "security/sha256.h"

#include <cstring>

#include "core/memory.h"
#include "platform/cpu_features.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
// Marks builds where the SHA-extension compression is compiled in; ChooseCompress still checks the
// running CPU before using it.
#define ORVO_SHA256_X86 1
#endif

namespace orvo::security {
namespace {

// The eight words SHA256Init copies into the state, so every message starts from them.
constexpr uint32_t kInit[8] = {0x6a09e667u, 0xbb67ae85u, 0x3c6ef372u, 0xa54ff53au,
                               0x510e527fu, 0x9b05688cu, 0x1f83d9abu, 0x5be0cd19u};

// One constant per round, indexed by round number in both compressions; CompressShaNi reads them
// as sixteen 128-bit groups of four, so the array must stay 64 contiguous words.
constexpr uint32_t kK[64] = {
    0x428a2f98u, 0x71374491u, 0xb5c0fbcfu, 0xe9b5dba5u, 0x3956c25bu, 0x59f111f1u, 0x923f82a4u, 0xab1c5ed5u,
    0xd807aa98u, 0x12835b01u, 0x243185beu, 0x550c7dc3u, 0x72be5d74u, 0x80deb1feu, 0x9bdc06a7u, 0xc19bf174u,
    0xe49b69c1u, 0xefbe4786u, 0x0fc19dc6u, 0x240ca1ccu, 0x2de92c6fu, 0x4a7484aau, 0x5cb0a9dcu, 0x76f988dau,
    0x983e5152u, 0xa831c66du, 0xb00327c8u, 0xbf597fc7u, 0xc6e00bf3u, 0xd5a79147u, 0x06ca6351u, 0x14292967u,
    0x27b70a85u, 0x2e1b2138u, 0x4d2c6dfcu, 0x53380d13u, 0x650a7354u, 0x766a0abbu, 0x81c2c92eu, 0x92722c85u,
    0xa2bfe8a1u, 0xa81a664bu, 0xc24b8b70u, 0xc76c51a3u, 0xd192e819u, 0xd6990624u, 0xf40e3585u, 0x106aa070u,
    0x19a4c116u, 0x1e376c08u, 0x2748774cu, 0x34b0bcb5u, 0x391c0cb3u, 0x4ed8aa4au, 0x5b9cca4fu, 0x682e6ff3u,
    0x748f82eeu, 0x78a5636fu, 0x84c87814u, 0x8cc70208u, 0x90befffau, 0xa4506cebu, 0xbef9a3f7u, 0xc67178f2u};

// Right rotation; n is a literal between 2 and 25 at every use here, so neither shift reaches 32.
inline uint32_t Rotr(uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

// Message words are big-endian. memcpy avoids unaligned access, and the byte swap is compiled only
// on little-endian hosts.
inline uint32_t LoadBE32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  v = __builtin_bswap32(v);
#endif
  return v;
}

// The inverse of LoadBE32, used for the length field and the digest.
inline void StoreBE32(uint8_t* p, uint32_t v) {
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  v = __builtin_bswap32(v);
#endif
  std::memcpy(p, &v, 4);
}

// The 64 rounds written out through a 16-word rolling schedule; the
// variables rotate by macro arguments instead of by moves.
void CompressPortable(uint32_t st[8], const uint8_t* data, size_t blocks) {
  // Each pass consumes one 64-byte block; st carries the chaining value between blocks and between
  // calls.
  for (; blocks > 0; --blocks, data += 64) {
    uint32_t w[16];
    for (int i = 0; i < 16; ++i) w[i] = LoadBE32(data + 4 * i);
    uint32_t a = st[0], b = st[1], c = st[2], d = st[3], e = st[4], f = st[5], g = st[6], h = st[7];

#define ORVO_S0(x) (Rotr(x, 2) ^ Rotr(x, 13) ^ Rotr(x, 22))
#define ORVO_S1(x) (Rotr(x, 6) ^ Rotr(x, 11) ^ Rotr(x, 25))
#define ORVO_s0(x) (Rotr(x, 7) ^ Rotr(x, 18) ^ ((x) >> 3))
#define ORVO_s1(x) (Rotr(x, 17) ^ Rotr(x, 19) ^ ((x) >> 10))
#define ORVO_CH(x, y, z) ((z) ^ ((x) & ((y) ^ (z))))
#define ORVO_MAJ(x, y, z) (((x) & (y)) | ((z) & ((x) | (y))))
// Expands the schedule in place: for round i of 16 or more, w[i&15] still holds W[i-16], and
// offsets 14, 9 and 1 mod 16 give W[i-2], W[i-7] and W[i-15]. Example: at i = 16, w[0] gains
// s1(w[14]) + w[9] + s0(w[1]).
#define ORVO_W(i) (w[(i)&15] += ORVO_s1(w[((i) + 14) & 15]) + w[((i) + 9) & 15] + ORVO_s0(w[((i) + 1) & 15]))
// Only d and h change in a round: d gains t1 and h becomes the new a. Passing the names shifted by
// one place per round in ORVO_R8 replaces the eight moves of the usual form.
#define ORVO_ROUND(a, b, c, d, e, f, g, h, k, x)                   \
  do {                                                             \
    const uint32_t t1 = h + ORVO_S1(e) + ORVO_CH(e, f, g) + k + x; \
    d += t1;                                                       \
    h = t1 + ORVO_S0(a) + ORVO_MAJ(a, b, c);                       \
  } while (0)
// Eight rounds make one full rotation, so after each group a..h again hold the same roles and
// groups can follow each other directly.
#define ORVO_R8(i, wexpr)                                          \
  ORVO_ROUND(a, b, c, d, e, f, g, h, kK[(i) + 0], wexpr((i) + 0)); \
  ORVO_ROUND(h, a, b, c, d, e, f, g, kK[(i) + 1], wexpr((i) + 1)); \
  ORVO_ROUND(g, h, a, b, c, d, e, f, kK[(i) + 2], wexpr((i) + 2)); \
  ORVO_ROUND(f, g, h, a, b, c, d, e, kK[(i) + 3], wexpr((i) + 3)); \
  ORVO_ROUND(e, f, g, h, a, b, c, d, kK[(i) + 4], wexpr((i) + 4)); \
  ORVO_ROUND(d, e, f, g, h, a, b, c, kK[(i) + 5], wexpr((i) + 5)); \
  ORVO_ROUND(c, d, e, f, g, h, a, b, kK[(i) + 6], wexpr((i) + 6)); \
  ORVO_ROUND(b, c, d, e, f, g, h, a, kK[(i) + 7], wexpr((i) + 7))
#define ORVO_W0(i) w[(i)]

    // Rounds 0-15 use the block's words as loaded; from round 16 on, ORVO_W expands the schedule
    // before each round.
    ORVO_R8(0, ORVO_W0);
    ORVO_R8(8, ORVO_W0);
    ORVO_R8(16, ORVO_W);
    ORVO_R8(24, ORVO_W);
    ORVO_R8(32, ORVO_W);
    ORVO_R8(40, ORVO_W);
    ORVO_R8(48, ORVO_W);
    ORVO_R8(56, ORVO_W);

#undef ORVO_W0
#undef ORVO_R8
#undef ORVO_ROUND
#undef ORVO_W
#undef ORVO_MAJ
#undef ORVO_CH
#undef ORVO_s1
#undef ORVO_s0
#undef ORVO_S1
#undef ORVO_S0

    // Feed-forward: the block's result is added to the chaining value.
    st[0] += a;
    st[1] += b;
    st[2] += c;
    st[3] += d;
    st[4] += e;
    st[5] += f;
    st[6] += g;
    st[7] += h;
  }
}

#ifdef ORVO_SHA256_X86
// Two rounds per sha256rnds2; the state lives as ABEF and CDGH. The
// schedule of group i+1 is finished (msg2) and the one of group i+3 started
// (msg1) while group i runs.
__attribute__((target("sha,sse4.1,ssse3"))) void CompressShaNi(uint32_t st[8], const uint8_t* data,
                                                               size_t blocks) {
  // Byte shuffle that reverses each 4-byte word, turning the block's big-endian words into host
  // order.
  const __m128i kMask = _mm_set_epi64x(0x0c0d0e0f08090a0bLL, 0x0405060700010203LL);
  // Repacks st from A..H order into the two registers sha256rnds2 works on: s0 holds A, B, E, F
  // and s1 holds C, D, G, H.
  __m128i tmp = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(st)), 0xB1);
  __m128i s1 = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(st + 4)), 0x1B);
  __m128i s0 = _mm_alignr_epi8(tmp, s1, 8);
  s1 = _mm_blend_epi16(s1, tmp, 0xF0);
  const __m128i* k = reinterpret_cast<const __m128i*>(kK);

  for (; blocks > 0; --blocks, data += 64) {
    // The chaining value is kept for the feed-forward at the end of the block.
    const __m128i abefSave = s0;
    const __m128i cdghSave = s1;
    __m128i m[4];
    __m128i msg;
    for (int i = 0; i < 4; ++i)
      m[i] = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 16 * i)), kMask);

#define ORVO_RNDS(kv)                          \
  msg = _mm_add_epi32(kv, _mm_loadu_si128(k)); \
  s1 = _mm_sha256rnds2_epu32(s1, s0, msg);     \
  msg = _mm_shuffle_epi32(msg, 0x0E);          \
  s0 = _mm_sha256rnds2_epu32(s0, s1, msg)
    // Groups 0-2: message words straight from the block.
    msg = _mm_add_epi32(m[0], _mm_loadu_si128(k + 0));
    // Each sha256rnds2 runs two rounds using the low two words of msg; the 0x0E shuffle moves the
    // upper two down for the next two rounds.
    s1 = _mm_sha256rnds2_epu32(s1, s0, msg);
    s0 = _mm_sha256rnds2_epu32(s0, s1, _mm_shuffle_epi32(msg, 0x0E));
    msg = _mm_add_epi32(m[1], _mm_loadu_si128(k + 1));
    s1 = _mm_sha256rnds2_epu32(s1, s0, msg);
    s0 = _mm_sha256rnds2_epu32(s0, s1, _mm_shuffle_epi32(msg, 0x0E));
    // Starts the schedule of words 16-19 in m[0], which has already been consumed; group 3
    // finishes it with msg2.
    m[0] = _mm_sha256msg1_epu32(m[0], m[1]);
    msg = _mm_add_epi32(m[2], _mm_loadu_si128(k + 2));
    s1 = _mm_sha256rnds2_epu32(s1, s0, msg);
    s0 = _mm_sha256rnds2_epu32(s0, s1, _mm_shuffle_epi32(msg, 0x0E));
    m[1] = _mm_sha256msg1_epu32(m[1], m[2]);
#undef ORVO_RNDS

    // Group i uses m[i%4]; it completes m[(i+1)%4] and starts m[(i+3)%4].
#define ORVO_GROUP(i, withMsg1)                                                           \
  do {                                                                                    \
    __m128i& cur = m[(i)&3];                                                              \
    __m128i& prev = m[((i) + 3) & 3];                                                     \
    __m128i& next = m[((i) + 1) & 3];                                                     \
    msg = _mm_add_epi32(cur, _mm_loadu_si128(k + (i)));                                   \
    s1 = _mm_sha256rnds2_epu32(s1, s0, msg);                                              \
    next = _mm_sha256msg2_epu32(_mm_add_epi32(next, _mm_alignr_epi8(cur, prev, 4)), cur); \
    s0 = _mm_sha256rnds2_epu32(s0, s1, _mm_shuffle_epi32(msg, 0x0E));                     \
    if (withMsg1) prev = _mm_sha256msg1_epu32(prev, cur);                                 \
  } while (0)
    // Groups 3-14 each run four rounds while finishing the next group's words. msg1 stops after
    // group 12, because group 12 already starts m[3] for group 15, the last one.
    ORVO_GROUP(3, true);
    ORVO_GROUP(4, true);
    ORVO_GROUP(5, true);
    ORVO_GROUP(6, true);
    ORVO_GROUP(7, true);
    ORVO_GROUP(8, true);
    ORVO_GROUP(9, true);
    ORVO_GROUP(10, true);
    ORVO_GROUP(11, true);
    ORVO_GROUP(12, true);
    ORVO_GROUP(13, false);
    ORVO_GROUP(14, false);
#undef ORVO_GROUP
    // Group 15: its words were finished by group 14, so no schedule work remains.
    msg = _mm_add_epi32(m[3], _mm_loadu_si128(k + 15));
    s1 = _mm_sha256rnds2_epu32(s1, s0, msg);
    s0 = _mm_sha256rnds2_epu32(s0, s1, _mm_shuffle_epi32(msg, 0x0E));

    s0 = _mm_add_epi32(s0, abefSave);
    s1 = _mm_add_epi32(s1, cdghSave);
  }
  // Undoes the ABEF/CDGH packing so st is back in A..H order for the caller or a later portable
  // call.
  tmp = _mm_shuffle_epi32(s0, 0x1B);
  s1 = _mm_shuffle_epi32(s1, 0xB1);
  s0 = _mm_blend_epi16(tmp, s1, 0xF0);
  s1 = _mm_alignr_epi8(s1, tmp, 8);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(st), s0);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(st + 4), s1);
}

#endif

using CompressFn = void (*)(uint32_t*, const uint8_t*, size_t);

// The hardware form is chosen only when it is compiled in and the running CPU reports the SHA
// extensions; otherwise the portable form is used.
CompressFn ChooseCompress() {
#ifdef ORVO_SHA256_X86
  if (platform::CpuHasShaExtensions()) return CompressShaNi;
#endif
  return CompressPortable;
}

// Chosen once; a function-local static is initialised thread-safely.
CompressFn Compress() {
  static const CompressFn fn = ChooseCompress();
  return fn;
}

void AddBytes(TSHA256Context* c, size_t n) {
  // The byte count is kept in two 32-bit words; joining them into 64 bits carries any overflow of
  // the low word into the high word.
  const uint64_t total = (uint64_t(c->countHigh) << 32 | c->countLow) + n;
  c->countLow = static_cast<uint32_t>(total);
  c->countHigh = static_cast<uint32_t>(total >> 32);
}

}  // namespace

void SHA256Init(TSHA256Context* c) {
  c->countLow = 0;
  c->countHigh = 0;
  std::memcpy(c->state, kInit, sizeof kInit);
}

void SHA256Update(TSHA256Context* c, const void* data, size_t n) {
  if (n == 0) return;
  const uint8_t* p = static_cast<const uint8_t*>(data);
  // The number of bytes already waiting in c->block is the count mod 64, read before AddBytes
  // changes it.
  const size_t used = c->countLow & 63u;
  AddBytes(c, n);
  if (used > 0) {
    // Tops up the partial block. Example: used = 60 and n = 10 takes 4 bytes, compresses the block
    // and leaves 6 for the later steps.
    const size_t take = n < kSha256BlockSize - used ? n : kSha256BlockSize - used;
    std::memcpy(c->block + used, p, take);
    p += take;
    n -= take;
    // Still short of 64 bytes: the data stays buffered and nothing is compressed.
    if (used + take < kSha256BlockSize) return;
    Compress()(c->state, c->block, 1);
  }
  // Whole blocks go straight from the caller's buffer; the masks work because the block size is a
  // power of two. Example: n = 150 compresses 2 blocks, skips 128 bytes and keeps 22.
  if (n >= kSha256BlockSize) {
    Compress()(c->state, p, n / kSha256BlockSize);
    p += n & ~(kSha256BlockSize - 1);
    n &= kSha256BlockSize - 1;
  }
  // The tail, under 64 bytes, starts a new partial block at offset 0.
  if (n > 0) std::memcpy(c->block, p, n);
}

void SHA256Final(TSHA256Context* c, uint8_t digest[32]) {
  size_t used = c->countLow & 63u;
  // The total message length in bits, which the padding's final 8 bytes carry.
  const uint64_t bits = (uint64_t(c->countHigh) << 32 | c->countLow) << 3;
  // The 0x80 marker always fits because used is at most 63. If more than 56 bytes are then in use,
  // the 8-byte length cannot fit, so this block is zero-filled and compressed and the length goes
  // into a fresh block. Example: used = 56 becomes 57 and forces the extra block.
  c->block[used++] = 0x80;
  if (used > 56) {
    std::memset(c->block + used, 0, kSha256BlockSize - used);
    Compress()(c->state, c->block, 1);
    used = 0;
  }
  std::memset(c->block + used, 0, 56 - used);
  StoreBE32(c->block + 56, static_cast<uint32_t>(bits >> 32));
  StoreBE32(c->block + 60, static_cast<uint32_t>(bits));
  Compress()(c->state, c->block, 1);
  // The digest is the state words written big-endian; the context is wiped afterwards, so it must
  // be re-initialised before any reuse.
  for (int i = 0; i < 8; ++i) StoreBE32(digest + 4 * i, c->state[i]);
  Wipe(c, sizeof *c);
}

// Null pieces with zero length are harmless, because SHA256Update returns before touching the
// pointer when n is 0.
void SHA256(const void* a, size_t na, const void* b, size_t nb, const void* c, size_t nc,
            uint8_t digest[32]) {
  TSHA256Context ctx;
  SHA256Init(&ctx);
  SHA256Update(&ctx, a, na);
  SHA256Update(&ctx, b, nb);
  SHA256Update(&ctx, c, nc);
  SHA256Final(&ctx, digest);
}

// True only when ChooseCompress picked the SHA-extension form.
bool SHA256UsesHardware() { return Compress() != CompressPortable; }

void SHA256CompressBlocks(uint32_t state[8], const uint8_t* data, size_t blocks, bool hardware) {
  (hardware ? Compress() : CompressPortable)(state, data, blocks);
}

}  // namespace orvo::security

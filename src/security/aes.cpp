// AES in two forms. The table form runs the cipher and the equivalent
// inverse cipher on 32-bit words with four 256-word tables each; every
// table is computed at compile time from the field arithmetic, so nothing
// is built or stored at run time. The instruction form keeps the same key
// schedule (byte-swapped into memory order) and interleaves eight blocks in
// CBC decryption, where the blocks are independent.
#include "security/aes.h"

#include <array>
#include <cstring>

#include "core/memory.h"
#include "platform/cpu_features.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
// ORVO_AES_X86 gates every instruction-form function and every branch on c->hardware. On other
// targets only the table form is compiled, and AESHardwareAvailable returns false.
#define ORVO_AES_X86 1
#endif

namespace orvo::security {
namespace {

// Multiplies by 2 in GF(2^8): shift left, and when the top bit falls out, reduce by XORing 0x1B.
// Example: Xtime(0x57) = 0xAE, and Xtime(0x80) = 0x00 ^ 0x1B = 0x1B.
constexpr uint8_t Xtime(uint8_t a) { return static_cast<uint8_t>((a << 1) ^ ((a & 0x80) ? 0x1B : 0)); }

// Shift-and-add: for each set bit of b, XORs in the current multiple of a, doubling a each step.
// Example: Mul(0x57, 0x13) uses bits 0, 1 and 4, so 0x57 ^ 0xAE ^ 0x07 = 0xFE.
constexpr uint8_t Mul(uint8_t a, uint8_t b) {
  uint8_t r = 0;
  while (b != 0) {
    if (b & 1) r ^= a;
    a = Xtime(a);
    b >>= 1;
  }
  return r;
}

constexpr uint8_t Inverse(uint8_t a) {
  // a^254 is the inverse in GF(2^8) (and maps 0 to 0).
  uint8_t r = 1;
  uint8_t base = a;
  // Square-and-multiply over the exponent 254 (binary 11111110); e halves each pass, so there are
  // eight passes.
  for (int e = 254; e != 0; e >>= 1) {
    if (e & 1) r = Mul(r, base);
    base = Mul(base, base);
  }
  // The loop already yields 0 for a == 0; the ternary states that mapping outright, and the affine
  // step then turns it into 0x63.
  return a == 0 ? 0 : r;
}

// Called only with n from 1 to 4 here, so neither shift reaches 8.
constexpr uint8_t Rotl8(uint8_t x, int n) { return static_cast<uint8_t>((x << n) | (x >> (8 - n))); }

// Each entry is the field inverse of i passed through the affine map (XOR of four rotations and
// 0x63). Example: i = 0 has inverse 0, so s[0] = 0x63.
constexpr std::array<uint8_t, 256> MakeSbox() {
  std::array<uint8_t, 256> s{};
  for (int i = 0; i < 256; ++i) {
    const uint8_t b = Inverse(static_cast<uint8_t>(i));
    s[i] = static_cast<uint8_t>(b ^ Rotl8(b, 1) ^ Rotl8(b, 2) ^ Rotl8(b, 3) ^ Rotl8(b, 4) ^ 0x63);
  }
  return s;
}

constexpr std::array<uint8_t, 256> kSbox = MakeSbox();

constexpr std::array<uint8_t, 256> MakeInvSbox() {
  std::array<uint8_t, 256> s{};
  // kSbox is a permutation, so each of the 256 slots is written exactly once.
  for (int i = 0; i < 256; ++i) s[kSbox[i]] = static_cast<uint8_t>(i);
  return s;
}

constexpr std::array<uint8_t, 256> kInvSbox = MakeInvSbox();

// Packs four bytes big-endian: a, the first byte of a column in memory, becomes the top byte.
constexpr uint32_t Word(uint8_t a, uint8_t b, uint8_t c, uint8_t d) {
  return uint32_t(a) << 24 | uint32_t(b) << 16 | uint32_t(c) << 8 | uint32_t(d);
}

// Guards n == 0, because shifting a 32-bit value by 32 is undefined.
constexpr uint32_t Rotr32(uint32_t x, int n) { return n == 0 ? x : (x >> n) | (x << (32 - n)); }

using Tables = std::array<std::array<uint32_t, 256>, 4>;

// Te[k][x]: the MixColumns column of S(x), rotated right by 8k bits.
constexpr Tables MakeEncTables() {
  Tables t{};
  for (int i = 0; i < 256; ++i) {
    const uint8_t s = kSbox[i];
    // (2s, s, s, 3s) is the MixColumns image of a column holding S(x) in its top row and zeros
    // elsewhere. The rotations give the same contribution for the other three rows, so one column
    // of a round costs four lookups and XORs.
    const uint32_t w = Word(Mul(s, 2), s, s, Mul(s, 3));
    for (int k = 0; k < 4; ++k) t[k][i] = Rotr32(w, 8 * k);
  }
  return t;
}

// Td[k][x]: the InvMixColumns column of InvS(x), rotated likewise.
constexpr Tables MakeDecTables() {
  Tables t{};
  for (int i = 0; i < 256; ++i) {
    const uint8_t s = kInvSbox[i];
    // 14, 9, 13 and 11 form the first column of the InvMixColumns matrix.
    const uint32_t w = Word(Mul(s, 14), Mul(s, 9), Mul(s, 13), Mul(s, 11));
    for (int k = 0; k < 4; ++k) t[k][i] = Rotr32(w, 8 * k);
  }
  return t;
}

// Each table set is 4 x 256 words, computed by the constexpr functions above.
constexpr Tables kTe = MakeEncTables();
constexpr Tables kTd = MakeDecTables();

// Successive powers of 2 in GF(2^8): doubling 0x80 wraps to 0x1B, then 0x36. AES-128 uses the most
// of them, indices 0 to 9.
constexpr uint8_t kRcon[10] = {0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80, 0x1B, 0x36};

// State words are big-endian, so byte 0 of each column is the top byte, matching Word and the
// table layout.
inline uint32_t LoadBE32(const uint8_t* p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

inline void StoreBE32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 24);
  p[1] = static_cast<uint8_t>(v >> 16);
  p[2] = static_cast<uint8_t>(v >> 8);
  p[3] = static_cast<uint8_t>(v);
}

inline uint32_t SubWord(uint32_t w) {
  return Word(kSbox[w >> 24], kSbox[(w >> 16) & 0xFF], kSbox[(w >> 8) & 0xFF], kSbox[w & 0xFF]);
}

// InvMixColumns of a round-key word: undo the S-box the Td tables include.
inline uint32_t InvMixWord(uint32_t w) {
  // Td already includes InvS. Feeding it S(b) cancels that, leaving only InvMixColumns of the key
  // bytes.
  return kTd[0][kSbox[w >> 24]] ^ kTd[1][kSbox[(w >> 16) & 0xFF]] ^ kTd[2][kSbox[(w >> 8) & 0xFF]] ^
         kTd[3][kSbox[w & 0xFF]];
}

void ExpandKey(TAESContext* c, const uint8_t* key, int32_t bits) {
  // Any bits value other than 256 or 192 is taken as 128. That gives 10, 12 or 14 rounds and 44,
  // 52 or 60 words, all within the 64-word arrays.
  const int nk = bits == 256 ? 8 : bits == 192 ? 6 : 4;
  c->rounds = nk + 6;
  const int total = 4 * (c->rounds + 1);
  uint32_t* w = c->encKeys;
  for (int i = 0; i < nk; ++i) w[i] = LoadBE32(key + 4 * i);
  for (int i = nk; i < total; ++i) {
    uint32_t t = w[i - 1];
    // Every nk-th word gets RotWord, SubWord and the round constant. Example for AES-128: i = 4
    // uses kRcon[0] = 0x01, and i = 40 uses kRcon[9] = 0x36.
    if (i % nk == 0)
      t = SubWord((t << 8) | (t >> 24)) ^ (uint32_t(kRcon[i / nk - 1]) << 24);
    else if (nk > 6 && i % nk == 4)
      t = SubWord(t);
    w[i] = w[i - nk] ^ t;
  }
  // Equivalent inverse cipher: rounds in reverse order, InvMixColumns on
  // all but the first and the last.
  uint32_t* d = c->decKeys;
  // Stores the rounds in reverse, so DecryptTable and the aesdec path walk decKeys forward just as
  // encryption walks encKeys. For AES-128, d[0..3] = w[40..43] and d[40..43] = w[0..3].
  for (int r = 0; r <= c->rounds; ++r)
    for (int j = 0; j < 4; ++j) {
      const uint32_t k = w[4 * (c->rounds - r) + j];
      // The first and last keys meet no InvMixColumns in the inverse cipher, so they stay as they
      // are. The middle keys are transformed so that AddRoundKey can follow InvMixColumns inside
      // each table round.
      d[4 * r + j] = (r == 0 || r == c->rounds) ? k : InvMixWord(k);
    }
}

void EncryptTable(const TAESContext* c, const uint8_t in[16], uint8_t out[16]) {
  const uint32_t* rk = c->encKeys;
  // Initial AddRoundKey; the loop then runs rounds - 1 full table rounds, and the last round below
  // uses the bare S-box without MixColumns.
  uint32_t s0 = LoadBE32(in) ^ rk[0], s1 = LoadBE32(in + 4) ^ rk[1];
  uint32_t s2 = LoadBE32(in + 8) ^ rk[2], s3 = LoadBE32(in + 12) ^ rk[3];
  const auto& t0 = kTe[0];
  const auto& t1 = kTe[1];
  const auto& t2 = kTe[2];
  const auto& t3 = kTe[3];
  for (int r = 1; r < c->rounds; ++r) {
    rk += 4;
    // ShiftRows is folded into the indexing: output column c takes row r from s[(c + r) mod 4].
    // Hence u0 draws from s0, s1, s2, s3 and u1 from s1, s2, s3, s0.
    const uint32_t u0 = t0[s0 >> 24] ^ t1[(s1 >> 16) & 0xFF] ^ t2[(s2 >> 8) & 0xFF] ^ t3[s3 & 0xFF] ^ rk[0];
    const uint32_t u1 = t0[s1 >> 24] ^ t1[(s2 >> 16) & 0xFF] ^ t2[(s3 >> 8) & 0xFF] ^ t3[s0 & 0xFF] ^ rk[1];
    const uint32_t u2 = t0[s2 >> 24] ^ t1[(s3 >> 16) & 0xFF] ^ t2[(s0 >> 8) & 0xFF] ^ t3[s1 & 0xFF] ^ rk[2];
    const uint32_t u3 = t0[s3 >> 24] ^ t1[(s0 >> 16) & 0xFF] ^ t2[(s1 >> 8) & 0xFF] ^ t3[s2 & 0xFF] ^ rk[3];
    s0 = u0;
    s1 = u1;
    s2 = u2;
    s3 = u3;
  }
  // rk now points at word 4 * rounds, the final round key.
  rk += 4;
  const auto& s = kSbox;
  StoreBE32(out, Word(s[s0 >> 24], s[(s1 >> 16) & 0xFF], s[(s2 >> 8) & 0xFF], s[s3 & 0xFF]) ^ rk[0]);
  StoreBE32(out + 4, Word(s[s1 >> 24], s[(s2 >> 16) & 0xFF], s[(s3 >> 8) & 0xFF], s[s0 & 0xFF]) ^ rk[1]);
  StoreBE32(out + 8, Word(s[s2 >> 24], s[(s3 >> 16) & 0xFF], s[(s0 >> 8) & 0xFF], s[s1 & 0xFF]) ^ rk[2]);
  StoreBE32(out + 12, Word(s[s3 >> 24], s[(s0 >> 16) & 0xFF], s[(s1 >> 8) & 0xFF], s[s2 & 0xFF]) ^ rk[3]);
}

void DecryptTable(const TAESContext* c, const uint8_t in[16], uint8_t out[16]) {
  // Same shape as EncryptTable, using the reversed, pre-mixed keys of ExpandKey.
  const uint32_t* rk = c->decKeys;
  uint32_t s0 = LoadBE32(in) ^ rk[0], s1 = LoadBE32(in + 4) ^ rk[1];
  uint32_t s2 = LoadBE32(in + 8) ^ rk[2], s3 = LoadBE32(in + 12) ^ rk[3];
  const auto& t0 = kTd[0];
  const auto& t1 = kTd[1];
  const auto& t2 = kTd[2];
  const auto& t3 = kTd[3];
  for (int r = 1; r < c->rounds; ++r) {
    rk += 4;
    // InvShiftRows shifts the other way: column c takes row r from s[(c - r) mod 4], so s3 feeds
    // row 1 of u0.
    const uint32_t u0 = t0[s0 >> 24] ^ t1[(s3 >> 16) & 0xFF] ^ t2[(s2 >> 8) & 0xFF] ^ t3[s1 & 0xFF] ^ rk[0];
    const uint32_t u1 = t0[s1 >> 24] ^ t1[(s0 >> 16) & 0xFF] ^ t2[(s3 >> 8) & 0xFF] ^ t3[s2 & 0xFF] ^ rk[1];
    const uint32_t u2 = t0[s2 >> 24] ^ t1[(s1 >> 16) & 0xFF] ^ t2[(s0 >> 8) & 0xFF] ^ t3[s3 & 0xFF] ^ rk[2];
    const uint32_t u3 = t0[s3 >> 24] ^ t1[(s2 >> 16) & 0xFF] ^ t2[(s1 >> 8) & 0xFF] ^ t3[s0 & 0xFF] ^ rk[3];
    s0 = u0;
    s1 = u1;
    s2 = u2;
    s3 = u3;
  }
  rk += 4;
  // The final inverse round applies InvSubBytes and InvShiftRows with no InvMixColumns.
  const auto& s = kInvSbox;
  StoreBE32(out, Word(s[s0 >> 24], s[(s3 >> 16) & 0xFF], s[(s2 >> 8) & 0xFF], s[s1 & 0xFF]) ^ rk[0]);
  StoreBE32(out + 4, Word(s[s1 >> 24], s[(s0 >> 16) & 0xFF], s[(s3 >> 8) & 0xFF], s[s2 & 0xFF]) ^ rk[1]);
  StoreBE32(out + 8, Word(s[s2 >> 24], s[(s1 >> 16) & 0xFF], s[(s0 >> 8) & 0xFF], s[s3 & 0xFF]) ^ rk[2]);
  StoreBE32(out + 12, Word(s[s3 >> 24], s[(s2 >> 16) & 0xFF], s[(s1 >> 8) & 0xFF], s[s0 & 0xFF]) ^ rk[3]);
}

// dst may equal a, which the CBC encrypt loop relies on.
inline void Xor16(uint8_t* dst, const uint8_t* a, const uint8_t* b) {
  for (int i = 0; i < 16; ++i) dst[i] = static_cast<uint8_t>(a[i] ^ b[i]);
}

#ifdef ORVO_AES_X86
// Enables the AES and SSE4.1 instructions per function, so the rest of the file builds without
// those flags. These functions are reached only when c->hardware is set, and AESSetKey sets it
// only after the CPU check.
#define ORVO_AESNI __attribute__((target("aes,sse4.1")))

ORVO_AESNI inline __m128i Key(const uint32_t* keys, int r) {
  // AESSetKey has byte-swapped the words, so four of them load as the 16 round-key bytes in memory
  // order.
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(keys + 4 * r));
}

ORVO_AESNI inline __m128i EncryptOne(const uint32_t* keys, int rounds, __m128i b) {
  b = _mm_xor_si128(b, Key(keys, 0));
  // aesenc performs a full round including MixColumns; aesenclast omits it, matching the final
  // round.
  for (int r = 1; r < rounds; ++r) b = _mm_aesenc_si128(b, Key(keys, r));
  return _mm_aesenclast_si128(b, Key(keys, rounds));
}

ORVO_AESNI inline __m128i DecryptOne(const uint32_t* keys, int rounds, __m128i b) {
  b = _mm_xor_si128(b, Key(keys, 0));
  // aesdec expects keys already passed through InvMixColumns, which decKeys hold for the middle
  // rounds.
  for (int r = 1; r < rounds; ++r) b = _mm_aesdec_si128(b, Key(keys, r));
  return _mm_aesdeclast_si128(b, Key(keys, rounds));
}

ORVO_AESNI void CbcEncryptNi(const TAESContext* c, uint8_t iv[16], const uint8_t* in, uint8_t* out,
                             size_t blocks) {
  // The chain makes every block wait for the one before: keep the keys in
  // registers and run one block at a time.
  const int rounds = c->rounds;
  // Fifteen slots cover the 14 rounds of a 256-bit key.
  __m128i k[15];
  for (int r = 0; r <= rounds; ++r) k[r] = Key(c->encKeys, r);
  __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(iv));
  // x carries the previous cipher block, starting with the IV, into the XOR with the next
  // plaintext block.
  for (size_t i = 0; i < blocks; ++i) {
    x = _mm_xor_si128(x, _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 16 * i)));
    x = _mm_xor_si128(x, k[0]);
    x = _mm_aesenc_si128(x, k[1]);
    x = _mm_aesenc_si128(x, k[2]);
    x = _mm_aesenc_si128(x, k[3]);
    x = _mm_aesenc_si128(x, k[4]);
    x = _mm_aesenc_si128(x, k[5]);
    x = _mm_aesenc_si128(x, k[6]);
    x = _mm_aesenc_si128(x, k[7]);
    x = _mm_aesenc_si128(x, k[8]);
    x = _mm_aesenc_si128(x, k[9]);
    // Rounds 1 to 9 are common to all key sizes; 12-round keys add two more and 14-round keys two
    // more again. k[rounds] is always the last key.
    if (rounds > 10) {
      x = _mm_aesenc_si128(x, k[10]);
      x = _mm_aesenc_si128(x, k[11]);
      if (rounds > 12) {
        x = _mm_aesenc_si128(x, k[12]);
        x = _mm_aesenc_si128(x, k[13]);
      }
    }
    x = _mm_aesenclast_si128(x, k[rounds]);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16 * i), x);
  }
  // The IV ends as the last cipher block, so a later call continues the same chain.
  _mm_storeu_si128(reinterpret_cast<__m128i*>(iv), x);
}

ORVO_AESNI void CbcDecryptNi(const TAESContext* c, uint8_t iv[16], const uint8_t* in, uint8_t* out,
                             size_t blocks) {
  const int rounds = c->rounds;
  const uint32_t* keys = c->decKeys;
  __m128i prev = _mm_loadu_si128(reinterpret_cast<const __m128i*>(iv));
  size_t i = 0;
  // Decrypting a block depends only on its own cipher block, so eight are run through each round
  // together. Only the final XOR needs the neighbouring cipher block.
  for (; i + 8 <= blocks; i += 8) {
    __m128i cin[8], b[8];
    const __m128i k0 = Key(keys, 0);
    for (int j = 0; j < 8; ++j) {
      cin[j] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 16 * (i + j)));
      b[j] = _mm_xor_si128(cin[j], k0);
    }
    for (int r = 1; r < rounds; ++r) {
      const __m128i k = Key(keys, r);
      for (int j = 0; j < 8; ++j) b[j] = _mm_aesdec_si128(b[j], k);
    }
    const __m128i kl = Key(keys, rounds);
    for (int j = 0; j < 8; ++j) b[j] = _mm_aesdeclast_si128(b[j], kl);
    // All cipher blocks are read before any output is stored, so the
    // operation works in place.
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16 * i), _mm_xor_si128(b[0], prev));
    for (int j = 1; j < 8; ++j)
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16 * (i + j)), _mm_xor_si128(b[j], cin[j - 1]));
    // Carries the group's last cipher block into the next group or the tail.
    prev = cin[7];
  }
  // Decrypts the remaining 0 to 7 blocks one at a time.
  for (; i < blocks; ++i) {
    const __m128i cin = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 16 * i));
    const __m128i p = _mm_xor_si128(DecryptOne(keys, rounds, cin), prev);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16 * i), p);
    prev = cin;
  }
  _mm_storeu_si128(reinterpret_cast<__m128i*>(iv), prev);
}

ORVO_AESNI void EncryptBlockNi(const TAESContext* c, const uint8_t in[16], uint8_t out[16]) {
  const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), EncryptOne(c->encKeys, c->rounds, b));
}

ORVO_AESNI void DecryptBlockNi(const TAESContext* c, const uint8_t in[16], uint8_t out[16]) {
  const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), DecryptOne(c->decKeys, c->rounds, b));
}

#endif

}  // namespace

bool AESHardwareAvailable() {
#ifdef ORVO_AES_X86
  // Detects once, on the first call; a function-local static is initialised once, even across
  // threads.
  static const bool available = platform::CpuHasAesNi();
  return available;
#else
  return false;
#endif
}

void AESSetKey(TPDFLib* /*lib*/, TAESContext* c, const uint8_t* key, int32_t bits, bool allowHardware) {
  // ExpandKey always produces big-endian words. They are swapped below only when the instruction
  // form will use them.
  ExpandKey(c, key, bits);
  c->hardware = allowHardware && AESHardwareAvailable() ? 1 : 0;
  if (c->hardware) {
    // The instructions take each round key as 16 bytes in memory order.
    const int total = 4 * (c->rounds + 1);
    for (int i = 0; i < total; ++i) {
      // On little-endian x86 the swap puts each word's bytes in memory order for _mm_loadu_si128.
      // A context therefore serves only the form its hardware flag names.
      c->encKeys[i] = __builtin_bswap32(c->encKeys[i]);
      c->decKeys[i] = __builtin_bswap32(c->decKeys[i]);
    }
  }
}

void AESEncryptBlock(const TAESContext* c, const uint8_t in[16], uint8_t out[16]) {
#ifdef ORVO_AES_X86
  if (c->hardware) return EncryptBlockNi(c, in, out);
#endif
  EncryptTable(c, in, out);
}

void AESDecryptBlock(const TAESContext* c, const uint8_t in[16], uint8_t out[16]) {
#ifdef ORVO_AES_X86
  if (c->hardware) return DecryptBlockNi(c, in, out);
#endif
  DecryptTable(c, in, out);
}

void AESCBCEncrypt(const TAESContext* c, uint8_t iv[16], const uint8_t* in, uint8_t* out, size_t length) {
  // Only whole blocks are processed. Example: length 20 gives one block, and the last 4 bytes are
  // left as they were.
  const size_t blocks = length / kAesBlockSize;
  if (blocks == 0) return;
#ifdef ORVO_AES_X86
  if (c->hardware) return CbcEncryptNi(c, iv, in, out, blocks);
#endif
  // x is both the chaining value and the block being enciphered, so in and out may be the same
  // buffer.
  uint8_t x[16];
  std::memcpy(x, iv, 16);
  for (size_t i = 0; i < blocks; ++i) {
    Xor16(x, x, in + 16 * i);
    EncryptTable(c, x, x);
    std::memcpy(out + 16 * i, x, 16);
  }
  std::memcpy(iv, x, 16);
  Wipe(x, sizeof x);
}

void AESCBCDecrypt(const TAESContext* c, uint8_t iv[16], const uint8_t* in, uint8_t* out, size_t length) {
  const size_t blocks = length / kAesBlockSize;
  if (blocks == 0) return;
#ifdef ORVO_AES_X86
  if (c->hardware) return CbcDecryptNi(c, iv, in, out, blocks);
#endif
  // cur keeps a copy of the cipher block: with in == out, the store to out would otherwise destroy
  // the value needed as the next prev.
  uint8_t prev[16], cur[16], plain[16];
  std::memcpy(prev, iv, 16);
  for (size_t i = 0; i < blocks; ++i) {
    std::memcpy(cur, in + 16 * i, 16);  // before out may overwrite it
    DecryptTable(c, cur, plain);
    Xor16(out + 16 * i, plain, prev);
    std::memcpy(prev, cur, 16);
  }
  std::memcpy(iv, prev, 16);
  // Only plain is wiped; prev and cur held cipher blocks.
  Wipe(plain, sizeof plain);
}

// Clears the whole context, including rounds and the hardware flag.
void AESWipe(TAESContext* c) { Wipe(c, sizeof *c); }

}  // namespace orvo::security

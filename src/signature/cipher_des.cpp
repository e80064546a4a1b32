// DES in the usual fast software form: the S-boxes combined with the P
// permutation into eight 64-entry word tables, and the initial and final
// permutations as byte-indexed lookup tables, all built at compile time from
// the standard's tables.
#include "signature/cipher_des.h"

#include <array>

#include "core/memory.h"

namespace orvo::signature {
namespace {

// Bit positions are numbered from 1 at the most significant bit, as in the
// standard.
constexpr uint8_t kIP[64] = {58, 50, 42, 34, 26, 18, 10, 2, 60, 52, 44, 36, 28, 20, 12, 4,
                             62, 54, 46, 38, 30, 22, 14, 6, 64, 56, 48, 40, 32, 24, 16, 8,
                             57, 49, 41, 33, 25, 17, 9,  1, 59, 51, 43, 35, 27, 19, 11, 3,
                             61, 53, 45, 37, 29, 21, 13, 5, 63, 55, 47, 39, 31, 23, 15, 7};

// Permuted choice 1 picks the 56 key bits that are not parity bits (bits 8, 16, ... 64 never
// appear), the first 28 for the C half and the last 28 for D.
constexpr uint8_t kPC1[56] = {57, 49, 41, 33, 25, 17, 9,  1,  58, 50, 42, 34, 26, 18, 10, 2,  59, 51, 43,
                              35, 27, 19, 11, 3,  60, 52, 44, 36, 63, 55, 47, 39, 31, 23, 15, 7,  62, 54,
                              46, 38, 30, 22, 14, 6,  61, 53, 45, 37, 29, 21, 13, 5,  28, 20, 12, 4};

// Permuted choice 2 picks 48 of the 56 C:D bits for each round key, six per S-box group, numbered
// from 1 at the top of the 56-bit value.
constexpr uint8_t kPC2[48] = {14, 17, 11, 24, 1,  5,  3,  28, 15, 6,  21, 10, 23, 19, 12, 4,
                              26, 8,  16, 7,  27, 20, 13, 2,  41, 52, 31, 37, 47, 55, 30, 40,
                              51, 45, 33, 48, 44, 49, 39, 56, 34, 53, 46, 42, 50, 36, 29, 32};

// The rotations sum to 28, so after the last round C and D are back in their starting position.
constexpr uint8_t kShifts[16] = {1, 1, 2, 2, 2, 2, 2, 2, 1, 2, 2, 2, 2, 2, 2, 1};

constexpr uint8_t kP[32] = {16, 7, 20, 21, 29, 12, 28, 17, 1,  15, 23, 26, 5,  18, 31, 10,
                            2,  8, 24, 14, 32, 27, 3,  9,  19, 13, 30, 6,  22, 11, 4,  25};

// Each box is row-major, 4 rows of 16: the row comes from the outer two bits of a group and the
// column from the inner four.
constexpr uint8_t kSBox[8][64] = {
    {14, 4,  13, 1, 2,  15, 11, 8, 3, 10, 6, 12, 5,  9,  0,  7,  0,  15, 7,  4,  14, 2,
     13, 1,  10, 6, 12, 11, 9,  5, 3, 8,  4, 1,  14, 8,  13, 6,  2,  11, 15, 12, 9,  7,
     3,  10, 5,  0, 15, 12, 8,  2, 4, 9,  1, 7,  5,  11, 3,  14, 10, 0,  6,  13},
    {15, 1,  8,  14, 6,  11, 3,  4, 9,  7,  2, 13, 12, 0,  5,  10, 3,  13, 4,  7, 15, 2,
     8,  14, 12, 0,  1,  10, 6,  9, 11, 5,  0, 14, 7,  11, 10, 4,  13, 1,  5,  8, 12, 6,
     9,  3,  2,  15, 13, 8,  10, 1, 3,  15, 4, 2,  11, 6,  7,  12, 0,  5,  14, 9},
    {10, 0,  9,  14, 6, 3,  15, 5,  1,  13, 12, 7, 11, 4,  2,  8,  13, 7, 0,  9, 3, 4,
     6,  10, 2,  8,  5, 14, 12, 11, 15, 1,  13, 6, 4,  9,  8,  15, 3,  0, 11, 1, 2, 12,
     5,  10, 14, 7,  1, 10, 13, 0,  6,  9,  8,  7, 4,  15, 14, 3,  11, 5, 2,  12},
    {7, 13, 14, 3, 0, 6,  9, 10, 1,  2, 8,  5, 11, 12, 4,  15, 13, 8,  11, 5, 6, 15,
     0, 3,  4,  7, 2, 12, 1, 10, 14, 9, 10, 6, 9,  0,  12, 11, 7,  13, 15, 1, 3, 14,
     5, 2,  8,  4, 3, 15, 0, 6,  10, 1, 13, 8, 9,  4,  5,  11, 12, 7,  2,  14},
    {2,  12, 4, 1,  7,  10, 11, 6, 8, 5,  3, 15, 13, 0,  14, 9,  14, 11, 2,  12, 4,  7,
     13, 1,  5, 0,  15, 10, 3,  9, 8, 6,  4, 2,  1,  11, 10, 13, 7,  8,  15, 9,  12, 5,
     6,  3,  0, 14, 11, 8,  12, 7, 1, 14, 2, 13, 6,  15, 0,  9,  10, 4,  5,  3},
    {12, 1,  10, 15, 9,  2,  6, 8,  0, 13, 3,  4,  14, 7,  5, 11, 10, 15, 4, 2, 7, 12,
     9,  5,  6,  1,  13, 14, 0, 11, 3, 8,  9,  14, 15, 5,  2, 8,  12, 3,  7, 0, 4, 10,
     1,  13, 11, 6,  4,  3,  2, 12, 9, 5,  15, 10, 11, 14, 1, 7,  6,  0,  8, 13},
    {4, 11, 2,  14, 15, 0,  8,  13, 3, 12, 9,  7, 5,  10, 6,  1,  13, 0,  11, 7,  4, 9,
     1, 10, 14, 3,  5,  12, 2,  15, 8, 6,  1,  4, 11, 13, 12, 3,  7,  14, 10, 15, 6, 8,
     0, 5,  9,  2,  6,  11, 13, 8,  1, 4,  10, 7, 9,  5,  0,  15, 14, 2,  3,  12},
    {13, 2, 8,  4, 6, 15, 11, 1,  10, 9,  3, 14, 5,  0,  12, 7,  1,  15, 13, 8, 10, 3,
     7,  4, 12, 5, 6, 11, 0,  14, 9,  2,  7, 11, 4,  1,  9,  12, 14, 2,  0,  6, 10, 13,
     15, 3, 5,  8, 2, 1,  14, 7,  4,  10, 8, 13, 15, 12, 9,  0,  3,  5,  6,  11},
};

// SP[i][x]: S-box i applied to the 6-bit group x (bits b1..b6, b1 the most
// significant), its 4-bit output placed at bits 4i+1..4i+4 and permuted by P.
constexpr std::array<std::array<uint32_t, 64>, 8> MakeSP() {
  std::array<std::array<uint32_t, 64>, 8> sp{};
  for (int i = 0; i < 8; ++i) {
    for (int x = 0; x < 64; ++x) {
      // The row is b1:b6 and the column is b2..b5; for x = 33 (100001) the row is 3 and the column
      // 0, so entry 48 is taken.
      const int row = ((x >> 4) & 2) | (x & 1);
      const int col = (x >> 1) & 15;
      const uint32_t s = kSBox[i][row * 16 + col];
      // The top nibble is for i = 0 and the bottom nibble for i = 7, so the eight outputs side by
      // side form the 32-bit input to P.
      const uint32_t pre = s << (28 - 4 * i);  // before P
      uint32_t out = 0;
      for (int j = 0; j < 32; ++j) {
        // Output bit j + 1 (counted from the top) takes input bit kP[j], which lies at shift 32 -
        // kP[j].
        if ((pre >> (32 - kP[j])) & 1) out |= 1u << (31 - j);
      }
      sp[i][x] = out;
    }
  }
  return sp;
}
// P only moves bits, so P of the joined S-box outputs equals the OR of P applied to each S-box
// output alone. This lets Feistel OR together eight table entries.
constexpr auto kSP = MakeSP();

using PermTable = std::array<std::array<uint64_t, 256>, 8>;

// T[b][v]: the contribution of input byte b with value v to a 64-bit bit
// permutation whose output bit j (from 1) is input bit perm[j - 1].
constexpr PermTable MakePerm(const uint8_t perm[64]) {
  // A bit permutation is linear, so the full result is the OR of eight lookups, one per input
  // byte.
  PermTable t{};
  for (int b = 0; b < 8; ++b) {
    for (int v = 0; v < 256; ++v) {
      uint64_t out = 0;
      for (int j = 0; j < 64; ++j) {
        const int src = perm[j] - 1;  // 0-based from the most significant bit
        // Only the bits taken from byte b are set, so the eight tables never set the same output
        // bit.
        if (src / 8 == b && ((v >> (7 - src % 8)) & 1)) out |= uint64_t(1) << (63 - j);
      }
      t[b][v] = out;
    }
  }
  return t;
}

// Maps each output position back to its source; applied to IP this gives the final permutation,
// IP's inverse.
constexpr std::array<uint8_t, 64> InvertPerm(const uint8_t perm[64]) {
  std::array<uint8_t, 64> inv{};
  for (int j = 0; j < 64; ++j) inv[perm[j] - 1] = static_cast<uint8_t>(j + 1);
  return inv;
}
constexpr auto kFPPerm = InvertPerm(kIP);
constexpr PermTable kIPTable = MakePerm(kIP);
constexpr PermTable kFPTable = MakePerm(kFPPerm.data());

inline uint64_t Permute(const PermTable& t, uint64_t x) {
  uint64_t out = 0;
  // Byte 0 is the most significant byte, matching the numbering MakePerm uses.
  for (int b = 0; b < 8; ++b) out |= t[b][(x >> (56 - 8 * b)) & 0xFF];
  return out;
}

// The zero case is kept separate because shifting a 32-bit value right by 32 is undefined.
inline uint32_t Rotl(uint32_t x, int n) { return n == 0 ? x : (x << n) | (x >> (32 - n)); }

// Returns P(S(E(r) xor k)) without building the 48-bit expansion.
inline uint32_t Feistel(uint32_t r, const uint32_t k[2]) {
  // Group i of the expansion E is bits 4i .. 4i+5 (from 1, wrapping), which
  // a rotation brings to the top six bits.
  uint32_t f = 0;
  for (int i = 0; i < 8; ++i) {
    // A left rotation by 4i - 1 (mod 32) brings bit 4i of the expansion to the top. For i = 0 that
    // is a rotation by 31, giving bits 32, 1..5; for i = 7 it is 27, giving 28..32 and 1.
    const uint32_t group = Rotl(r, (4 * i + 31) & 31) >> 26;
    // Group i sits in byte i & 3 of word i >> 2, at the position where DESSetKey put it.
    const uint32_t key = (k[i >> 2] >> (24 - 8 * (i & 3))) & 0x3F;
    f |= kSP[i][group ^ key];
  }
  return f;
}

// Big-endian, so byte 0 lands in the top bits, where the standard numbers bit 1.
inline uint64_t Load64(const uint8_t* p) {
  uint64_t v = 0;
  for (int i = 0; i < 8; ++i) v = (v << 8) | p[i];
  return v;
}
inline void Store64(uint8_t* p, uint64_t v) {
  for (int i = 7; i >= 0; --i, v >>= 8) p[i] = static_cast<uint8_t>(v);
}

// Word 0 is the left half, the top 32 bits.
inline void ToHalves(uint64_t v, uint32_t block[2]) {
  block[0] = static_cast<uint32_t>(v >> 32);
  block[1] = static_cast<uint32_t>(v);
}
inline uint64_t FromHalves(const uint32_t block[2]) { return uint64_t(block[0]) << 32 | block[1]; }

}  // namespace

void DESSetKey(const uint8_t key[8], TDESKeySchedule* schedule) {
  const uint64_t k = Load64(key);
  uint32_t c = 0, d = 0;  // 28-bit halves, in the low bits
  for (int j = 0; j < 28; ++j) {
    // Bit n counted from 1 at the top of the key is at shift 64 - n; c collects the first 28
    // chosen bits and d the rest.
    c = (c << 1) | uint32_t((k >> (64 - kPC1[j])) & 1);
    d = (d << 1) | uint32_t((k >> (64 - kPC1[j + 28])) & 1);
  }
  for (int round = 0; round < 16; ++round) {
    for (int s = 0; s < kShifts[round]; ++s) {
      // A 28-bit rotation: the mask drops the bit pushed past bit 28.
      c = ((c << 1) | (c >> 27)) & 0x0FFFFFFF;
      d = ((d << 1) | (d >> 27)) & 0x0FFFFFFF;
    }
    // C fills bits 1..28 from the top of the 56 bits, so kPC2's numbering maps to shift 56 - n.
    const uint64_t cd = (uint64_t(c) << 28) | d;  // 56 bits
    uint32_t words[2] = {0, 0};
    for (int g = 0; g < 8; ++g) {
      uint32_t group = 0;
      for (int b = 0; b < 6; ++b) group = (group << 1) | uint32_t((cd >> (56 - kPC2[6 * g + b])) & 1);
      // One six-bit group per byte, groups 1-4 in word 0, which is the layout Feistel reads.
      words[g >> 2] |= group << (24 - 8 * (g & 3));
    }
    schedule->subkeys[round][0] = words[0];
    schedule->subkeys[round][1] = words[1];
  }
}

// Two rounds per step, each updating the other half in turn, so the halves never have to be
// swapped.
void DESRounds(uint32_t block[2], const TDESKeySchedule* schedule, int32_t encrypt) {
  uint32_t l = block[0], r = block[1];
  if (encrypt) {
    for (int i = 0; i < 16; i += 2) {
      l ^= Feistel(r, schedule->subkeys[i]);
      r ^= Feistel(l, schedule->subkeys[i + 1]);
    }
  } else {
    // Runs i = 15, 13, ... 1, using subkeys i and i - 1, which visits all 16 in reverse.
    for (int i = 15; i > 0; i -= 2) {
      l ^= Feistel(r, schedule->subkeys[i]);
      r ^= Feistel(l, schedule->subkeys[i - 1]);
    }
  }
  // The last round does not swap the halves.
  block[0] = r;
  block[1] = l;
}

void DESEncryptBlock(const uint8_t in[8], uint8_t out[8], const TDESKeySchedule* schedule) {
  uint32_t block[2];
  // The input is fully loaded before out is written, so in and out may be the same array.
  ToHalves(Permute(kIPTable, Load64(in)), block);
  DESRounds(block, schedule, 1);
  Store64(out, Permute(kFPTable, FromHalves(block)));
}

void DESDecryptBlock(const uint8_t in[8], uint8_t out[8], const TDESKeySchedule* schedule) {
  uint32_t block[2];
  ToHalves(Permute(kIPTable, Load64(in)), block);
  DESRounds(block, schedule, 0);
  Store64(out, Permute(kFPTable, FromHalves(block)));
}

// Stage k2 decrypts: when all three schedules are equal, this reduces to single DES.
void DES3EncryptBlock(uint32_t block[2], const TDESKeySchedule* k1, const TDESKeySchedule* k2,
                      const TDESKeySchedule* k3) {
  // The final and initial permutations between the stages cancel out.
  ToHalves(Permute(kIPTable, FromHalves(block)), block);
  DESRounds(block, k1, 1);
  DESRounds(block, k2, 0);
  DESRounds(block, k3, 1);
  ToHalves(Permute(kFPTable, FromHalves(block)), block);
}

void DES3DecryptBlock(uint32_t block[2], const TDESKeySchedule* k1, const TDESKeySchedule* k2,
                      const TDESKeySchedule* k3) {
  // The stages run in reverse order with each direction flipped, undoing DES3EncryptBlock.
  ToHalves(Permute(kIPTable, FromHalves(block)), block);
  DESRounds(block, k3, 0);
  DESRounds(block, k2, 1);
  DESRounds(block, k1, 0);
  ToHalves(Permute(kFPTable, FromHalves(block)), block);
}

void DES3CBC(const uint8_t* input, uint8_t* output, size_t length, const TDESKeySchedule* k1,
             const TDESKeySchedule* k2, const TDESKeySchedule* k3, uint8_t iv[8], int32_t encrypt) {
  // The chaining value is kept as one 64-bit number in big-endian order, the same as the blocks.
  uint64_t chain = Load64(iv);
  uint32_t block[2];
  // Written as off + 8 <= length so that a length under 8 runs no block, with no unsigned wrap.
  for (size_t off = 0; off + 8 <= length; off += 8) {
    const uint64_t in = Load64(input + off);
    if (encrypt) {
      ToHalves(in ^ chain, block);
      DES3EncryptBlock(block, k1, k2, k3);
      chain = FromHalves(block);
      Store64(output + off, chain);
    } else {
      ToHalves(in, block);
      DES3DecryptBlock(block, k1, k2, k3);
      Store64(output + off, FromHalves(block) ^ chain);
      // The ciphertext comes from the local copy made before the output was stored, so in-place
      // decryption keeps the right chaining value.
      chain = in;
    }
  }
  // Writing the last chaining value back lets a further call continue the same CBC stream.
  Store64(iv, chain);
  Wipe(block, sizeof(block));
}

}  // namespace orvo::signature

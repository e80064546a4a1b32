// DES (FIPS 46-3) and triple DES in EDE form with three keys, in CBC mode:
// the cipher of pbeWithSHAAnd3-KeyTripleDES-CBC.
#pragma once

#include <cstddef>
#include <cstdint>

namespace orvo::signature {

// The 16 round subkeys; each is the eight 6-bit groups of the 48-bit round
// key, one group per byte, packed into two words (groups 1-4 and 5-8).
struct TDESKeySchedule {
  uint32_t subkeys[16][2];
};

// Parity bits are ignored and weak keys are not refused.
void DESSetKey(const uint8_t key[8], TDESKeySchedule* schedule);
// The 16 rounds without the initial and final permutations, on the block as
// its left and right halves; encrypt 1 runs the subkeys forward, 0 backward.
void DESRounds(uint32_t block[2], const TDESKeySchedule* schedule, int32_t encrypt);

// Single DES on one 8-byte block (in and out may be the same).
void DESEncryptBlock(const uint8_t in[8], uint8_t out[8], const TDESKeySchedule* schedule);
void DESDecryptBlock(const uint8_t in[8], uint8_t out[8], const TDESKeySchedule* schedule);

// E(k3, D(k2, E(k1, block))) and its inverse, on the block's two halves.
void DES3EncryptBlock(uint32_t block[2], const TDESKeySchedule* k1, const TDESKeySchedule* k2,
                      const TDESKeySchedule* k3);
void DES3DecryptBlock(uint32_t block[2], const TDESKeySchedule* k1, const TDESKeySchedule* k2,
                      const TDESKeySchedule* k3);

// Triple DES in CBC mode over whole 8-byte blocks (a partial tail is left
// alone). The IV holds the chaining value at the end; input and output may
// be the same buffer.
void DES3CBC(const uint8_t* input, uint8_t* output, size_t length, const TDESKeySchedule* k1,
             const TDESKeySchedule* k2, const TDESKeySchedule* k3, uint8_t iv[8], int32_t encrypt);

}  // namespace orvo::signature

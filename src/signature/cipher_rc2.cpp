/*
 * Implements RC2: key expansion into 64 sixteen-bit words and the 16-round block cipher, then CBC
 * mode over it. RC2SetKey must run first; it fills the TRC2Key that the block functions only read.
 * Decryption undoes each step of encryption in reverse order, walking the key words from the last
 * to the first. RC2CBC holds the chaining value in the same little-endian word layout that Split
 * uses, and leaves it in the IV at the end.
 */
#include "signature/cipher_rc2.h"

#include <cstring>

#include "core/memory.h"

namespace orvo::signature {
namespace {

// The RFC 2268 permutation of 0..255 derived from the digits of pi.
constexpr uint8_t kPiTable[256] = {
    0xd9, 0x78, 0xf9, 0xc4, 0x19, 0xdd, 0xb5, 0xed, 0x28, 0xe9, 0xfd, 0x79, 0x4a, 0xa0, 0xd8, 0x9d,
    0xc6, 0x7e, 0x37, 0x83, 0x2b, 0x76, 0x53, 0x8e, 0x62, 0x4c, 0x64, 0x88, 0x44, 0x8b, 0xfb, 0xa2,
    0x17, 0x9a, 0x59, 0xf5, 0x87, 0xb3, 0x4f, 0x13, 0x61, 0x45, 0x6d, 0x8d, 0x09, 0x81, 0x7d, 0x32,
    0xbd, 0x8f, 0x40, 0xeb, 0x86, 0xb7, 0x7b, 0x0b, 0xf0, 0x95, 0x21, 0x22, 0x5c, 0x6b, 0x4e, 0x82,
    0x54, 0xd6, 0x65, 0x93, 0xce, 0x60, 0xb2, 0x1c, 0x73, 0x56, 0xc0, 0x14, 0xa7, 0x8c, 0xf1, 0xdc,
    0x12, 0x75, 0xca, 0x1f, 0x3b, 0xbe, 0xe4, 0xd1, 0x42, 0x3d, 0xd4, 0x30, 0xa3, 0x3c, 0xb6, 0x26,
    0x6f, 0xbf, 0x0e, 0xda, 0x46, 0x69, 0x07, 0x57, 0x27, 0xf2, 0x1d, 0x9b, 0xbc, 0x94, 0x43, 0x03,
    0xf8, 0x11, 0xc7, 0xf6, 0x90, 0xef, 0x3e, 0xe7, 0x06, 0xc3, 0xd5, 0x2f, 0xc8, 0x66, 0x1e, 0xd7,
    0x08, 0xe8, 0xea, 0xde, 0x80, 0x52, 0xee, 0xf7, 0x84, 0xaa, 0x72, 0xac, 0x35, 0x4d, 0x6a, 0x2a,
    0x96, 0x1a, 0xd2, 0x71, 0x5a, 0x15, 0x49, 0x74, 0x4b, 0x9f, 0xd0, 0x5e, 0x04, 0x18, 0xa4, 0xec,
    0xc2, 0xe0, 0x41, 0x6e, 0x0f, 0x51, 0xcb, 0xcc, 0x24, 0x91, 0xaf, 0x50, 0xa1, 0xf4, 0x70, 0x39,
    0x99, 0x7c, 0x3a, 0x85, 0x23, 0xb8, 0xb4, 0x7a, 0xfc, 0x02, 0x36, 0x5b, 0x25, 0x55, 0x97, 0x31,
    0x2d, 0x5d, 0xfa, 0x98, 0xe3, 0x8a, 0x92, 0xae, 0x05, 0xdf, 0x29, 0x10, 0x67, 0x6c, 0xba, 0xc9,
    0xd3, 0x00, 0xe6, 0xcf, 0xe1, 0x9e, 0xa8, 0x2c, 0x63, 0x16, 0x01, 0x3f, 0x58, 0xe2, 0x89, 0xa9,
    0x0d, 0x38, 0x34, 0x1b, 0xab, 0x33, 0xff, 0xb0, 0xbb, 0x48, 0x0c, 0x5f, 0xb9, 0xb1, 0xcd, 0x2e,
    0xc5, 0xf3, 0xdb, 0x47, 0xe5, 0xa5, 0x9c, 0x77, 0x0a, 0xa6, 0x20, 0x68, 0xfe, 0x7f, 0xc1, 0xad,
};

// n comes from kShift (1 to 5), so neither shift ever reaches 16.
inline uint16_t Rol16(uint16_t x, int n) { return static_cast<uint16_t>((x << n) | (x >> (16 - n))); }
inline uint16_t Ror16(uint16_t x, int n) { return static_cast<uint16_t>((x >> n) | (x << (16 - n))); }

constexpr int kShift[4] = {1, 2, 3, 5};

// r[0] is bytes 0-1 read little-endian, the word order the cipher's rounds expect.
inline void Split(const uint32_t block[2], uint16_t r[4]) {
  r[0] = static_cast<uint16_t>(block[0]);
  r[1] = static_cast<uint16_t>(block[0] >> 16);
  r[2] = static_cast<uint16_t>(block[1]);
  r[3] = static_cast<uint16_t>(block[1] >> 16);
}
inline void Join(const uint16_t r[4], uint32_t block[2]) {
  block[0] = uint32_t(r[0]) | uint32_t(r[1]) << 16;
  block[1] = uint32_t(r[2]) | uint32_t(r[3]) << 16;
}

inline uint32_t LoadLE32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
inline void StoreLE32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i, v >>= 8) p[i] = static_cast<uint8_t>(v);
}

}  // namespace

void RC2SetKey(TRC2Key* key, size_t keyLength, const uint8_t* keyBytes, int32_t effectiveBits) {
  uint8_t l[128];
  const size_t t = keyLength > 128 ? 128 : keyLength;
  if (t > 0) std::memcpy(l, keyBytes, t);
  if (t > 0) {
    // The uint8_t cast keeps the index sum mod 256. With a 5-byte key, byte 5 is the pi-table
    // entry for l[4] + l[0].
    for (size_t i = t; i < 128; ++i) l[i] = kPiTable[uint8_t(l[i - 1] + l[i - t])];
  } else {
    // An empty key expands from an all-zero buffer rather than from bytes of the argument.
    std::memset(l, 0, sizeof(l));
  }
  int32_t bits = effectiveBits;
  if (bits <= 0 || bits > 1024) bits = 1024;
  const int32_t t8 = (bits + 7) / 8;
  // The mask keeps the low bits % 8 bits of the top byte. For 40 bits: t8 = 5, mask 255. For 63
  // bits: t8 = 8, mask 127.
  const uint8_t tm = static_cast<uint8_t>(255 >> ((8 - bits % 8) % 8));
  l[128 - t8] = kPiTable[l[128 - t8] & tm];
  // Runs from the top down, so each byte depends on the reduced byte above it; this ties the whole
  // key to bits effective bits.
  for (int32_t i = 127 - t8; i >= 0; --i) l[i] = kPiTable[l[i + 1] ^ l[i + t8]];
  // Key word i is bytes 2i and 2i+1, little-endian.
  for (int i = 0; i < 64; ++i) key->k[i] = uint32_t(l[2 * i]) | uint32_t(l[2 * i + 1]) << 8;
  Wipe(l, sizeof(l));
}

void RC2EncryptBlock(const TRC2Key* key, uint32_t block[2]) {
  uint16_t r[4];
  Split(block, r);
  int j = 0;
  // a, b and c are r[i-1], r[i-2] and r[i-3] mod 4; r[i] is overwritten in place, so later words
  // see the new values. Each mix uses four key words.
  auto mix = [&]() {
    for (int i = 0; i < 4; ++i) {
      const uint16_t a = r[(i + 3) & 3], b = r[(i + 2) & 3], c = r[(i + 1) & 3];
      r[i] = static_cast<uint16_t>(r[i] + key->k[j++] + (a & b) + (~a & c));
      r[i] = Rol16(r[i], kShift[i]);
    }
  };
  auto mash = [&]() {
    // The index is the low six bits of the word just updated, so r[1] uses the new r[0].
    for (int i = 0; i < 4; ++i) r[i] = static_cast<uint16_t>(r[i] + key->k[r[(i + 3) & 3] & 63]);
  };
  // 5 + 6 + 5 mixes use all 64 key words, and j ends at 64.
  for (int n = 0; n < 5; ++n) mix();
  mash();
  for (int n = 0; n < 6; ++n) mix();
  mash();
  for (int n = 0; n < 5; ++n) mix();
  Join(r, block);
}

void RC2DecryptBlock(const TRC2Key* key, uint32_t block[2]) {
  uint16_t r[4];
  Split(block, r);
  int j = 63;
  auto rmix = [&]() {
    for (int i = 3; i >= 0; --i) {
      // Each step is undone in the reverse order: rotate back first, then subtract what mix added.
      r[i] = Ror16(r[i], kShift[i]);
      const uint16_t a = r[(i + 3) & 3], b = r[(i + 2) & 3], c = r[(i + 1) & 3];
      r[i] = static_cast<uint16_t>(r[i] - key->k[j--] - (a & b) - (~a & c));
    }
  };
  auto rmash = [&]() {
    // Downward from r[3], so each index word is still the value mash saw.
    for (int i = 3; i >= 0; --i) r[i] = static_cast<uint16_t>(r[i] - key->k[r[(i + 3) & 3] & 63]);
  };
  for (int n = 0; n < 5; ++n) rmix();
  rmash();
  for (int n = 0; n < 6; ++n) rmix();
  rmash();
  for (int n = 0; n < 5; ++n) rmix();
  Join(r, block);
}

void RC2CBC(const uint8_t* input, uint8_t* output, size_t length, const TRC2Key* key, uint8_t iv[8],
            int32_t encrypt) {
  uint32_t chain[2] = {LoadLE32(iv), LoadLE32(iv + 4)};
  uint32_t block[2];
  for (size_t off = 0; off + 8 <= length; off += 8) {
    const uint32_t in[2] = {LoadLE32(input + off), LoadLE32(input + off + 4)};
    if (encrypt) {
      block[0] = in[0] ^ chain[0];
      block[1] = in[1] ^ chain[1];
      RC2EncryptBlock(key, block);
      chain[0] = block[0];
      chain[1] = block[1];
    } else {
      block[0] = in[0];
      block[1] = in[1];
      RC2DecryptBlock(key, block);
      block[0] ^= chain[0];
      block[1] ^= chain[1];
      // Chaining uses the saved ciphertext words, so output may overwrite input.
      chain[0] = in[0];
      chain[1] = in[1];
    }
    StoreLE32(output + off, block[0]);
    StoreLE32(output + off + 4, block[1]);
  }
  StoreLE32(iv, chain[0]);
  StoreLE32(iv + 4, chain[1]);
  Wipe(block, sizeof(block));
}

}  // namespace orvo::signature

// RC2 (RFC 2268) in CBC mode: the cipher of pbeWithSHAAnd40BitRC2-CBC.
#pragma once

#include <cstddef>
#include <cstdint>

namespace orvo::signature {

// The 64 expanded key words (16-bit values).
struct TRC2Key {
  uint32_t k[64];
};

// At most 128 key bytes are used; effective bits of 0 or less mean 1024 and
// more than 1024 are cut to 1024.
void RC2SetKey(TRC2Key* key, size_t keyLength, const uint8_t* keyBytes, int32_t effectiveBits);
// The block as two words, each two little-endian 16-bit halves of the
// 8 bytes: word 0 = bytes 0-3, word 1 = bytes 4-7, least significant first.
void RC2EncryptBlock(const TRC2Key* key, uint32_t block[2]);
void RC2DecryptBlock(const TRC2Key* key, uint32_t block[2]);

// RC2 in CBC mode over whole 8-byte blocks; the IV holds the chaining value
// at the end; input and output may be the same buffer.
void RC2CBC(const uint8_t* input, uint8_t* output, size_t length, const TRC2Key* key, uint8_t iv[8],
            int32_t encrypt);

}  // namespace orvo::signature

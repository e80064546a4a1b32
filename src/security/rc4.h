// RC4: the cipher of the older password schemes and the V2 crypt filter.
#pragma once

#include <cstddef>
#include <cstdint>

namespace orvo::security {

// Lives in the caller's frame for one operation; wipe it afterwards.
struct Rc4 {
  uint32_t s[256];  // the permutation, one byte value per word
  uint32_t i, j;
};

// Key scheduling over `n` key bytes (n >= 1).
void Rc4Init(Rc4* c, const uint8_t* key, size_t n);
// XORs the key stream into `data`, in place; continues the stream.
void Rc4Crypt(Rc4* c, uint8_t* data, size_t n);
// Init, crypt and wipe in one call.
void Rc4Once(const uint8_t* key, size_t keyLength, uint8_t* data, size_t n);
void Rc4Wipe(Rc4* c);

}  // namespace orvo::security

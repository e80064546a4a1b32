// RC4 with the permutation in 32-bit words: byte-wide entries would make
// every swap a partial-register store the next load waits on.
#include "security/rc4.h"

#include "core/memory.h"

namespace orvo::security {

// Starts from the identity permutation. Each k then swaps s[k] with s[j], where j accumulates s[k]
// and the key bytes taken cyclically. key[0] is always read, so n must be at least 1.
void Rc4Init(Rc4* c, const uint8_t* key, size_t n) {
  for (uint32_t k = 0; k < 256; ++k) c->s[k] = k;
  uint32_t j = 0;
  size_t ki = 0;
  for (uint32_t k = 0; k < 256; ++k) {
    const uint32_t t = c->s[k];
    j = (j + t + key[ki]) & 0xFF;
    // Wraps the key index by comparison instead of k % n; with n = 5 the bytes are used as 0 to 4,
    // then 0 to 4 again.
    if (++ki == n) ki = 0;
    c->s[k] = c->s[j];
    c->s[j] = t;
  }
  c->i = 0;
  c->j = 0;
}

void Rc4Crypt(Rc4* c, uint8_t* data, size_t n) {
  uint32_t* s = c->s;
  // The stream position is held in locals and written back at the end, so successive calls
  // continue one key stream.
  uint32_t i = c->i, j = c->j;
#define ORVO_RC4_STEP(k)                                  \
  do {                                                    \
    i = (i + 1) & 0xFF;                                   \
    const uint32_t ti = s[i];                             \
    j = (j + ti) & 0xFF;                                  \
    const uint32_t tj = s[j];                             \
    s[i] = tj;                                            \
    s[j] = ti;                                            \
    data[k] ^= static_cast<uint8_t>(s[(ti + tj) & 0xFF]); \
  } while (0)
  // Four steps per pass over four bytes; the remaining 0 to 3 bytes are handled after the loop.
  while (n >= 4) {
    ORVO_RC4_STEP(0);
    ORVO_RC4_STEP(1);
    ORVO_RC4_STEP(2);
    ORVO_RC4_STEP(3);
    data += 4;
    n -= 4;
  }
  for (size_t k = 0; k < n; ++k) ORVO_RC4_STEP(k);
#undef ORVO_RC4_STEP
  c->i = i;
  c->j = j;
}

// The state lives on this frame only and is wiped before return.
void Rc4Once(const uint8_t* key, size_t keyLength, uint8_t* data, size_t n) {
  Rc4 c;
  Rc4Init(&c, key, keyLength);
  Rc4Crypt(&c, data, n);
  Rc4Wipe(&c);
}

void Rc4Wipe(Rc4* c) { Wipe(c, sizeof *c); }

}  // namespace orvo::security

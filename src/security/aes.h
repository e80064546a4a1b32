// AES (FIPS-197) with 128-, 192- and 256-bit keys, and CBC without padding:
// the AESV2/AESV3 crypt filters and the encrypted entries of the AES-256
// password scheme. The processor's AES instructions are used where present
// (detected once); a table-driven form serves everywhere else.
#pragma once

#include <cstddef>
#include <cstdint>

struct TPDFLib;

namespace orvo::security {

constexpr size_t kAesBlockSize = 16;

struct TAESContext {
  // Round keys of the cipher and of the equivalent inverse cipher; 4 x
  // (rounds + 1) words are used. Words hold four key bytes big-endian for
  // the table form and in memory order for the instruction form.
  uint32_t encKeys[64];
  uint32_t decKeys[64];
  int32_t rounds;  // 10, 12 or 14
  uint8_t hardware;
};

// `bits` 128, 192 or 256 (any other value is taken as 128). With
// allowHardware false the table form is used even where the processor has
// the instructions (tests and the benchmark reach both forms this way).
// `lib` is accepted for symmetry with the other engine calls; the tables
// are compile-time constants, so it may be null.
void AESSetKey(TPDFLib* lib, TAESContext* c, const uint8_t* key, int32_t bits, bool allowHardware = true);
// In and out may be the same buffer.
void AESEncryptBlock(const TAESContext* c, const uint8_t in[16], uint8_t out[16]);
void AESDecryptBlock(const TAESContext* c, const uint8_t in[16], uint8_t out[16]);
// CBC over the whole 16-byte blocks of `length` (a tail shorter than a
// block is left untouched); in and out may be the same buffer. The IV
// buffer ends holding the last cipher block. No padding.
void AESCBCEncrypt(const TAESContext* c, uint8_t iv[16], const uint8_t* in, uint8_t* out, size_t length);
void AESCBCDecrypt(const TAESContext* c, uint8_t iv[16], const uint8_t* in, uint8_t* out, size_t length);
// Overwrites the key schedule.
void AESWipe(TAESContext* c);

// True when the processor's AES instructions are available.
bool AESHardwareAvailable();

}  // namespace orvo::security

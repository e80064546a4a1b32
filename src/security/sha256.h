// SHA-256 (FIPS 180-4): the password hashes and key derivation of the
// AES-256 password scheme.
#pragma once

#include <cstddef>
#include <cstdint>

namespace orvo::security {

constexpr size_t kSha256DigestSize = 32;
constexpr size_t kSha256BlockSize = 64;

struct TSHA256Context {
  uint32_t countLow;   // bytes hashed, low word
  uint32_t countHigh;  // carry of the low word
  uint32_t state[8];
  uint8_t block[64];
};

void SHA256Init(TSHA256Context* c);
// Fills a partial block first, then compresses whole blocks straight from
// the caller's buffer.
void SHA256Update(TSHA256Context* c, const void* data, size_t n);
// Pads, writes the digest big-endian and wipes the context.
void SHA256Final(TSHA256Context* c, uint8_t digest[32]);
// One-shot digest of the concatenation of up to three pieces (the password
// scheme hashes password, salt and sometimes the user entry).
void SHA256(const void* a, size_t na, const void* b, size_t nb, const void* c, size_t nc, uint8_t digest[32]);
inline void SHA256(const void* data, size_t n, uint8_t digest[32]) {
  SHA256(data, n, nullptr, 0, nullptr, 0, digest);
}

// True when the processor's SHA extensions do the compression.
bool SHA256UsesHardware();
// Compresses whole blocks with the chosen form (hardware falls back to
// portable where the processor lacks it): lets tests and the benchmark
// reach both.
void SHA256CompressBlocks(uint32_t state[8], const uint8_t* data, size_t blocks, bool hardware);

}  // namespace orvo::security

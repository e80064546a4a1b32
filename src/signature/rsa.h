// RSA private-key signing: PKCS#1 v1.5 block type 1 padding, the private
// operation through the Chinese remainder theorem, and the SHA-1 DigestInfo.
// Keys are taken as their nine RSAPrivateKey integers (unsigned big-endian
// magnitudes), so any decoder can feed them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "orvopdf/types.h"

namespace orvo::signature {

constexpr size_t kRSAMaxModulusBytes = 256;  // 2048 bits
constexpr size_t kRSAMaxPrimeBytes = 128;

// Every member big-endian, right-aligned and zero-filled on the left.
struct TRSAPrivateBlock {
  uint32_t modulusBits;
  uint8_t modulus[kRSAMaxModulusBytes];
  uint8_t publicExponent[kRSAMaxModulusBytes];
  uint8_t privateExponent[kRSAMaxModulusBytes];
  uint8_t prime[2][kRSAMaxPrimeBytes];
  uint8_t primeExponent[2][kRSAMaxPrimeBytes];
  uint8_t coefficient[kRSAMaxPrimeBytes];
};

struct TRSAInteger {
  const uint8_t* bytes;
  size_t length;
};

// The integers of RSAPrivateKey, in its order. Leading zero octets are
// allowed and ignored.
struct TRSAKeyIntegers {
  TRSAInteger version;
  TRSAInteger modulus;
  TRSAInteger publicExponent;
  TRSAInteger privateExponent;
  TRSAInteger prime1;
  TRSAInteger prime2;
  TRSAInteger exponent1;    // d mod (p - 1)
  TRSAInteger exponent2;    // d mod (q - 1)
  TRSAInteger coefficient;  // q^-1 mod p
};

// Fills the block; a member too large for its field (a modulus over 2048
// bits, a prime, prime exponent or coefficient over 128 bytes, an exponent
// over 256 bytes) or an empty modulus raises 0x50001.
void RSAKeyToBlock(TPDFLib* lib, const TRSAKeyIntegers& key, TRSAPrivateBlock* block);

// Overwrites the block.
void RSAPrivateBlockWipe(TRSAPrivateBlock* block);

// The private operation: output gets k = (modulus bits + 7) / 8 bytes.
// Returns 0; -1 when the input is not below the modulus or the key is
// unusable; -2 when the result fails the check result^e mod n = input (a
// faulty computation or inconsistent key), in which case nothing is written.
int32_t RSAPrivateBlockCRT(uint8_t* output, int32_t* outputLength, const uint8_t* input, size_t inputLength,
                           const TRSAPrivateBlock* block);

// PKCS#1 v1.5 block type 1 around the data, then the private operation.
// The output buffer holds at least the modulus length; on failure the
// output length is -1 and 0x50001 is raised.
void RSAPrivateEncrypt(TPDFLib* lib, uint8_t* output, int32_t* outputLength, const uint8_t* data,
                       size_t dataLength, const TRSAKeyIntegers& key);

// The signature of a SHA-1 digest: DigestInfo { sha1, NULL, digest } signed
// with RSAPrivateEncrypt. The output buffer holds at least the modulus
// length plus one. A modulus too short for the padded DigestInfo raises
// 0x50001.
void RSASignSHA1(TPDFLib* lib, const uint8_t* digest, size_t digestLength, uint8_t* output,
                 int32_t* outputLength, const TRSAKeyIntegers& key);

// True when the key's modulus and public exponent equal the given public
// key's (leading zero octets ignored): a certificate and a private key
// belong together.
bool RSAKeyMatchesPublicKey(const TRSAKeyIntegers& key, const uint8_t* modulus, size_t modulusLength,
                            const uint8_t* publicExponent, size_t publicExponentLength);

}  // namespace orvo::signature

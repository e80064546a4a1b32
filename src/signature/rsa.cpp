/*
 * Turns a key's nine integers into a fixed-width private block, runs the private operation on that
 * block through the Chinese remainder theorem, and builds PKCS#1 v1.5 type-1 padding and the SHA-1
 * DigestInfo around it. A signature flows RSASignSHA1 → RSAPrivateEncrypt → RSAKeyToBlock, then
 * RSAPrivateBlockCRT, which reads only the block. The block and the padded buffers are stack
 * objects overwritten by guard destructors when their scope ends. Size and consistency failures
 * are raised as kSigOtherError through the library handle.
 */
#include "signature/rsa.h"

#include <cstring>

#include "core/error.h"
#include "core/memory.h"
#include "signature/bignum.h"
#include "signature/hmac_sha1.h"

namespace orvo::signature {
namespace {

// One digit per 8 bytes: 256 / 8 = 32 digits for the modulus, 128 / 8 = 16 for a prime.
constexpr int32_t kModDigits = int32_t(kRSAMaxModulusBytes / 8);
constexpr int32_t kPrimeDigits = int32_t(kRSAMaxPrimeBytes / 8);

// DigestInfo ::= SEQUENCE { SEQUENCE { OID 1.3.14.3.2.26, NULL }, OCTET STRING }
// up to the digest; bytes 1 and 14 take the lengths.
constexpr uint8_t kSHA1DigestInfoPrefix[15] = {0x30, 0x21, 0x30, 0x09, 0x06, 0x05, 0x2B, 0x0E,
                                               0x03, 0x02, 0x1A, 0x05, 0x00, 0x04, 0x14};
// Sizes the DigestInfo buffer and keeps 13 + length within one byte (13 + 64 = 77).
constexpr size_t kMaxDigestLength = 64;

// Takes and returns the view by value, so the caller's view is untouched: 00 00 01 02 (length 4)
// becomes 01 02 (length 2). An all-zero integer ends with length 0.
TRSAInteger Strip(TRSAInteger v) {
  if (v.bytes == nullptr) return {nullptr, 0};
  while (v.length > 0 && v.bytes[0] == 0) {
    ++v.bytes;
    --v.length;
  }
  return v;
}

// Only significant bytes count toward the field size, so leading zeros in the key never overflow a
// field: 00 01 02 in a 4-byte field gives 00 00 01 02. The length is checked before anything is
// written.
void CopyRightAligned(TPDFLib* lib, uint8_t* field, size_t fieldSize, TRSAInteger v) {
  v = Strip(v);
  if (v.length > fieldSize) Raise(lib, err::kSigOtherError);
  std::memset(field, 0, fieldSize - v.length);
  if (v.length > 0) std::memcpy(field + fieldSize - v.length, v.bytes, v.length);
}

// Overwrites the private block when the enclosing scope ends, so every return path leaves no key
// material on the stack.
struct BlockGuard {
  TRSAPrivateBlock* block;
  ~BlockGuard() { RSAPrivateBlockWipe(block); }
};

// Same for a plain buffer holding padded or secret bytes.
struct BufferGuard {
  uint8_t* p;
  size_t n;
  ~BufferGuard() { Wipe(p, n); }
};

// Compares by value: 00 01 00 and 01 00 are equal. Two empty views are equal without memcmp
// touching their pointers.
bool SameInteger(TRSAInteger a, TRSAInteger b) {
  a = Strip(a);
  b = Strip(b);
  return a.length == b.length && (a.length == 0 || std::memcmp(a.bytes, b.bytes, a.length) == 0);
}

}  // namespace

void RSAKeyToBlock(TPDFLib* lib, const TRSAKeyIntegers& key, TRSAPrivateBlock* block) {
  const TRSAInteger n = Strip(key.modulus);
  // An empty or all-zero modulus is refused; this also makes n.bytes[0] below a nonzero byte.
  if (n.length == 0) Raise(lib, err::kSigOtherError);
  CopyRightAligned(lib, block->modulus, sizeof(block->modulus), n);
  CopyRightAligned(lib, block->publicExponent, sizeof(block->publicExponent), key.publicExponent);
  CopyRightAligned(lib, block->privateExponent, sizeof(block->privateExponent), key.privateExponent);
  CopyRightAligned(lib, block->prime[0], kRSAMaxPrimeBytes, key.prime1);
  CopyRightAligned(lib, block->prime[1], kRSAMaxPrimeBytes, key.prime2);
  CopyRightAligned(lib, block->primeExponent[0], kRSAMaxPrimeBytes, key.exponent1);
  CopyRightAligned(lib, block->primeExponent[1], kRSAMaxPrimeBytes, key.exponent2);
  CopyRightAligned(lib, block->coefficient, kRSAMaxPrimeBytes, key.coefficient);
  const uint8_t first = n.bytes[0];
  // Eight bits per byte after the first, plus the bit length of the nonzero first byte, so
  // __builtin_clz is defined. A 256-byte modulus starting 0xC5 gives 8*255 + (32 - 24) = 2048.
  block->modulusBits = uint32_t(8 * (n.length - 1)) + uint32_t(32 - __builtin_clz(uint32_t(first)));
}

void RSAPrivateBlockWipe(TRSAPrivateBlock* block) { Wipe(block, sizeof(*block)); }

// Computes m = c^d mod n as mP = c^dP mod p and mQ = c^dQ mod q, then recombines m = mQ + q * ((mP
// - mQ) * qInv mod p).
int32_t RSAPrivateBlockCRT(uint8_t* output, int32_t* outputLength, const uint8_t* input, size_t inputLength,
                           const TRSAPrivateBlock* block) {
  BNWiped<kBNMaxDigits> c, n, e, p, q, dP, dQ, qInv;
  // Every field is read at its full fixed width; the left zero fill does not change the values.
  BNFromBytes(c, kModDigits, input, inputLength);
  BNFromBytes(n, kModDigits, block->modulus, kRSAMaxModulusBytes);
  BNFromBytes(e, kModDigits, block->publicExponent, kRSAMaxModulusBytes);
  BNFromBytes(p, kPrimeDigits, block->prime[0], kRSAMaxPrimeBytes);
  BNFromBytes(q, kPrimeDigits, block->prime[1], kRSAMaxPrimeBytes);
  BNFromBytes(dP, kPrimeDigits, block->primeExponent[0], kRSAMaxPrimeBytes);
  BNFromBytes(dQ, kPrimeDigits, block->primeExponent[1], kRSAMaxPrimeBytes);
  BNFromBytes(qInv, kPrimeDigits, block->coefficient, kRSAMaxPrimeBytes);

  const int32_t nd = BNSignificantDigits(n, kModDigits);
  const int32_t np = BNSignificantDigits(p, kPrimeDigits);
  const int32_t nq = BNSignificantDigits(q, kPrimeDigits);
  // Input bytes beyond the modulus's digits make it too large as well.
  size_t lead = 0;
  while (lead < inputLength && input[lead] == 0) ++lead;
  // Leading zero input bytes are skipped, so a longer zero-padded input is still accepted. -1 also
  // covers a missing modulus or prime.
  if (nd == 0 || np == 0 || nq == 0 || inputLength - lead > kRSAMaxModulusBytes) return -1;
  // c equal to n is rejected as well.
  if (BNCompare(c, n, kModDigits) >= 0) return -1;

  BNWiped<kBNMaxDigits> cP, cQ, mP, mQ, t, h;
  BNWiped<kBNMaxProductDigits> prod;
  // Reduces c into each prime's range before exponentiating; the quotient is dropped.
  BNDivMod(nullptr, cP, c, nd, p, np);
  BNDivMod(nullptr, cQ, c, nd, q, nq);
  BNModExp(mP, cP, dP, kPrimeDigits, p, np);
  BNModExp(mQ, cQ, dQ, kPrimeDigits, q, nq);

  // h = (mP - mQ) * qInv mod p. mQ is reduced mod p first: with p < q it
  // can be larger than p, and the difference would leave the range.
  BNDivMod(nullptr, t, mQ, nq, p, np);
  // A borrow means mP < t, and adding p once brings the value back into 0..p-1. With mP = 2, t = 5
  // and p = 7, the subtraction borrows and adding 7 gives 4.
  if (BNSub(t, mP, t, np) != 0) BNAdd(t, t, p, np);
  // Reduces qInv into p's range before it is used as a multiplier.
  BNDivMod(nullptr, h, qInv, kPrimeDigits, p, np);
  BNMul(prod, t, h, np);
  // The product of two np-digit values has up to 2*np digits.
  BNDivMod(nullptr, h, prod, 2 * np, p, np);

  // m = h * q + mQ, which is below p * q.
  const int32_t w = np > nq ? np : nq;
  BNWiped<kBNMaxDigits> m;
  BNMul(prod, h, q, w);
  {
    BNWiped<kBNMaxProductDigits> addend;
    for (int32_t i = 0; i < nq; ++i) addend[i] = mQ[i];
    BNAdd(prod, prod, addend, 2 * w);
  }
  // A result wider than the modulus cannot be right, so it is refused before the check.
  if (BNSignificantDigits(prod, 2 * w) > nd) return -2;
  for (int32_t i = 0; i < nd; ++i) m[i] = prod[i];

  // Release nothing that does not verify: a wrong CRT result would reveal
  // a factor of the modulus.
  BNWiped<kBNMaxDigits> check;
  // Raising the result to e must give back exactly c.
  BNModExp(check, m, e, kModDigits, n, nd);
  if (BNCompare(check, c, kModDigits) != 0) return -2;

  // Output length comes from the bit count: 2047 or 2048 bits both give 256 bytes.
  const int32_t k = int32_t((block->modulusBits + 7) / 8);
  BNToBytes(output, size_t(k), m, kModDigits);
  *outputLength = k;
  return 0;
}

void RSAPrivateEncrypt(TPDFLib* lib, uint8_t* output, int32_t* outputLength, const uint8_t* data,
                       size_t dataLength, const TRSAKeyIntegers& key) {
  TRSAPrivateBlock block;
  BlockGuard blockGuard{&block};
  uint8_t eb[kRSAMaxModulusBytes];
  BufferGuard ebGuard{eb, sizeof(eb)};
  *outputLength = -1;
  RSAKeyToBlock(lib, key, &block);
  const size_t k = (block.modulusBits + 7) / 8;
  // Type-1 padding needs 11 bytes (00 01, at least eight FF, 00), so k = 256 allows at most 245
  // data bytes.
  if (k < dataLength + 11) Raise(lib, err::kSigOtherError);
  eb[0] = 0x00;
  eb[1] = 0x01;
  // With k = 256 and 35 data bytes, bytes 2..219 are FF (218 bytes), the 00 separator is at 220,
  // and the data is at 221..255.
  std::memset(eb + 2, 0xFF, k - dataLength - 3);
  eb[k - dataLength - 1] = 0x00;
  std::memcpy(eb + k - dataLength, data, dataLength);
  int32_t produced = 0;
  // Either failure code from the private operation becomes kSigOtherError.
  if (RSAPrivateBlockCRT(output, &produced, eb, k, &block) != 0) Raise(lib, err::kSigOtherError);
  *outputLength = produced;
}

void RSASignSHA1(TPDFLib* lib, const uint8_t* digest, size_t digestLength, uint8_t* output,
                 int32_t* outputLength, const TRSAKeyIntegers& key) {
  // The digest length is bounded by the buffer, not fixed at 20.
  if (digest == nullptr || digestLength > kMaxDigestLength) Raise(lib, err::kSigOtherError);
  uint8_t info[sizeof(kSHA1DigestInfoPrefix) + kMaxDigestLength];
  BufferGuard infoGuard{info, sizeof(info)};
  std::memcpy(info, kSHA1DigestInfoPrefix, sizeof(kSHA1DigestInfoPrefix));
  // Both length bytes follow the actual digest: 20 bytes give 33 and 20.
  info[1] = static_cast<uint8_t>(13 + digestLength);
  info[14] = static_cast<uint8_t>(digestLength);
  std::memcpy(info + sizeof(kSHA1DigestInfoPrefix), digest, digestLength);
  const size_t infoLength = sizeof(kSHA1DigestInfoPrefix) + digestLength;

  const TRSAInteger n = Strip(key.modulus);
  // Uses the stripped modulus. With a 20-byte digest infoLength is 35, so the modulus needs at
  // least 46 bytes. The first test keeps the unsigned subtraction from wrapping.
  if (n.length < 11 || n.length - 11 < infoLength) Raise(lib, err::kSigOtherError);
  int32_t produced = 0;
  RSAPrivateEncrypt(lib, output, &produced, info, infoLength, key);
  *outputLength = produced < 1 ? 0 : produced;
}

// Both integers are compared by value, so leading zero octets on either side do not matter.
bool RSAKeyMatchesPublicKey(const TRSAKeyIntegers& key, const uint8_t* modulus, size_t modulusLength,
                            const uint8_t* publicExponent, size_t publicExponentLength) {
  return SameInteger(key.modulus, {modulus, modulusLength}) &&
         SameInteger(key.publicExponent, {publicExponent, publicExponentLength});
}

}  // namespace orvo::signature

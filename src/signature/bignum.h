// Fixed-size multi-precision arithmetic for RSA signing: 64-bit digits,
// least significant first, on arrays in the caller's frame (nothing here
// allocates). A function takes the digit count in use beside each array.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "core/memory.h"

namespace orvo::signature {

using TBNDigit = uint64_t;

// 33 digits (2112 bits) hold a 2048-bit modulus with a spare digit.
constexpr int32_t kBNMaxDigits = 33;
// A product of two full numbers, plus two spare digits.
constexpr int32_t kBNMaxProductDigits = 2 * kBNMaxDigits + 2;

// Big-endian bytes to digits (eight bytes per digit from the end of
// the string); bytes beyond `digits` digits are ignored from the front.
void BNFromBytes(TBNDigit* a, int32_t digits, const uint8_t* bytes, size_t length);
// Digits to `length` big-endian bytes, written from the end and zero-filled
// in front; digits that do not fit are dropped.
void BNToBytes(uint8_t* bytes, size_t length, const TBNDigit* a, int32_t digits);

// The count without leading zero digits (0 for zero).
int32_t BNSignificantDigits(const TBNDigit* a, int32_t digits);
// -1, 0 or 1.
int BNCompare(const TBNDigit* a, const TBNDigit* b, int32_t digits);
// r = a + b and r = a - b over `digits` digits; return the carry / borrow.
TBNDigit BNAdd(TBNDigit* r, const TBNDigit* a, const TBNDigit* b, int32_t digits);
TBNDigit BNSub(TBNDigit* r, const TBNDigit* a, const TBNDigit* b, int32_t digits);

// The 2 x digits product of a and b (product must not overlap a or b).
void BNMul(TBNDigit* product, const TBNDigit* a, const TBNDigit* b, int32_t digits);

// One quotient digit of dividend[1]:dividend[0] over a divisor digit whose
// top bit is set; the caller ensures dividend[1] < divisor.
void BNDigitDiv(TBNDigit* quotient, const TBNDigit dividend[2], TBNDigit divisor);

// Long division: quotient gets `dividendDigits` digits, remainder
// `divisorDigits` digits; either may be null. A zero divisor yields zeros.
// At most kBNMaxProductDigits dividend digits and kBNMaxDigits divisor
// digits.
void BNDivMod(TBNDigit* quotient, TBNDigit* remainder, const TBNDigit* dividend, int32_t dividendDigits,
              const TBNDigit* divisor, int32_t divisorDigits);

// result = base^exponent mod modulus; base and result have `modulusDigits`
// digits (base may be at or above the modulus). Odd moduli go through
// Montgomery multiplication with a fixed window, even ones through plain
// reduction. A zero modulus yields zero.
void BNModExp(TBNDigit* result, const TBNDigit* base, const TBNDigit* exponent, int32_t exponentDigits,
              const TBNDigit* modulus, int32_t modulusDigits);

// BNModExp with the portable multiplication kernel even where the processor
// has a faster one, so tests reach both.
void BNModExpPortable(TBNDigit* result, const TBNDigit* base, const TBNDigit* exponent,
                      int32_t exponentDigits, const TBNDigit* modulus, int32_t modulusDigits);

// A working number that is wiped when it goes out of scope, also when an
// error unwinds through the frame.
// Zeroes memory in a way the optimiser keeps (the barrier makes the stores
// observable), at memset speed: the arithmetic wipes often.
inline void BNWipe(void* p, size_t n) {
  std::memset(p, 0, n);
  asm volatile("" : : "r"(p) : "memory");
}

template <size_t N>
struct BNWiped {
  TBNDigit d[N];
  BNWiped() { std::memset(d, 0, sizeof(d)); }
  ~BNWiped() { BNWipe(d, sizeof(d)); }
  BNWiped(const BNWiped&) = delete;
  BNWiped& operator=(const BNWiped&) = delete;
  TBNDigit& operator[](size_t i) { return d[i]; }
  operator TBNDigit*() { return d; }
};

}  // namespace orvo::signature

#include "signature/bignum.h"

#include <cstring>

#include "core/memory.h"

namespace orvo::signature {
namespace {

using u128 = unsigned __int128;

inline int LeadingZeros(TBNDigit x) { return x == 0 ? 64 : __builtin_clzll(x); }

// r[0..n) -= qhat * v[0..n) over the window u[0..n]; returns the final borrow.
TBNDigit MulSub(TBNDigit* u, const TBNDigit* v, int32_t n, TBNDigit qhat) {
  TBNDigit mulCarry = 0, borrow = 0;
  for (int32_t i = 0; i < n; ++i) {
    const u128 p = u128(qhat) * v[i] + mulCarry;
    mulCarry = static_cast<TBNDigit>(p >> 64);
    const TBNDigit lo = static_cast<TBNDigit>(p);
    const TBNDigit t = u[i] - lo;
    const TBNDigit b1 = u[i] < lo;
    u[i] = t - borrow;
    borrow = b1 | (t < borrow);
  }
  const TBNDigit t = u[n] - mulCarry;
  const TBNDigit b1 = u[n] < mulCarry;
  u[n] = t - borrow;
  return b1 | (t < borrow);
}

// ---- Montgomery arithmetic -------------------------------------------------

// -m^-1 mod 2^64 for odd m, by Newton iteration.
TBNDigit MontInverse(TBNDigit m0) {
  TBNDigit x = m0;  // correct to 3 bits for odd m0
  for (int i = 0; i < 5; ++i) x *= 2 - m0 * x;
  return ~x + 1;
}

// r = a * b / 2^(64n) mod m (coarsely interleaved form), with a final
// subtraction chosen by mask. N > 0 fixes the size so the loops unroll.
template <int N>
void MontMul(TBNDigit* r, const TBNDigit* a, const TBNDigit* b, const TBNDigit* m, TBNDigit minv,
             int32_t nRuntime) {
  const int32_t n = N > 0 ? N : nRuntime;
  TBNDigit t[kBNMaxDigits + 2];
  for (int32_t j = 0; j < n + 2; ++j) t[j] = 0;
  for (int32_t i = 0; i < n; ++i) {
    const TBNDigit bi = b[i];
    TBNDigit c = 0;
    for (int32_t j = 0; j < n; ++j) {
      const u128 s = u128(a[j]) * bi + t[j] + c;
      t[j] = static_cast<TBNDigit>(s);
      c = static_cast<TBNDigit>(s >> 64);
    }
    u128 s = u128(t[n]) + c;
    t[n] = static_cast<TBNDigit>(s);
    t[n + 1] = static_cast<TBNDigit>(s >> 64);

    const TBNDigit q = t[0] * minv;
    s = u128(q) * m[0] + t[0];
    c = static_cast<TBNDigit>(s >> 64);
    for (int32_t j = 1; j < n; ++j) {
      s = u128(q) * m[j] + t[j] + c;
      t[j - 1] = static_cast<TBNDigit>(s);
      c = static_cast<TBNDigit>(s >> 64);
    }
    s = u128(t[n]) + c;
    t[n - 1] = static_cast<TBNDigit>(s);
    t[n] = t[n + 1] + static_cast<TBNDigit>(s >> 64);
  }
  // t < 2m: subtract m when t >= m, selecting without a branch.
  TBNDigit d[kBNMaxDigits];
  TBNDigit borrow = 0;
  for (int32_t j = 0; j < n; ++j) {
    const TBNDigit x = t[j] - m[j];
    const TBNDigit b1 = t[j] < m[j];
    d[j] = x - borrow;
    borrow = b1 | (x < borrow);
  }
  // Keep t when the subtraction borrowed past t's top digit.
  const TBNDigit keep = TBNDigit(0) - TBNDigit(borrow > t[n]);
  for (int32_t j = 0; j < n; ++j) r[j] = (t[j] & keep) | (d[j] & ~keep);
  Wipe(t, sizeof(t));
  Wipe(d, sizeof(d));
}

using MontMulFn = void (*)(TBNDigit*, const TBNDigit*, const TBNDigit*, const TBNDigit*, TBNDigit, int32_t);

MontMulFn PickMontMul(int32_t n) {
  switch (n) {
    case 4: return MontMul<4>;
    case 8: return MontMul<8>;
    case 16: return MontMul<16>;
    case 32: return MontMul<32>;
    default: return MontMul<0>;
  }
}

inline int32_t ExponentBits(const TBNDigit* e, int32_t digits) {
  const int32_t top = BNSignificantDigits(e, digits);
  if (top == 0) return 0;
  return 64 * (top - 1) + (64 - LeadingZeros(e[top - 1]));
}

inline uint32_t ExponentWindow(const TBNDigit* e, int32_t bit, int width) {
  // Bits [bit, bit + width) of e, bit 0 the least significant.
  uint32_t w = 0;
  for (int i = width - 1; i >= 0; --i) {
    const int32_t b = bit + i;
    w = (w << 1) | uint32_t((e[b / 64] >> (b % 64)) & 1);
  }
  return w;
}

constexpr int kWindow = 5;
constexpr int kTableSize = 1 << kWindow;

void ModExpMont(TBNDigit* result, const TBNDigit* base, const TBNDigit* exponent, int32_t exponentDigits,
                const TBNDigit* m, int32_t n) {
  const MontMulFn mul = PickMontMul(n);
  const TBNDigit minv = MontInverse(m[0]);

  // R^2 mod m, with R = 2^(64n).
  BNWiped<kBNMaxDigits> rr;
  {
    BNWiped<2 * kBNMaxDigits + 1> big;
    big[2 * n] = 1;
    BNDivMod(nullptr, rr, big, 2 * n + 1, m, n);
  }
  BNWiped<kBNMaxDigits> one;
  one[0] = 1;

  BNWiped<kBNMaxDigits> b;
  BNDivMod(nullptr, b, base, n, m, n);
  BNWiped<kBNMaxDigits> acc;
  BNWiped<kBNMaxDigits> bm;
  mul(bm, b, rr, m, minv, n);   // base in Montgomery form
  mul(acc, one, rr, m, minv, n);  // 1 in Montgomery form

  const int32_t bits = ExponentBits(exponent, exponentDigits);
  if (bits <= 64) {
    // Short (public) exponents: plain left-to-right binary.
    for (int32_t i = bits - 1; i >= 0; --i) {
      mul(acc, acc, acc, m, minv, n);
      if ((exponent[i / 64] >> (i % 64)) & 1) mul(acc, acc, bm, m, minv, n);
    }
  } else {
    // Private exponents: a fixed window whose table entry is read by a
    // full scan, so neither the operation sequence nor the memory accessed
    // depends on the exponent's bits.
    BNWiped<kTableSize * kBNMaxDigits> table;
    std::memcpy(&table[0], acc, sizeof(TBNDigit) * size_t(n));
    std::memcpy(&table[size_t(n)], bm, sizeof(TBNDigit) * size_t(n));
    for (int k = 2; k < kTableSize; ++k) {
      mul(&table[size_t(k) * n], &table[size_t(k - 1) * n], bm, m, minv, n);
    }
    BNWiped<kBNMaxDigits> pick;
    const int32_t windows = (bits + kWindow - 1) / kWindow;
    for (int32_t w = windows - 1; w >= 0; --w) {
      if (w != windows - 1) {
        for (int s = 0; s < kWindow; ++s) mul(acc, acc, acc, m, minv, n);
      }
      const int32_t lowBit = w * kWindow;
      const int width = (lowBit + kWindow <= 64 * exponentDigits) ? kWindow : 64 * exponentDigits - lowBit;
      const uint32_t v = ExponentWindow(exponent, lowBit, width);
      for (int32_t j = 0; j < n; ++j) pick[j] = 0;
      for (int k = 0; k < kTableSize; ++k) {
        const TBNDigit mask = TBNDigit(0) - TBNDigit(uint32_t(k) == v);
        const TBNDigit* entry = &table[size_t(k) * n];
        for (int32_t j = 0; j < n; ++j) pick[j] |= entry[j] & mask;
      }
      if (w == windows - 1) {
        std::memcpy(acc, pick, sizeof(TBNDigit) * size_t(n));
      } else {
        mul(acc, acc, pick, m, minv, n);
      }
    }
  }
  mul(result, acc, one, m, minv, n);
}

// Even moduli (never an RSA prime or modulus): square and multiply with
// plain reduction.
void ModExpPlain(TBNDigit* result, const TBNDigit* base, const TBNDigit* exponent, int32_t exponentDigits,
                 const TBNDigit* m, int32_t n) {
  BNWiped<kBNMaxDigits> b, acc;
  BNWiped<2 * kBNMaxDigits> prod;
  BNDivMod(nullptr, b, base, n, m, n);
  acc[0] = 1;  // the caller has ruled out a modulus of 1
  const int32_t bits = ExponentBits(exponent, exponentDigits);
  for (int32_t i = bits - 1; i >= 0; --i) {
    BNMul(prod, acc, acc, n);
    BNDivMod(nullptr, acc, prod, 2 * n, m, n);
    if ((exponent[i / 64] >> (i % 64)) & 1) {
      BNMul(prod, acc, b, n);
      BNDivMod(nullptr, acc, prod, 2 * n, m, n);
    }
  }
  std::memcpy(result, acc, sizeof(TBNDigit) * size_t(n));
}

}  // namespace

void BNFromBytes(TBNDigit* a, int32_t digits, const uint8_t* bytes, size_t length) {
  for (int32_t i = 0; i < digits; ++i) a[i] = 0;
  const size_t maxBytes = size_t(digits) * 8;
  if (length > maxBytes) {
    bytes += length - maxBytes;
    length = maxBytes;
  }
  for (size_t i = 0; i < length; ++i) {
    const size_t fromEnd = length - 1 - i;
    a[fromEnd / 8] |= TBNDigit(bytes[i]) << (8 * (fromEnd % 8));
  }
}

void BNToBytes(uint8_t* bytes, size_t length, const TBNDigit* a, int32_t digits) {
  for (size_t i = 0; i < length; ++i) {
    const size_t fromEnd = length - 1 - i;
    const size_t d = fromEnd / 8;
    bytes[i] = d < size_t(digits) ? static_cast<uint8_t>(a[d] >> (8 * (fromEnd % 8))) : 0;
  }
}

int32_t BNSignificantDigits(const TBNDigit* a, int32_t digits) {
  while (digits > 0 && a[digits - 1] == 0) --digits;
  return digits;
}

int BNCompare(const TBNDigit* a, const TBNDigit* b, int32_t digits) {
  for (int32_t i = digits - 1; i >= 0; --i) {
    if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
  }
  return 0;
}

TBNDigit BNAdd(TBNDigit* r, const TBNDigit* a, const TBNDigit* b, int32_t digits) {
  TBNDigit carry = 0;
  for (int32_t i = 0; i < digits; ++i) {
    const u128 s = u128(a[i]) + b[i] + carry;
    r[i] = static_cast<TBNDigit>(s);
    carry = static_cast<TBNDigit>(s >> 64);
  }
  return carry;
}

TBNDigit BNSub(TBNDigit* r, const TBNDigit* a, const TBNDigit* b, int32_t digits) {
  TBNDigit borrow = 0;
  for (int32_t i = 0; i < digits; ++i) {
    const TBNDigit x = a[i] - b[i];
    const TBNDigit b1 = a[i] < b[i];
    r[i] = x - borrow;
    borrow = b1 | (x < borrow);
  }
  return borrow;
}

void BNMul(TBNDigit* product, const TBNDigit* a, const TBNDigit* b, int32_t digits) {
  for (int32_t i = 0; i < 2 * digits; ++i) product[i] = 0;
  for (int32_t i = 0; i < digits; ++i) {
    TBNDigit carry = 0;
    for (int32_t j = 0; j < digits; ++j) {
      const u128 s = u128(a[j]) * b[i] + product[i + j] + carry;
      product[i + j] = static_cast<TBNDigit>(s);
      carry = static_cast<TBNDigit>(s >> 64);
    }
    product[i + digits] = carry;
  }
}

void BNDigitDiv(TBNDigit* quotient, const TBNDigit dividend[2], TBNDigit divisor) {
  const u128 num = (u128(dividend[1]) << 64) | dividend[0];
  *quotient = static_cast<TBNDigit>(num / divisor);
}

void BNDivMod(TBNDigit* quotient, TBNDigit* remainder, const TBNDigit* dividend, int32_t dividendDigits,
              const TBNDigit* divisor, int32_t divisorDigits) {
  if (quotient != nullptr) {
    for (int32_t i = 0; i < dividendDigits; ++i) quotient[i] = 0;
  }
  const int32_t n = BNSignificantDigits(divisor, divisorDigits);
  const int32_t m = BNSignificantDigits(dividend, dividendDigits);
  if (n == 0) {
    if (remainder != nullptr) {
      for (int32_t i = 0; i < divisorDigits; ++i) remainder[i] = 0;
    }
    return;
  }
  BNWiped<kBNMaxProductDigits + 1> u;
  BNWiped<kBNMaxDigits> v;
  if (m < n) {
    if (remainder != nullptr) {
      for (int32_t i = 0; i < divisorDigits; ++i) remainder[i] = i < m ? dividend[i] : 0;
    }
    return;
  }

  // Normalise so the divisor's top digit has its top bit set; the dividend
  // gains a digit to take what is shifted out.
  const int s = LeadingZeros(divisor[n - 1]);
  for (int32_t i = n - 1; i > 0; --i) v[i] = (divisor[i] << s) | (s ? divisor[i - 1] >> (64 - s) : 0);
  v[0] = divisor[0] << s;
  u[m] = s ? dividend[m - 1] >> (64 - s) : 0;
  for (int32_t i = m - 1; i > 0; --i) u[i] = (dividend[i] << s) | (s ? dividend[i - 1] >> (64 - s) : 0);
  u[0] = dividend[0] << s;

  const TBNDigit vTop = v[n - 1];
  const TBNDigit vNext = n >= 2 ? v[n - 2] : 0;
  for (int32_t j = m - n; j >= 0; --j) {
    // Trial digit from the top two remainder digits, then refined with the
    // next digit so it overshoots by at most one; the add-back below
    // corrects that last case.
    TBNDigit qhat, rhat;
    bool rhatFits = true;
    if (u[j + n] >= vTop) {
      qhat = ~TBNDigit(0);
      const u128 r = ((u128(u[j + n]) << 64) | u[j + n - 1]) - u128(qhat) * vTop;
      rhatFits = (r >> 64) == 0;
      rhat = static_cast<TBNDigit>(r);
    } else {
      const TBNDigit top[2] = {u[j + n - 1], u[j + n]};
      BNDigitDiv(&qhat, top, vTop);
      rhat = static_cast<TBNDigit>(((u128(u[j + n]) << 64) | u[j + n - 1]) - u128(qhat) * vTop);
    }
    if (n >= 2) {
      while (rhatFits && u128(qhat) * vNext > ((u128(rhat) << 64) | u[j + n - 2])) {
        --qhat;
        const u128 r = u128(rhat) + vTop;
        rhatFits = (r >> 64) == 0;
        rhat = static_cast<TBNDigit>(r);
      }
    }
    if (MulSub(&u[j], v, n, qhat) != 0) {
      --qhat;
      TBNDigit carry = BNAdd(&u[j], &u[j], v, n);
      u[j + n] += carry;
    }
    if (quotient != nullptr) quotient[j] = qhat;
  }

  if (remainder != nullptr) {
    for (int32_t i = 0; i < divisorDigits; ++i) remainder[i] = 0;
    for (int32_t i = 0; i < n; ++i) {
      remainder[i] = (u[i] >> s) | (s && i + 1 <= n ? (u[i + 1] << (64 - s)) : 0);
    }
  }
}

void BNModExp(TBNDigit* result, const TBNDigit* base, const TBNDigit* exponent, int32_t exponentDigits,
              const TBNDigit* modulus, int32_t modulusDigits) {
  const int32_t n = BNSignificantDigits(modulus, modulusDigits);
  BNWiped<kBNMaxDigits> r;
  if (n > 0 && !(n == 1 && modulus[0] == 1)) {
    // Work on the modulus's significant digits only.
    BNWiped<kBNMaxDigits> b;
    BNDivMod(nullptr, b, base, modulusDigits, modulus, n);
    if (modulus[0] & 1) {
      ModExpMont(r, b, exponent, exponentDigits, modulus, n);
    } else {
      ModExpPlain(r, b, exponent, exponentDigits, modulus, n);
    }
  }
  for (int32_t i = 0; i < modulusDigits; ++i) result[i] = r[i];
}

}  // namespace orvo::signature

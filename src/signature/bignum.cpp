#include "signature/bignum.h"

#include <cstring>

#include "core/memory.h"
#include "platform/cpu_features.h"

namespace orvo::signature {
namespace {

using u128 = unsigned __int128;

inline int LeadingZeros(TBNDigit x) { return x == 0 ? 64 : __builtin_clzll(x); }

// u[0..n] -= qhat * v[0..n); returns the final borrow.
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

// t[0..len) += a[0..len) * b; returns the digit carried out at t[len].
TBNDigit MulAddRowPortable(TBNDigit* t, const TBNDigit* a, size_t len, TBNDigit b) {
  TBNDigit c = 0;
  for (size_t j = 0; j < len; ++j) {
    const u128 s = u128(a[j]) * b + t[j] + c;
    t[j] = static_cast<TBNDigit>(s);
    c = static_cast<TBNDigit>(s >> 64);
  }
  return c;
}

#if defined(__x86_64__) && defined(__GNUC__)
// The same row with mulx and two independent carry chains (adcx adds the old
// digit, adox the previous high half), four digits per turn. None of the
// instructions between the additions touch the flags.
TBNDigit MulAddRowAdx(TBNDigit* t, const TBNDigit* a, size_t len, TBNDigit b) {
  size_t quads = len >> 2;
  const size_t rest = len & 3;
  TBNDigit hi;
  asm volatile(
      "xor %%r10d, %%r10d\n\t"
      "jrcxz 2f\n"
      "1:\n\t"
      "mulx 0(%[a]), %%r8, %%r9\n\t"
      "adcx 0(%[t]), %%r8\n\t"
      "adox %%r10, %%r8\n\t"
      "mov %%r8, 0(%[t])\n\t"
      "mulx 8(%[a]), %%r8, %%r10\n\t"
      "adcx 8(%[t]), %%r8\n\t"
      "adox %%r9, %%r8\n\t"
      "mov %%r8, 8(%[t])\n\t"
      "mulx 16(%[a]), %%r8, %%r9\n\t"
      "adcx 16(%[t]), %%r8\n\t"
      "adox %%r10, %%r8\n\t"
      "mov %%r8, 16(%[t])\n\t"
      "mulx 24(%[a]), %%r8, %%r10\n\t"
      "adcx 24(%[t]), %%r8\n\t"
      "adox %%r9, %%r8\n\t"
      "mov %%r8, 24(%[t])\n\t"
      "lea 32(%[a]), %[a]\n\t"
      "lea 32(%[t]), %[t]\n\t"
      "lea -1(%%rcx), %%rcx\n\t"
      "jrcxz 2f\n\t"
      "jmp 1b\n"
      "2:\n\t"
      "mov %[rest], %%rcx\n\t"
      "jrcxz 4f\n"
      "3:\n\t"
      "mulx 0(%[a]), %%r8, %%r9\n\t"
      "adcx 0(%[t]), %%r8\n\t"
      "adox %%r10, %%r8\n\t"
      "mov %%r8, 0(%[t])\n\t"
      "mov %%r9, %%r10\n\t"
      "lea 8(%[a]), %[a]\n\t"
      "lea 8(%[t]), %[t]\n\t"
      "lea -1(%%rcx), %%rcx\n\t"
      "jrcxz 4f\n\t"
      "jmp 3b\n"
      "4:\n\t"
      "mov $0, %%r8d\n\t"
      "adcx %%r8, %%r10\n\t"
      "adox %%r8, %%r10\n\t"
      "mov %%r10, %[hi]\n\t"
      : [a] "+r"(a), [t] "+r"(t), "+c"(quads), [hi] "=&r"(hi)
      : [rest] "r"(rest), "d"(b)
      : "r8", "r9", "r10", "cc", "memory");
  return hi;
}

// Unrolled rows of 1 to 16 digits (the rows of a 1024-bit prime and the
// shorter rows of a squaring), built from one step: the high halves
// alternate between r9 and r10, and the carry chains are closed at the end.
// clang-format off
#define ORVO_ROW_STEP(j, in, out)              \
  "mulx " #j "*8(%[a]), %%r8, %%" #out "\n\t" \
  "adcx " #j "*8(%[t]), %%r8\n\t"             \
  "adox %%" #in ", %%r8\n\t"                  \
  "mov %%r8, " #j "*8(%[t])\n\t"
// clang-format on
#define ORVO_ROWS_1 ORVO_ROW_STEP(0, r10, r9)
#define ORVO_ROWS_2 ORVO_ROWS_1 ORVO_ROW_STEP(1, r9, r10)
#define ORVO_ROWS_3 ORVO_ROWS_2 ORVO_ROW_STEP(2, r10, r9)
#define ORVO_ROWS_4 ORVO_ROWS_3 ORVO_ROW_STEP(3, r9, r10)
#define ORVO_ROWS_5 ORVO_ROWS_4 ORVO_ROW_STEP(4, r10, r9)
#define ORVO_ROWS_6 ORVO_ROWS_5 ORVO_ROW_STEP(5, r9, r10)
#define ORVO_ROWS_7 ORVO_ROWS_6 ORVO_ROW_STEP(6, r10, r9)
#define ORVO_ROWS_8 ORVO_ROWS_7 ORVO_ROW_STEP(7, r9, r10)
#define ORVO_ROWS_9 ORVO_ROWS_8 ORVO_ROW_STEP(8, r10, r9)
#define ORVO_ROWS_10 ORVO_ROWS_9 ORVO_ROW_STEP(9, r9, r10)
#define ORVO_ROWS_11 ORVO_ROWS_10 ORVO_ROW_STEP(10, r10, r9)
#define ORVO_ROWS_12 ORVO_ROWS_11 ORVO_ROW_STEP(11, r9, r10)
#define ORVO_ROWS_13 ORVO_ROWS_12 ORVO_ROW_STEP(12, r10, r9)
#define ORVO_ROWS_14 ORVO_ROWS_13 ORVO_ROW_STEP(13, r9, r10)
#define ORVO_ROWS_15 ORVO_ROWS_14 ORVO_ROW_STEP(14, r10, r9)
#define ORVO_ROWS_16 ORVO_ROWS_15 ORVO_ROW_STEP(15, r9, r10)
#define ORVO_ROW_FN(len, last)                                               \
  TBNDigit MulAddRow##len##Adx(TBNDigit* t, const TBNDigit* a, TBNDigit b) { \
    TBNDigit hi;                                                             \
    asm volatile("xor %%r10d, %%r10d\n\t" ORVO_ROWS_##len                    \
                 "mov $0, %%r8d\n\t"                                         \
                 "adcx %%r8, %%" #last                                       \
                 "\n\t"                                                      \
                 "adox %%r8, %%" #last                                       \
                 "\n\t"                                                      \
                 "mov %%" #last ", %[hi]\n\t"                                \
                 : [hi] "=&r"(hi)                                            \
                 : [a] "r"(a), [t] "r"(t), "d"(b)                            \
                 : "r8", "r9", "r10", "cc", "memory");                       \
    return hi;                                                               \
  }
ORVO_ROW_FN(1, r9)
ORVO_ROW_FN(2, r10)
ORVO_ROW_FN(3, r9)
ORVO_ROW_FN(4, r10)
ORVO_ROW_FN(5, r9)
ORVO_ROW_FN(6, r10)
ORVO_ROW_FN(7, r9)
ORVO_ROW_FN(8, r10)
ORVO_ROW_FN(9, r9)
ORVO_ROW_FN(10, r10)
ORVO_ROW_FN(11, r9)
ORVO_ROW_FN(12, r10)
ORVO_ROW_FN(13, r9)
ORVO_ROW_FN(14, r10)
ORVO_ROW_FN(15, r9)
ORVO_ROW_FN(16, r10)

TBNDigit MulAddRowAdxAny(TBNDigit* t, const TBNDigit* a, size_t len, TBNDigit b) {
  switch (len) {
    case 0:
      return 0;
    case 1:
      return MulAddRow1Adx(t, a, b);
    case 2:
      return MulAddRow2Adx(t, a, b);
    case 3:
      return MulAddRow3Adx(t, a, b);
    case 4:
      return MulAddRow4Adx(t, a, b);
    case 5:
      return MulAddRow5Adx(t, a, b);
    case 6:
      return MulAddRow6Adx(t, a, b);
    case 7:
      return MulAddRow7Adx(t, a, b);
    case 8:
      return MulAddRow8Adx(t, a, b);
    case 9:
      return MulAddRow9Adx(t, a, b);
    case 10:
      return MulAddRow10Adx(t, a, b);
    case 11:
      return MulAddRow11Adx(t, a, b);
    case 12:
      return MulAddRow12Adx(t, a, b);
    case 13:
      return MulAddRow13Adx(t, a, b);
    case 14:
      return MulAddRow14Adx(t, a, b);
    case 15:
      return MulAddRow15Adx(t, a, b);
    case 16:
      return MulAddRow16Adx(t, a, b);
    default:
      return MulAddRowAdx(t, a, len, b);
  }
}
#undef ORVO_ROW_FN
#undef ORVO_ROW_STEP

#endif

// The row kernels as types, so the Montgomery loops are instantiated once
// per kernel and call it directly.
struct PortableRows {
  static TBNDigit Row(TBNDigit* t, const TBNDigit* a, size_t len, TBNDigit b) {
    return MulAddRowPortable(t, a, len, b);
  }
};
#if defined(__x86_64__) && defined(__GNUC__)
struct AdxRows {
  static TBNDigit Row(TBNDigit* t, const TBNDigit* a, size_t len, TBNDigit b) {
    return MulAddRowAdxAny(t, a, len, b);
  }
};
#endif

bool UseAdx() {
#if defined(__x86_64__) && defined(__GNUC__)
  static const bool adx = platform::CpuHasAdxBmi2();
  return adx;
#else
  return false;
#endif
}

// Montgomery reduction of the 2n-digit t in place: the result, below 2m, is
// t[n..2n) plus a top bit, then brought below m by a masked subtraction.
template <class K, int N>
void MontReduce(TBNDigit* r, TBNDigit* t, const TBNDigit* m, TBNDigit minv, int32_t nRuntime) {
  const int32_t n = N > 0 ? N : nRuntime;
  TBNDigit extra = 0;
  for (int32_t i = 0; i < n; ++i) {
    const TBNDigit q = t[i] * minv;
    const TBNDigit h = K::Row(t + i, m, size_t(n), q);
    const u128 s = u128(t[i + n]) + h + extra;
    t[i + n] = static_cast<TBNDigit>(s);
    extra = static_cast<TBNDigit>(s >> 64);
  }
  const TBNDigit* hiPart = t + n;
  TBNDigit* d = t;  // the low half is spent: it takes the difference
  TBNDigit borrow = 0;
  for (int32_t j = 0; j < n; ++j) {
    const TBNDigit x = hiPart[j] - m[j];
    const TBNDigit b1 = hiPart[j] < m[j];
    d[j] = x - borrow;
    borrow = b1 | (x < borrow);
  }
  // Keep the high part when the subtraction borrowed past its top bit.
  const TBNDigit keep = TBNDigit(0) - TBNDigit(borrow > extra);
  for (int32_t j = 0; j < n; ++j) r[j] = (hiPart[j] & keep) | (d[j] & ~keep);
}

// r = a * b / 2^(64n) mod m for a, b < m. The working digits live in the
// caller's scratch (2n + 2 digits), which the caller wipes once.
template <class K, int N>
void MontMul(TBNDigit* r, const TBNDigit* a, const TBNDigit* b, const TBNDigit* m, TBNDigit minv,
             int32_t nRuntime, TBNDigit* t) {
  const int32_t n = N > 0 ? N : nRuntime;
  for (int32_t j = 0; j < 2 * n + 2; ++j) t[j] = 0;
  for (int32_t i = 0; i < n; ++i) t[i + n] = K::Row(t + i, a, size_t(n), b[i]);
  MontReduce<K, N>(r, t, m, minv, n);
}

// r = a^2 / 2^(64n) mod m: the cross products once, doubled, plus the
// squares of the digits.
template <class K, int N>
void MontSqr(TBNDigit* r, const TBNDigit* a, const TBNDigit* m, TBNDigit minv, int32_t nRuntime,
             TBNDigit* t) {
  const int32_t n = N > 0 ? N : nRuntime;
  for (int32_t j = 0; j < 2 * n + 2; ++j) t[j] = 0;
  for (int32_t i = 0; i + 1 < n; ++i) t[i + n] = K::Row(t + 2 * i + 1, a + i + 1, size_t(n - 1 - i), a[i]);
  // Double the cross products and add the squares in one pass.
  TBNDigit shifted = 0, carry = 0;
  for (int32_t i = 0; i < n; ++i) {
    const TBNDigit lo = t[2 * i], hi = t[2 * i + 1];
    const TBNDigit dlo = (lo << 1) | shifted, dhi = (hi << 1) | (lo >> 63);
    shifted = hi >> 63;
    const u128 sq = u128(a[i]) * a[i];
    u128 s = u128(dlo) + static_cast<TBNDigit>(sq) + carry;
    t[2 * i] = static_cast<TBNDigit>(s);
    s = u128(dhi) + static_cast<TBNDigit>(sq >> 64) + static_cast<TBNDigit>(s >> 64);
    t[2 * i + 1] = static_cast<TBNDigit>(s);
    carry = static_cast<TBNDigit>(s >> 64);
  }
  MontReduce<K, N>(r, t, m, minv, n);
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

// The table is kept digit-major (digit j of entry k at j * kTableSize + k)
// so that picking an entry reads every entry in one contiguous sweep, and the
// memory accessed does not depend on the entry wanted.
void StoreEntry(TBNDigit* table, int32_t n, int k, const TBNDigit* value) {
  for (int32_t j = 0; j < n; ++j) table[size_t(j) * kTableSize + size_t(k)] = value[j];
}

void SelectEntry(TBNDigit* __restrict out, const TBNDigit* __restrict table, int32_t n, uint32_t v) {
  TBNDigit masks[kTableSize];
  for (int k = 0; k < kTableSize; ++k) masks[k] = TBNDigit(0) - TBNDigit(uint32_t(k) == v);
  for (int32_t j = 0; j < n; ++j) {
    const TBNDigit* __restrict column = table + size_t(j) * kTableSize;
    TBNDigit acc = 0;
    for (int k = 0; k < kTableSize; ++k) acc |= column[k] & masks[k];
    out[j] = acc;
  }
  BNWipe(masks, sizeof(masks));
}

template <class K, int N>
void ModExpMont(TBNDigit* result, const TBNDigit* base, const TBNDigit* exponent, int32_t exponentDigits,
                const TBNDigit* m, int32_t n) {
  const TBNDigit minv = MontInverse(m[0]);
  BNWiped<2 * kBNMaxDigits + 2> scratch;
  auto mul = [&](TBNDigit* r, const TBNDigit* a, const TBNDigit* b) {
    if (a == b) {
      MontSqr<K, N>(r, a, m, minv, n, scratch);
    } else {
      MontMul<K, N>(r, a, b, m, minv, n, scratch);
    }
  };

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
  mul(bm, b, rr);     // base in Montgomery form
  mul(acc, one, rr);  // 1 in Montgomery form

  const int32_t bits = ExponentBits(exponent, exponentDigits);
  if (bits <= 64) {
    // Short (public) exponents: plain left-to-right binary.
    for (int32_t i = bits - 1; i >= 0; --i) {
      mul(acc, acc, acc);
      if ((exponent[i / 64] >> (i % 64)) & 1) mul(acc, acc, bm);
    }
  } else {
    // Private exponents: a fixed window whose table entry is read by a
    // full scan, so neither the operation sequence nor the memory accessed
    // depends on the exponent's bits.
    BNWiped<kTableSize * kBNMaxDigits> table;
    BNWiped<kBNMaxDigits> power;  // bm^k, entry by entry
    StoreEntry(table, n, 0, acc);
    StoreEntry(table, n, 1, bm);
    std::memcpy(power.d, bm.d, sizeof(TBNDigit) * size_t(n));
    for (int k = 2; k < kTableSize; ++k) {
      mul(power, power, bm);
      StoreEntry(table, n, k, power);
    }
    BNWiped<kBNMaxDigits> pick;
    const int32_t windows = (bits + kWindow - 1) / kWindow;
    for (int32_t w = windows - 1; w >= 0; --w) {
      if (w != windows - 1) {
        for (int s = 0; s < kWindow; ++s) mul(acc, acc, acc);
      }
      const int32_t lowBit = w * kWindow;
      const int width = (lowBit + kWindow <= 64 * exponentDigits) ? kWindow : 64 * exponentDigits - lowBit;
      const uint32_t v = ExponentWindow(exponent, lowBit, width);
      SelectEntry(pick.d, table.d, n, v);
      if (w == windows - 1) {
        std::memcpy(acc, pick, sizeof(TBNDigit) * size_t(n));
      } else {
        mul(acc, acc, pick);
      }
    }
  }
  mul(result, acc, one);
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

namespace {

void ModExp(TBNDigit* result, const TBNDigit* base, const TBNDigit* exponent, int32_t exponentDigits,
            const TBNDigit* modulus, int32_t modulusDigits, bool fastKernel) {
  const int32_t n = BNSignificantDigits(modulus, modulusDigits);
  BNWiped<kBNMaxDigits> r;
  if (n > 0 && !(n == 1 && modulus[0] == 1)) {
    // Work on the modulus's significant digits only.
    BNWiped<kBNMaxDigits> b;
    BNDivMod(nullptr, b, base, modulusDigits, modulus, n);
    if (modulus[0] & 1) {
#if defined(__x86_64__) && defined(__GNUC__)
      if (fastKernel && UseAdx()) {
        // A 1024-bit prime, the common case, gets loops of fixed length.
        if (n == 16) {
          ModExpMont<AdxRows, 16>(r, b, exponent, exponentDigits, modulus, n);
        } else {
          ModExpMont<AdxRows, 0>(r, b, exponent, exponentDigits, modulus, n);
        }
      } else {
        ModExpMont<PortableRows, 0>(r, b, exponent, exponentDigits, modulus, n);
      }
#else
      (void)fastKernel;
      ModExpMont<PortableRows, 0>(r, b, exponent, exponentDigits, modulus, n);
#endif
    } else {
      ModExpPlain(r, b, exponent, exponentDigits, modulus, n);
    }
  }
  for (int32_t i = 0; i < modulusDigits; ++i) result[i] = r[i];
}

}  // namespace

void BNModExp(TBNDigit* result, const TBNDigit* base, const TBNDigit* exponent, int32_t exponentDigits,
              const TBNDigit* modulus, int32_t modulusDigits) {
  ModExp(result, base, exponent, exponentDigits, modulus, modulusDigits, true);
}

void BNModExpPortable(TBNDigit* result, const TBNDigit* base, const TBNDigit* exponent,
                      int32_t exponentDigits, const TBNDigit* modulus, int32_t modulusDigits) {
  ModExp(result, base, exponent, exponentDigits, modulus, modulusDigits, false);
}

}  // namespace orvo::signature

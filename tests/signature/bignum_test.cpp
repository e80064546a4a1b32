#include "signature/bignum.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/crypto_tools.h"

namespace orvo::signature {
namespace {

using test::Bytes;
using test::FromHex;
using test::ToHex;

// Python's integers are the reference. The generator favours the shapes
// that break a long division: divisors whose top digit is just past a power
// of two, dividends whose top digits equal the divisor's, runs of all-ones
// digits, and the 2048-by-1024-bit sizes of the CRT.
constexpr const char* kGenerator = R"PY(
import random, sys
random.seed(int(sys.argv[1]))
B = 1 << 64
def digits(k):
    return random.getrandbits(64 * k) | (1 << (64 * k - 1))
def special(k):
    kind = random.randrange(6)
    if kind == 0: return (B ** k) - 1
    if kind == 1: return (1 << (64 * k - 1)) + random.getrandbits(32)
    if kind == 2: return (B ** k - 1) - random.getrandbits(64)
    if kind == 3: return (1 << (64 * k - 1)) | random.getrandbits(64 * k - 60) << 3
    if kind == 4: return (random.getrandbits(64) | 1 << 63) * (B ** (k - 1)) + random.getrandbits(64 * (k - 1))
    return digits(k)
cases = []
for _ in range(250):
    nd = random.randrange(1, 34)
    na = random.randrange(nd, 67)
    d = special(nd) if random.random() < 0.5 else digits(nd) >> random.randrange(0, 63)
    if d == 0: d = 1
    a = special(na) if random.random() < 0.5 else digits(na)
    if random.random() < 0.3:
        # Dividend top digits equal to the divisor's, the all-ones trial case.
        top = d >> max(0, d.bit_length() - 64)
        a = (top << (64 * na - 64)) | random.getrandbits(64 * na - 64)
    cases.append(('D', a, d, a // d, a % d))
for _ in range(120):
    n = random.randrange(1, 34)
    a, b = random.getrandbits(64 * n), random.getrandbits(64 * n)
    cases.append(('M', a, b, a * b, n))
for _ in range(60):
    k = random.choice([1, 2, 3, 8, 16, 17, 32])
    m = digits(k) >> random.randrange(0, 3)
    if random.random() < 0.8: m |= 1
    if m < 2: m = 3
    e = random.getrandbits(random.choice([1, 17, 64, 65, 512, 1024, 2048]))
    b = random.getrandbits(64 * k) if random.random() < 0.5 else m + random.getrandbits(10)
    if b >= B ** k: b %= m
    cases.append(('E', b, e, m, pow(b, e, m)))
for c in cases:
    print(c[0], ' '.join('%x' % v for v in c[1:]))
)PY";

std::vector<TBNDigit> Num(const std::string& hex, int32_t digits) {
  std::string h = hex.size() % 2 ? "0" + hex : hex;
  const Bytes b = FromHex(h);
  std::vector<TBNDigit> v(size_t(digits) + 1, 0);
  BNFromBytes(v.data(), digits, b.data(), b.size());
  return v;
}

int32_t DigitsFor(const std::string& hex) { return int32_t((hex.size() + 15) / 16); }

std::string Hex(const TBNDigit* a, int32_t digits) {
  Bytes b(size_t(digits) * 8);
  BNToBytes(b.data(), b.size(), a, digits);
  std::string s = ToHex(b);
  const size_t nz = s.find_first_not_of('0');
  return nz == std::string::npos ? "0" : s.substr(nz);
}

TEST(BigNum, ArithmeticMatchesPython) {
  ASSERT_TRUE(test::RequireTool("python3"));
  test::TempDir dir;
  { std::ofstream(dir.File("gen.py")) << kGenerator; }
  std::istringstream lines(test::RunTool("python3 " + dir.File("gen.py") + " 20261215"));
  std::string kind;
  int divisions = 0, products = 0, powers = 0;
  while (lines >> kind) {
    if (kind == "D") {
      std::string a, d, q, r;
      lines >> a >> d >> q >> r;
      const int32_t na = DigitsFor(a), nd = DigitsFor(d);
      auto va = Num(a, na), vd = Num(d, nd);
      std::vector<TBNDigit> vq(size_t(na), 0), vr(size_t(nd), 0);
      BNDivMod(vq.data(), vr.data(), va.data(), na, vd.data(), nd);
      ASSERT_EQ(Hex(vq.data(), na), q) << a << " / " << d;
      ASSERT_EQ(Hex(vr.data(), nd), r) << a << " % " << d;
      ++divisions;
    } else if (kind == "M") {
      std::string a, b, p;
      int32_t n;
      lines >> a >> b >> p >> std::hex >> n >> std::dec;
      auto va = Num(a, n), vb = Num(b, n);
      std::vector<TBNDigit> vp(size_t(2 * n), 0);
      BNMul(vp.data(), va.data(), vb.data(), n);
      ASSERT_EQ(Hex(vp.data(), 2 * n), p);
      ++products;
    } else {
      std::string b, e, m, r;
      lines >> b >> e >> m >> r;
      const int32_t nm = DigitsFor(m), ne = DigitsFor(e);
      auto vb = Num(b, nm), ve = Num(e, ne), vm = Num(m, nm);
      std::vector<TBNDigit> vr(size_t(nm), 0);
      BNModExp(vr.data(), vb.data(), ve.data(), ne, vm.data(), nm);
      ASSERT_EQ(Hex(vr.data(), nm), r) << b << " ^ " << e << " mod " << m;
      std::fill(vr.begin(), vr.end(), 0);
      BNModExpPortable(vr.data(), vb.data(), ve.data(), ne, vm.data(), nm);
      ASSERT_EQ(Hex(vr.data(), nm), r) << "portable: " << b << " ^ " << e << " mod " << m;
      ++powers;
    }
  }
  EXPECT_GT(divisions, 0);
  EXPECT_GT(products, 0);
  EXPECT_GT(powers, 0);
}

// The classic overshoot: a trial digit from the top two digits that is two
// too large must be refined, and the last excess corrected by adding back.
TEST(BigNum, DivisionNeedsAddBack) {
  // After refinement the trial digit is still one too large here (q is
  // 2^64 - 2, the trial 2^64 - 1), so only the add-back step gets it right.
  const TBNDigit a[4] = {0, 0, 0x8000000000000000ull, 0x7FFFFFFFFFFFFFFFull};
  const TBNDigit d[3] = {1, 0, 0x8000000000000000ull};
  TBNDigit q[4], r[3];
  BNDivMod(q, r, a, 4, d, 3);
  // q * d + r == a and r < d, checked without a reference.
  TBNDigit prod[8] = {0};
  TBNDigit qd[4] = {q[0], q[1], 0, 0}, dd[4] = {d[0], d[1], d[2], 0};
  BNMul(prod, qd, dd, 4);
  TBNDigit rr[4] = {r[0], r[1], r[2], 0};
  BNAdd(prod, prod, rr, 4);
  EXPECT_EQ(BNCompare(prod, a, 4), 0);
  EXPECT_LT(BNCompare(r, d, 3), 0);
  EXPECT_EQ(q[0], 0xFFFFFFFFFFFFFFFEull);
  EXPECT_EQ(q[2], 0u);
  EXPECT_EQ(q[3], 0u);
}

TEST(BigNum, EdgeCases) {
  const TBNDigit zero[2] = {0, 0}, one[2] = {1, 0}, seven[2] = {7, 0};
  TBNDigit q[2], r[2];
  BNDivMod(q, r, seven, 2, zero, 2);  // zero divisor: zeros, no trap
  EXPECT_EQ(q[0] | q[1] | r[0] | r[1], 0u);
  BNModExp(r, seven, seven, 2, one, 2);  // anything mod 1 is 0
  EXPECT_EQ(r[0], 0u);
  BNModExp(r, seven, zero, 2, seven, 2);  // 7^0 mod 7 = 1
  EXPECT_EQ(r[0], 1u);
  const TBNDigit top[2] = {5, 0x7FFFFFFFFFFFFFFFull};
  TBNDigit digit;
  BNDigitDiv(&digit, top, 0x8000000000000000ull);
  EXPECT_EQ(digit, 0xFFFFFFFFFFFFFFFEull);
}

}  // namespace
}  // namespace orvo::signature

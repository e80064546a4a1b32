// How numbers, names and strings are spelled, WinAnsi conversion, and the
// big-endian and bit writers.
#include "core/text_forms.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <csetjmp>
#include <cstring>
#include <limits>
#include <random>
#include <string>

#include "core/stream.h"
#include "orvopdf/orvopdf.h"
#include "support/counting_alloc.h"

namespace {

using orvo::test::CountingLib;

// Writes one value through a fresh memory stream and closes the stream before returning, so each
// call leaves nothing live for the final allocation check.
std::string Written(TPDFLib* lib, double v) {
  TULStream* s = ULStreamMemNew(lib, 0);
  ULStreamWriteReal(s, v);
  std::string out(static_cast<const char*>(ULStreamGetBuffer(s)), ULStreamGetSize(s));
  ULStreamClose(s);
  return out;
}

// The writer keeps at most four decimal places and rounds to the nearest step. For example,
// 1.23456 becomes 1.2346, -0.00005 becomes -0.0001, and 0.00004 becomes 0. Large magnitudes such
// as 32767.5 and 40000.5 come out as whole numbers.
TEST(Reals, Table) {
  CountingLib lib;
  struct Case {
    double value;
    const char* text;
  } cases[] = {
      {0, "0"},
      {32767, "32767"},
      {32767.5, "32768"},
      {-32768.4, "-32768"},
      {0.5, "0.5"},
      {-0.0001, "-0.0001"},
      {1.23456, "1.2346"},
      {2, "2"},
      {1, "1"},
      {12.5, "12.5"},
      {-0.5, "-0.5"},
      {0.0001, "0.0001"},
      {100.25, "100.25"},
      {-1, "-1"},
      {0.00004, "0"},
      {-0.00001, "0"},
      // Rounded to the nearest step, never cut toward zero.
      {0.29, "0.29"},
      {3.84, "3.84"},
      {118.8, "118.8"},
      {0.99996, "1"},
      {-9.99996, "-10"},
      {-0.00005, "-0.0001"},
      {0.00004999, "0"},
      {32767.4, "32767"},
      {40000.5, "40001"},
      {1e10, "10000000000"},
      {-1e10, "-10000000000"},
      {-0.0, "0"},
      {3e9, "3000000000"},
  };
  // Streaming the input value into the message shows which row failed.
  for (const auto& c : cases) EXPECT_EQ(Written(lib, c.value), c.text) << c.value;
  // Values no int can hold and NaN are written as something a reader accepts.
  EXPECT_EQ(Written(lib, std::nan("")), "0");
  // Out-of-range magnitudes clamp to the 64-bit integer limits: 1e300 gives INT64_MAX and negative
  // infinity gives INT64_MIN.
  EXPECT_EQ(Written(lib, 1e300), "9223372036854775807");
  EXPECT_EQ(Written(lib, -std::numeric_limits<double>::infinity()), "-9223372036854775808");
}

// Real objects are written so that they read back as the same double:
// the shortest such digits, never an exponent.
TEST(Reals, ExactFormReadsBackAsTheSameDouble) {
  // Unlike the four-place writer, these texts must parse back to exactly the same double. So
  // 40000.5 keeps its half, and 1.5e21 gets a trailing ".0" instead of an exponent.
  struct Case {
    double value;
    const char* text;
  } cases[] = {
      {0, "0"},
      {-0.0, "0"},
      {0.00048828125, "0.00048828125"},
      {-0.00048828125, "-0.00048828125"},
      {3.84, "3.84"},
      {118.8, "118.8"},
      {40000.5, "40000.5"},
      {32767.4, "32767.4"},
      {0.1 + 0.2, "0.30000000000000004"},
      {1, "1"},
      {-12, "-12"},
      {1e-7, "0.0000001"},
      {1.5e21, "1500000000000000000000.0"},
      {-3e9, "-3000000000"},
      {-1e19, "-10000000000000000000.0"},
      {2147483647, "2147483647"},
      {123456789.125, "123456789.125"},
      {std::nan(""), "0"},
  };
  // FormatRealExact returns the length and also terminates the text, which the strlen check below
  // confirms for each case.
  char text[orvo::core::kExactRealTextSize];
  for (const auto& c : cases) {
    const uint32_t n = orvo::core::FormatRealExact(c.value, text);
    EXPECT_EQ(std::string(text, n), c.text) << c.value;
    EXPECT_EQ(std::strlen(text), n);
  }
  // Every magnitude a double has, down to the subnormals and up to the largest.
  std::mt19937_64 rng(7);
  // Random 64-bit patterns reinterpreted as doubles reach every exponent, subnormals included.
  // Infinities and NaNs are skipped because the round-trip check needs finite values.
  for (int i = 0; i < 20000; ++i) {
    uint64_t bits = rng();
    double v;
    std::memcpy(&v, &bits, sizeof v);
    if (!std::isfinite(v)) continue;
    const uint32_t n = orvo::core::FormatRealExact(v, text);
    ASSERT_LT(n, sizeof text);
    ASSERT_EQ(std::strpbrk(text, "eE"), nullptr) << text;
    ASSERT_EQ(std::strtod(text, nullptr), v == 0 ? 0.0 : v) << text;
  }
  // These are the two extremes: the largest double has 309 integer digits and the smallest
  // subnormal has a long fraction. ASSERT_LT requires the text plus its terminator to fit the
  // buffer.
  for (double v : {std::numeric_limits<double>::max(), -std::numeric_limits<double>::denorm_min()}) {
    const uint32_t n = orvo::core::FormatRealExact(v, text);
    ASSERT_LT(n, sizeof text);
    EXPECT_EQ(std::strtod(text, nullptr), v) << text;
  }
}

// ULRealTextLength must predict the writer's byte count without writing. For example, -0.5 is
// "-0.5" (4 bytes) and -0.005 is "-0.005" (6 bytes).
TEST(Reals, LengthAgreesWithTheWriter) {
  CountingLib lib;
  for (double v : {-0.5, -0.005, -1.5, 0.0, 40000.0}) EXPECT_EQ(ULRealTextLength(v), Written(lib, v).size());
  EXPECT_EQ(ULRealTextLength(-0.5), 4u);
  EXPECT_EQ(ULRealTextLength(-0.005), 6u);
  std::mt19937_64 rng(42);
  // Exponents from -8 to 12 cover values that round to 0, fractional values, and large whole
  // numbers in one sweep.
  std::uniform_real_distribution<double> mag(-8, 12);
  for (int i = 0; i < 20000; ++i) {
    const double v = std::pow(10.0, mag(rng)) * ((rng() & 1) ? -1 : 1);
    ASSERT_EQ(ULRealTextLength(v), Written(lib, v).size()) << v;
  }
}

TEST(Integers, DecimalText) {
  // Twelve bytes hold the longest 32-bit text, "-2147483648" (11 characters), plus its terminator.
  char buf[12];
  EXPECT_STREQ(ULIntToStr(0, buf), "0");
  EXPECT_STREQ(ULIntToStr(-17, buf), "-17");
  EXPECT_STREQ(ULIntToStr(INT_MAX, buf), "2147483647");
  EXPECT_STREQ(ULIntToStr(INT_MIN, buf), "-2147483648");
  // The 64-bit routine behind it, at every digit-count boundary and the ends.
  char wide[orvo::core::kIntegerTextSize];
  // The pairs 9/10 and 99/100 cross digit-count boundaries, and INT64_MIN checks the negation edge
  // against std::to_string.
  for (int64_t v : {int64_t{0}, int64_t{-1}, int64_t{9}, int64_t{10}, int64_t{-99}, int64_t{100}, INT64_MAX,
                    INT64_MIN, int64_t{999999999999}, int64_t{-1000000000000}}) {
    const std::string want = std::to_string(v);
    EXPECT_EQ(orvo::core::FormatInteger(v, wide), want.size()) << want;
    EXPECT_EQ(std::string(wide), want);
  }
}

TEST(Strings, EscapedBodies) {
  CountingLib lib;
  // The embedded NUL sits inside the array, so sizeof covers all 11 bytes. Parentheses, backslash,
  // CR, LF and NUL are escaped, while tab and 0xFF pass through unchanged.
  const char bytes[] = {'a', '(', 'b', ')', 'c', 0, '\\', '\r', '\n', '\t', '\xff'};
  char* text = ULEscapeString(lib, bytes, sizeof bytes);
  EXPECT_STREQ(text, "a\\(b\\)c\\000\\\\\\r\\n\t\xff");
  // The length function counts the two enclosing parentheses, so it is 2 more than the escaped
  // body.
  EXPECT_EQ(orvo::core::EscapedStringLength(reinterpret_cast<const uint8_t*>(bytes), sizeof bytes),
            std::strlen(text) + 2);
  ULMemFree(lib, text);
  // A negative length yields an empty, still-allocated string that must be freed.
  text = ULEscapeString(lib, "x", -3);
  EXPECT_STREQ(text, "");
  ULMemFree(lib, text);
  // Space and slash become # plus two lowercase hex digits.
  char* name = ULEscapeName(lib, "Name With/Slash");
  EXPECT_STREQ(name, "Name#20With#2fSlash");
  ULMemFree(lib, name);
  EXPECT_EQ(lib.Done(), 0);
}

TEST(Strings, WriteAtomOutOfBoundRaises) {
  CountingLib lib;
  TULStream* s = ULStreamMemNew(lib, 0);
  ULStreamWriteAtom(lib, s, ULStringToAtom(lib, "A B"));
  EXPECT_EQ(std::string(static_cast<char*>(ULStreamGetBuffer(s)), ULStreamGetSize(s)), "A#20B");
  if (setjmp(*PPPushExceptionBuffer(lib)) == 0) {
    // Atom 99 was never interned here, so writing it raises 0x00007 into the pushed frame.
    ULStreamWriteAtom(lib, s, 99);
    ADD_FAILURE();
  }
  EXPECT_EQ(PPGetLastError(lib), 0x00007u);
  ULStreamClose(s);
}

TEST(WinAnsi, BothDirections) {
  // Code points map to WinAnsi bytes, with 0 meaning that no byte exists. For example, U+20AC maps
  // to 0x80, and code point 0x80 itself has no byte.
  EXPECT_EQ(ULUnicodeToWinAnsi(0x20AC), 0x80);
  EXPECT_EQ(ULUnicodeToWinAnsi(0x00E9), 0xE9);
  EXPECT_EQ(ULUnicodeToWinAnsi(0x0100), 0);
  EXPECT_EQ(ULUnicodeToWinAnsi(0x00FF), 0);
  EXPECT_EQ(ULUnicodeToWinAnsi(0x0080), 0);
  EXPECT_EQ(ULUnicodeToWinAnsi(0x0178), 0x9F);
  EXPECT_EQ(ULWinAnsiToUnicode(0x81), 0x0081);
  EXPECT_EQ(ULWinAnsiToUnicode(0xFF), 0);
  EXPECT_EQ(ULWinAnsiToUnicode(0x99), 0x2122);
  // Every byte but 0xFF survives the round trip.
  for (int b = 0; b < 0xFF; ++b) EXPECT_EQ(ULUnicodeToWinAnsi(ULWinAnsiToUnicode(b)), b) << b;
}

std::string Bytes(TULStream* s) {
  return std::string(static_cast<char*>(ULStreamGetBuffer(s)), ULStreamGetSize(s));
}

TEST(Writers, BigEndianAndBits) {
  CountingLib lib;
  TULStream* s = ULStreamMemNew(lib, 0);
  // Only the low count bytes are written, most significant first, so 0x010203 with count 1 writes
  // 0x03.
  ULStreamWriteBigEndian(s, 0x010203, 3);
  ULStreamWriteBigEndian(s, 0x010203, 1);
  ULStreamWriteBigEndian(s, 0xA1B2C3D4, 4);
  ULStreamWriteBigEndian(s, 0xA1B2, 2);
  EXPECT_EQ(Bytes(s), std::string("\x01\x02\x03\x03\xA1\xB2\xC3\xD4\xA1\xB2", 10));
  ULStreamClear(s, 0);

  // The writer starts with 8 free bits. Trace: 101 followed by 11111 fills one byte, 10111111 =
  // 0xBF, which is flushed and resets the free count to 8.
  TULBitWriter w{s, 0, 8};
  ULBitWriterPut(&w, 0b101, 3);
  ULBitWriterPut(&w, 0b11111, 5);
  EXPECT_EQ(Bytes(s), "\xBF");
  EXPECT_EQ(w.freeBits, 8);
  ULStreamClear(s, 0);
  w = {s, 0, 8};
  // Nine ones flush 0xFF, and the ninth bit waits in the top of currentByte (0x80) with 7 bits
  // free. It stays unwritten until more bits arrive.
  ULBitWriterPut(&w, 0x1FF, 9);
  EXPECT_EQ(Bytes(s), "\xFF");
  EXPECT_EQ(w.currentByte, 0x80);
  EXPECT_EQ(w.freeBits, 7);
  ULStreamClear(s, 0);
  w = {s, 0, 8};
  // All 32 bits go out most significant first, so byte order matches the big-endian writer.
  ULBitWriterPut(&w, 0xDEADBEEF, 32);
  EXPECT_EQ(Bytes(s), "\xDE\xAD\xBE\xEF");
  ULStreamClose(s);
  EXPECT_EQ(lib.Done(), 0);
}

}  // namespace

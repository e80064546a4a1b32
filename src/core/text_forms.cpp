/*
 * Turns engine values into the bytes PDF syntax expects, and back. Integers and reals become
 * decimal text with no exponent, names get #xx escapes, and literal-string bodies get backslash
 * escapes. It also maps single bytes of WinAnsi and PDFDocEncoding to and from UTF-16 code units,
 * and writes fixed-width big-endian values and packed bits. The Format functions fill a caller's
 * buffer and return the length, and the StreamWrite functions format into a stack buffer and hand
 * it to StreamWrite. EscapeName and EscapeString measure first, then allocate exactly from the
 * context and fill, so both passes must agree on which bytes expand; the extern "C" functions at
 * the end wrap these for library callers.
 */
#include "core/text_forms.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#include "core/api.h"
#include "core/atoms.h"
#include "core/context.h"
#include "core/memory.h"
#include "core/stream.h"
#include "orvopdf/ul.h"

namespace orvo::core {

namespace {

// Indexed by byte minus 0x80 for the 32 bytes 0x80 to 0x9F; UnicodeToWinAnsi scans it linearly for
// the reverse mapping and returns the first match.
constexpr uint16_t kWinAnsiHigh[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

}  // namespace

// The int32 range fits the 12-byte buffer the header asks for: at most ten digits, a sign and the
// NUL.
char* IntToStr(int32_t value, char* buffer) {
  FormatInteger(value, buffer);
  return buffer;
}

// There are three outcomes: NaN is written as 0; a magnitude past 32767, infinities included,
// becomes a whole number; anything else is scaled to a count of 0.0001 steps, laid out with the
// point four digits from the right, and stripped of trailing zeros.
uint32_t FormatReal(double value, char* out) {
  if (std::isnan(value)) {
    out[0] = '0';
    out[1] = '\0';
    return 1;
  }
  if (std::fabs(value) > 32767.0) {
    // Rounded half away from zero; clamped where int64 ends.
    const double r = value > 0 ? std::trunc(value + 0.5) : std::trunc(value - 0.5);
    int64_t n;
    if (r >= 9.2e18)
      n = std::numeric_limits<int64_t>::max();
    else if (r <= -9.2e18)
      n = std::numeric_limits<int64_t>::min();
    else
      n = static_cast<int64_t>(r);
    return FormatInteger(n, out);
  }
  // Rounded to the nearest step, half away from zero: cutting would make
  // 0.29 (just below 2900 steps) come out as 0.2899. The product is taken
  // in extended precision so that it is the exact product of the double.
  const auto n = static_cast<int64_t>(std::round(static_cast<long double>(value) * 10000.0L));
  // Values within half a step of zero, of either sign, print as a bare 0, so -0.00004 scales to 0
  // here and never gets a minus sign.
  if (n == 0) {
    out[0] = '0';
    out[1] = '\0';
    return 1;
  }
  char digits[kIntegerTextSize];
  char* end = digits + sizeof digits;
  // The digits of the magnitude are built backward at the end of a scratch buffer; in this branch
  // |n| is at most about 327670000, so negating n cannot overflow.
  const char* p = DecimalDigitsBackward(static_cast<uint64_t>(n < 0 ? -n : n), end);
  const auto len = static_cast<uint32_t>(end - p);
  char* o = out;
  if (n < 0) *o++ = '-';
  // Worked examples: -1.5 scales to -15000, whose digits 15000 (len 5) give -1.5000 and then -1.5;
  // 0.0005 scales to 5 (len 1), so three zeros are padded after "0." to give 0.0005.
  if (len >= 5) {
    std::memcpy(o, p, len - 4);
    o += len - 4;
    *o++ = '.';
    std::memcpy(o, p + len - 4, 4);
    o += 4;
  } else {
    *o++ = '0';
    *o++ = '.';
    for (uint32_t i = len; i < 4; ++i) *o++ = '0';
    std::memcpy(o, p, len);
    o += len;
  }
  while (o[-1] == '0') --o;
  // Both branches emit a point and n is nonzero, so the zero stripping above stops at the point at
  // worst; a bare point left over is dropped here, so 3.0 (30000 steps, 3.0000) ends as 3.
  if (o[-1] == '.') --o;
  *o = '\0';
  return static_cast<uint32_t>(o - out);
}

// NaN, infinities and zero need no shortest form and go to FormatReal, which prints NaN and zero
// as 0 and clamps infinities.
uint32_t FormatRealExact(double value, char* out) {
  if (std::isnan(value) || std::isinf(value) || value == 0) return FormatReal(value, out);
  // The shortest digits that read back as this double, in scientific
  // form, then laid out without the exponent, which PDF has not got.
  char sci[40];
  // std::to_chars with a format but no precision gives the shortest digits that round-trip, for
  // example 1.2345e+03 for 1234.5.
  const auto r = std::to_chars(sci, sci + sizeof sci, value, std::chars_format::scientific);
  const char* p = sci;
  char* o = out;
  if (*p == '-') *o++ = *p++;
  char digits[24];
  uint32_t count = 0;
  // Collects the mantissa digits without the point into digits, leaving p at the 'e'.
  for (; p < r.ptr && *p != 'e'; ++p)
    if (*p != '.') digits[count++] = *p;
  // "d.ddde+XX": the point goes after exponent + 1 digits.
  int32_t exponent = 0;
  // std::from_chars does not accept a leading plus sign, so it is skipped; a minus sign is read as
  // part of the exponent.
  std::from_chars(p + 1 + (p[1] == '+' ? 1 : 0), r.ptr, exponent);
  const int32_t point = exponent + 1;
  // Cases by where the point falls: 1e-03 has point -2, giving "0." plus two zeros then 1, that is
  // 0.001; 1.2345e+03 has point 4 inside five digits, giving 1234.5; 1e+02 has point 3 past its
  // single digit, giving 1 and two padding zeros, 100.
  if (point <= 0) {
    *o++ = '0';
    *o++ = '.';
    for (int32_t i = point; i < 0; ++i) *o++ = '0';
    std::memcpy(o, digits, count);
    o += count;
  } else if (static_cast<uint32_t>(point) < count) {
    std::memcpy(o, digits, static_cast<size_t>(point));
    o += point;
    *o++ = '.';
    std::memcpy(o, digits + point, count - static_cast<uint32_t>(point));
    o += count - static_cast<uint32_t>(point);
  } else {
    std::memcpy(o, digits, count);
    o += count;
    for (int32_t i = static_cast<int32_t>(count); i < point; ++i) *o++ = '0';
    // A whole number past 64 bits keeps a point: written bare, readers
    // take it for an integer, which they cannot hold.
    if (std::fabs(value) >= 9223372036854775808.0) {
      *o++ = '.';
      *o++ = '0';
    }
  }
  *o = '\0';
  return static_cast<uint32_t>(o - out);
}

void StreamWriteReal(TULStream* s, double value) {
  // 32 bytes is more than kRealTextSize, the most FormatReal writes.
  char buf[32];
  const uint32_t n = FormatReal(value, buf);
  StreamWrite(s, buf, n);
}

void StreamWriteInt(TULStream* s, int64_t value) {
  char buf[kIntegerTextSize];
  const uint32_t n = FormatInteger(value, buf);
  StreamWrite(s, buf, n);
}

// Measures by formatting into a scratch buffer, so the length always matches what StreamWriteReal
// writes for the same value.
uint32_t RealTextLength(double value) {
  char buf[32];
  return FormatReal(value, buf);
}

// Two passes over the text: the first sizes the result, three bytes per escaped byte and one per
// other byte, and the second writes it, so the NUL-terminated block is exact. For example, "A B"
// becomes A#20B, five bytes, with lowercase hex digits.
char* EscapeName(TPDFLib* lib, const char* text, uint32_t length, uint32_t* escapedLength) {
  static constexpr char kHex[] = "0123456789abcdef";
  uint64_t n = 0;
  for (uint32_t i = 0; i < length; ++i) n += NameByteNeedsEscape(static_cast<uint8_t>(text[i])) ? 3 : 1;
  auto* out = static_cast<char*>(MemAlloc(lib, CheckedAdd(lib, static_cast<size_t>(n), 1)));
  if (out == nullptr) Raise(lib, err::kNotEnoughMemory);
  char* o = out;
  for (uint32_t i = 0; i < length; ++i) {
    const auto c = static_cast<uint8_t>(text[i]);
    if (NameByteNeedsEscape(c)) {
      *o++ = '#';
      *o++ = kHex[c >> 4];
      *o++ = kHex[c & 15];
    } else {
      *o++ = static_cast<char>(c);
    }
  }
  *o = '\0';
  // The reported length excludes the NUL.
  if (escapedLength != nullptr) *escapedLength = static_cast<uint32_t>(n);
  return out;
}

// Writes the escaped spelling already kept in the atom's node, so nothing is escaped per write; an
// unknown atom raises out-of-bound.
void StreamWriteAtom(TPDFLib* lib, TULStream* s, TULAtom atom) {
  const AtomNode* node = AtomNodeOf(lib, atom);
  if (node == nullptr) Raise(lib, err::kOutOfBound);
  StreamWrite(s, node->escaped, node->escapedLength);
}

// Starts at 2 for the parentheses and adds each piece: the bytes a(b yield the pieces a, \( and b,
// that is 1 + 2 + 1, so 6 in all.
uint64_t EscapedStringLength(const uint8_t* bytes, uint32_t length) {
  uint64_t total = 2;
  ForEachEscapedPiece(bytes, length, [&](const void*, uint32_t n) { total += n; });
  return total;
}

// A negative length counts as empty. The body is the measured length less the two parentheses, and
// the fill uses the same piece walk, so the body + 1 bytes are filled exactly.
char* EscapeString(TPDFLib* lib, const uint8_t* bytes, int32_t length) {
  const uint32_t len = length > 0 ? static_cast<uint32_t>(length) : 0;
  const uint64_t body = EscapedStringLength(bytes, len) - 2;
  auto* out = static_cast<char*>(MemAlloc(lib, CheckedAdd(lib, static_cast<size_t>(body), 1)));
  if (out == nullptr) Raise(lib, err::kNotEnoughMemory);
  char* o = out;
  ForEachEscapedPiece(bytes, len, [&](const void* p, uint32_t n) {
    std::memcpy(o, p, n);
    o += n;
  });
  *o = '\0';
  return out;
}

// PDFDocEncoding where it differs from Latin-1: 0x18 to 0x1F, and 0x80
// to 0xA0 (0x9F has no character; 0xAD neither, kept as it is).
constexpr uint16_t kPdfDocLow[8] = {0x02D8, 0x02C7, 0x02C6, 0x02D9, 0x02DD, 0x02DB, 0x02DA, 0x02DC};
constexpr uint16_t kPdfDocHigh[33] = {0x2022, 0x2020, 0x2021, 0x2026, 0x2014, 0x2013, 0x0192, 0x2044, 0x2039,
                                      0x203A, 0x2212, 0x2030, 0x201E, 0x201C, 0x201D, 0x2018, 0x2019, 0x201A,
                                      0x2122, 0xFB01, 0xFB02, 0x0141, 0x0152, 0x0160, 0x0178, 0x017D, 0x0131,
                                      0x0142, 0x0153, 0x0161, 0x017E, 0x009F, 0x20AC};

// Outside the two ranges, the byte's own value is the code unit.
uint16_t PdfDocToUnicode(uint8_t byte) {
  if (byte >= 0x18 && byte <= 0x1F) return kPdfDocLow[byte - 0x18];
  if (byte >= 0x80 && byte <= 0xA0) return kPdfDocHigh[byte - 0x80];
  return byte;
}

// Walks both strings as code units, each in its own encoding, and a length difference shows up as
// one walk ending first. A UTF-16 string FE FF 00 41 and the single PDFDocEncoding byte 41 compare
// equal.
bool SamePdfText(const uint8_t* a, uint32_t aLength, const uint8_t* b, uint32_t bLength) {
  PdfTextUnits x(a, aLength), y(b, bLength);
  uint16_t u = 0, v = 0;
  for (;;) {
    const bool more = x.Next(&u);
    if (more != y.Next(&v)) return false;
    if (!more) return true;
    if (u != v) return false;
  }
}

// 0xFF yields 0 and bytes 0x80 to 0x9F come from the table; every other byte is its own code unit.
uint16_t WinAnsiToUnicode(uint8_t byte) {
  if (byte == 0xFF) return 0;
  if (byte >= 0x80 && byte <= 0x9F) return kWinAnsiHigh[byte - 0x80];
  return byte;
}

uint8_t UnicodeToWinAnsi(uint16_t codeUnit) {
  // Code units below 0x80 and from 0xA0 to 0xFE pass through as bytes; others are looked up in the
  // table, and a result of 0 means there is no WinAnsi byte for them.
  if (codeUnit < 0x80 || (codeUnit >= 0xA0 && codeUnit <= 0xFE)) return static_cast<uint8_t>(codeUnit);
  for (uint32_t i = 0; i < 32; ++i)
    if (kWinAnsiHigh[i] == codeUnit) return static_cast<uint8_t>(0x80 + i);
  return 0;
}

void StreamWriteBigEndian(TULStream* s, uint32_t value, uint32_t width) {
  uint8_t b[4];
  // A width outside 2 to 4 writes a single byte: the low eight bits of value.
  if (width < 2 || width > 4) width = 1;
  // The most significant byte goes first: 0x012345 at width 3 gives 01 23 45.
  for (uint32_t i = 0; i < width; ++i) b[i] = static_cast<uint8_t>(value >> (8 * (width - 1 - i)));
  StreamWrite(s, b, width);
}

// Bits go in most significant first, into the low freeBits bits of currentByte that are still
// empty. Example: with 3 bits free, value 10110 over 5 bits puts its top three bits 101 into the
// byte, which is then written, and the last two bits 10 start the next byte as 10000000 with 6
// bits free.
void BitWriterPut(TULBitWriter* w, uint32_t value, uint32_t count) {
  uint32_t f = w->freeBits;
  while (count > f) {
    count -= f;
    const auto byte = static_cast<uint8_t>(w->currentByte | static_cast<uint8_t>(value >> count));
    StreamWriteChar(w->stream, byte);
    w->currentByte = 0;
    f = w->freeBits = 8;
  }
  const uint32_t bits = count == 32 ? value : (value & ((1u << count) - 1));
  w->currentByte = static_cast<uint8_t>(w->currentByte | (bits << (f - count)));
  w->freeBits = static_cast<uint8_t>(f - count);
  // A completed byte is written at once, so between calls freeBits stays from 1 to 8 and the loop
  // above never subtracts past zero.
  if (w->freeBits == 0) {
    StreamWriteChar(w->stream, w->currentByte);
    w->currentByte = 0;
    w->freeBits = 8;
  }
}

void BitWriterFlush(TULBitWriter* w) {
  // The unused low bits of a partial byte are written as zeros, because Put only ORs bits in and
  // currentByte starts at zero after each reset.
  if (w->freeBits != 8) StreamWriteChar(w->stream, w->currentByte);
  w->currentByte = 0;
  w->freeBits = 8;
}

}  // namespace orvo::core

using namespace orvo;

extern "C" {

ORVO_API char* ULIntToStr(int32_t value, char* buffer) {
  // A null buffer gives null and nothing is formatted.
  return buffer == nullptr ? nullptr : core::IntToStr(value, buffer);
}
ORVO_API void ULStreamWriteReal(TULStream* s, double value) {
  api::CallOnVoid(s, [&] { core::StreamWriteReal(s, value); });
}
ORVO_API uint32_t ULRealTextLength(double value) { return core::RealTextLength(value); }
ORVO_API char* ULEscapeName(TPDFLib* lib, const char* text) {
  return api::Call<char*>(lib, nullptr, [&] {
    if (text == nullptr) Raise(lib, err::kInvalidObject);
    const size_t n = std::strlen(text);
    // Bounds the text so that its worst case, three escaped bytes per input byte, cannot pass
    // kMaxBlock.
    if (n > kMaxBlock / 3) Raise(lib, err::kNotEnoughMemory);
    return core::EscapeName(lib, text, static_cast<uint32_t>(n), nullptr);
  });
}
ORVO_API void ULStreamWriteAtom(TPDFLib* lib, TULStream* s, TULAtom atom) {
  api::CallVoid(lib, [&] {
    if (s == nullptr) Raise(lib, err::kInvalidObject);
    core::StreamWriteAtom(lib, s, atom);
  });
}
ORVO_API char* ULEscapeString(TPDFLib* lib, const void* bytes, int32_t length) {
  return api::Call<char*>(lib, nullptr, [&] {
    // Null bytes are taken as an empty string, which yields an empty allocated body rather than an
    // error.
    if (bytes == nullptr) length = 0;
    return core::EscapeString(lib, static_cast<const uint8_t*>(bytes), length);
  });
}
ORVO_API uint16_t ULWinAnsiToUnicode(uint8_t byte) { return core::WinAnsiToUnicode(byte); }
ORVO_API uint8_t ULUnicodeToWinAnsi(uint16_t codeUnit) { return core::UnicodeToWinAnsi(codeUnit); }
ORVO_API void ULStreamWriteBigEndian(TULStream* s, uint32_t value, uint32_t width) {
  api::CallOnVoid(s, [&] { core::StreamWriteBigEndian(s, value, width); });
}
ORVO_API void ULBitWriterPut(TULBitWriter* w, uint32_t value, uint32_t count) {
  api::CallOnVoid(w, [&] { core::BitWriterPut(w, value, count); });
}

}  // extern "C"

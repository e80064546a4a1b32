// How the engine spells numbers, names and strings in PDF, WinAnsi <->
// UTF-16, and the big-endian and bit writers.
#pragma once

#include <cstdint>

#include "core/stream.h"
#include "orvopdf/types.h"

namespace orvo::core {

// Room for the longest integer text, sign and NUL included.
constexpr uint32_t kIntegerTextSize = 21;
// Decimal digits of v written backward so that they end at `end`;
// returns where they start.
inline char* DecimalDigitsBackward(uint64_t v, char* end) {
  char* p = end;
  do {
    *--p = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v != 0);
  return p;
}

// The engine's integer text: decimal, '-' for negatives, NUL-terminated,
// into `out` (kIntegerTextSize bytes); returns the length. Inline, so
// that where only the length is used the stores fall away.
inline uint32_t FormatInteger(int64_t value, char* out) {
  const bool negative = value < 0;
  // Unsigned negation keeps INT64_MIN exact.
  const uint64_t magnitude = negative ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
  uint32_t n = negative ? 1 : 0;
  for (uint64_t v = magnitude;; v /= 10) {
    ++n;
    if (v < 10) break;
  }
  out[n] = '\0';
  char* p = DecimalDigitsBackward(magnitude, out + n);
  if (negative) p[-1] = '-';
  return n;
}
// Buffer of at least 12 bytes.
char* IntToStr(int32_t value, char* buffer);
// The real form of numbers the engine computes (content coordinates,
// colours): four decimals at most, rounded to nearest, magnitudes above
// 32767 rounded to whole numbers. Writes into `out` (kRealTextSize bytes)
// and returns the length.
constexpr uint32_t kRealTextSize = 24;
uint32_t FormatReal(double value, char* out);
// The form of real objects: the shortest decimal text that reads back as
// the same double, without an exponent, so that a value read from a file
// is written back as it was read; whole numbers past 64 bits keep ".0".
// Writes into `out` (kExactRealTextSize
// bytes: the longest are subnormals, whose digits follow 323 zeros) and
// returns the length. NaN is written as 0, infinities as the
// largest 64-bit integers.
constexpr uint32_t kExactRealTextSize = 352;
uint32_t FormatRealExact(double value, char* out);
void StreamWriteReal(TULStream* s, double value);
void StreamWriteInt(TULStream* s, int64_t value);
uint32_t RealTextLength(double value);

inline bool NameByteNeedsEscape(uint8_t c) {
  if (c < 0x21 || c > 0x7E) return true;
  switch (c) {
    case '#':
    case '%':
    case '(':
    case ')':
    case '/':
    case '<':
    case '>':
    case '[':
    case ']':
    case '{':
    case '}':
      return true;
    default:
      return false;
  }
}

// Escaped form of a name (no slash), allocated from the context.
char* EscapeName(TPDFLib* lib, const char* text, uint32_t length, uint32_t* escapedLength);
void StreamWriteAtom(TPDFLib* lib, TULStream* s, TULAtom atom);
// The escape of one literal-string byte, or null when it stands as it is.
inline const char* StringEscape(uint8_t c, uint32_t* n) {
  *n = 2;
  switch (c) {
    case 0:
      *n = 4;
      return "\\000";
    case '(':
      return "\\(";
    case ')':
      return "\\)";
    case '\\':
      return "\\\\";
    case '\r':
      return "\\r";
    case '\n':
      return "\\n";
    default:
      *n = 1;
      return nullptr;
  }
}

// The body of a literal string (no parentheses) as pieces: runs of bytes
// that stand as they are and escapes, each given to put(bytes, length).
// Every writer and measurer of string text goes through it.
template <class Put>
void ForEachEscapedPiece(const uint8_t* bytes, uint32_t length, Put&& put) {
  uint32_t run = 0;
  for (uint32_t i = 0; i < length; ++i) {
    uint32_t n;
    const char* e = StringEscape(bytes[i], &n);
    if (e == nullptr) continue;
    if (i > run) put(bytes + run, i - run);
    put(e, n);
    run = i + 1;
  }
  if (length > run) put(bytes + run, length - run);
}

// Body of a literal string without the parentheses.
char* EscapeString(TPDFLib* lib, const uint8_t* bytes, int32_t length);
// Bytes a literal string of these bytes takes, parentheses included.
uint64_t EscapedStringLength(const uint8_t* bytes, uint32_t length);

uint16_t WinAnsiToUnicode(uint8_t byte);
// The character a byte of PDFDocEncoding stands for (the byte itself where
// that encoding agrees with Latin-1).
uint16_t PdfDocToUnicode(uint8_t byte);
uint8_t UnicodeToWinAnsi(uint16_t codeUnit);

// Reads a PDF text string one character (UTF-16 code unit) at a time:
// UTF-16BE after the mark FE FF (an odd last byte is no character), else
// PDFDocEncoding.
class PdfTextUnits {
 public:
  PdfTextUnits(const uint8_t* bytes, uint32_t length)
      : bytes_(bytes),
        wide_(length >= 2 && bytes[0] == 0xFE && bytes[1] == 0xFF),
        at_(wide_ ? 2 : 0),
        end_(wide_ ? length - (length - 2) % 2 : length) {}
  bool Next(uint16_t* unit) {
    if (at_ >= end_) return false;
    if (wide_) {
      *unit = static_cast<uint16_t>(bytes_[at_] << 8 | bytes_[at_ + 1]);
      at_ += 2;
    } else {
      *unit = PdfDocToUnicode(bytes_[at_++]);
    }
    return true;
  }

 private:
  const uint8_t* bytes_;
  bool wide_;
  uint32_t at_;
  uint32_t end_;
};

// Whether two PDF text strings hold the same characters, whichever of the
// two forms each is stored in.
bool SamePdfText(const uint8_t* a, uint32_t aLength, const uint8_t* b, uint32_t bLength);

void StreamWriteBigEndian(TULStream* s, uint32_t value, uint32_t width);
void BitWriterPut(TULBitWriter* w, uint32_t value, uint32_t count);
// Writes a partial byte, if any, and resets the writer.
void BitWriterFlush(TULBitWriter* w);

}  // namespace orvo::core

// A writer without a stream has no context: the boundary then does nothing.
template <>
struct orvo::api::Handle<TULBitWriter> {
  static TPDFLib* Lib(TULBitWriter* w) { return w->stream != nullptr ? w->stream->lib : nullptr; }
};

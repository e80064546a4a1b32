// How the engine spells numbers, names and strings in PDF, WinAnsi <->
// UTF-16, and the big-endian and bit writers.
#pragma once

#include <cstdint>

#include "core/stream.h"
#include "orvopdf/types.h"

namespace orvo::core {

// Buffer of at least 12 bytes.
char* IntToStr(int32_t value, char* buffer);
// The real form: at most four decimals, magnitudes above 32767 rounded.
// Writes into `out` (at least 24 bytes) and returns the length.
uint32_t FormatReal(double value, char* out);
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
// Body of a literal string without the parentheses.
char* EscapeString(TPDFLib* lib, const uint8_t* bytes, int32_t length);
// Bytes a literal string of these bytes takes, parentheses included.
uint64_t EscapedStringLength(const uint8_t* bytes, uint32_t length);
void StreamWriteEscapedString(TULStream* s, const uint8_t* bytes, uint32_t length);

uint16_t WinAnsiToUnicode(uint8_t byte);
uint8_t UnicodeToWinAnsi(uint16_t codeUnit);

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

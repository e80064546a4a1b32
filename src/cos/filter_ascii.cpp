// ASCII base-85 and hexadecimal decoding.
#include "core/api.h"
#include "cos/filter_util.h"
#include "cos/filters.h"
#include "orvopdf/ul.h"

namespace orvo::cos {

namespace {

// White space as PDF defines it, plus vertical tab, which encoders emit too.
constexpr bool IsBlank(int c) {
  return c == 0x00 || c == 0x09 || c == 0x0A || c == 0x0B || c == 0x0C || c == 0x0D || c == 0x20;
}

constexpr int HexValue(int c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

constexpr uint64_t kMaxGroupValue = 0xFFFFFFFFu;

void PutGroup(DecodeSink& sink, uint64_t value, uint32_t bytes) {
  if (value > kMaxGroupValue) Raise(sink.lib(), err::kAscii85);
  for (uint32_t i = 0; i < bytes; ++i) sink.Put(static_cast<uint8_t>(value >> (24 - 8 * i)));
}

}  // namespace

void ASCII85Decode(TULStream* source, TULStream* output) {
  TPDFLib* lib = source->lib;
  const uint32_t saved = core::StreamGetPosition(source);
  core::StreamSetPosition(source, 0);
  DecodeSink sink(output, err::kAscii85);
  {
    ByteSource in(source);
    uint64_t value = 0;  // five digits reach 85^5 - 1, above 32 bits; checked per group
    uint32_t digits = 0;
    for (;;) {
      const int c = in.Next();
      if (c < 0 || c == '~') break;
      if (IsBlank(c)) continue;
      if (c == 'z') {
        // Shorthand for a whole group of zeros; inside a group it is no digit.
        if (digits != 0) Raise(lib, err::kAscii85);
        PutGroup(sink, 0, 4);
        continue;
      }
      if (c < '!' || c > 'u') Raise(lib, err::kAscii85);
      value = value * 85 + static_cast<uint32_t>(c - '!');
      if (++digits == 5) {
        PutGroup(sink, value, 4);
        value = 0;
        digits = 0;
      }
    }
    // A final group of n digits stands for n - 1 bytes: pad with the
    // highest digit so the truncated bytes round up to what was encoded.
    if (digits >= 2) {
      const uint32_t bytes = digits - 1;
      for (; digits < 5; ++digits) value = value * 85 + ('u' - '!');
      PutGroup(sink, value, bytes);
    }
  }
  sink.Flush();
  core::StreamSetPosition(source, saved);
}

void ASCIIHexDecode(TULStream* source, TULStream* output) {
  TPDFLib* lib = source->lib;
  const uint32_t saved = core::StreamGetPosition(source);
  core::StreamSetPosition(source, 0);
  DecodeSink sink(output, err::kAsciiHex);
  {
    ByteSource in(source);
    int high = -1;  // a first digit waiting for its pair
    for (;;) {
      const int c = in.Next();
      if (c < 0 || c == '>') break;
      if (IsBlank(c)) continue;
      const int v = HexValue(c);
      if (v < 0) Raise(lib, err::kAsciiHex);
      if (high < 0) {
        high = v;
      } else {
        sink.Put(static_cast<uint8_t>((high << 4) | v));
        high = -1;
      }
    }
    if (high >= 0) sink.Put(static_cast<uint8_t>(high << 4));
  }
  sink.Flush();
  core::StreamSetPosition(source, saved);
}

}  // namespace orvo::cos

using namespace orvo;

extern "C" {

ORVO_API void ULStreamASCII85Decode(TULStream* source, TULStream* output) {
  if (output == nullptr) return;
  api::CallOnVoid(source, [&] { cos::ASCII85Decode(source, output); });
}

ORVO_API void ULStreamASCIIHexDecode(TULStream* source, TULStream* output) {
  if (output == nullptr) return;
  api::CallOnVoid(source, [&] { cos::ASCIIHexDecode(source, output); });
}

}  // extern "C"

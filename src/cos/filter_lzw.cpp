// LZW decoding (the variable-width, MSB-first form used in PDF).
//
// Table entries are kept as (prefix code, last byte, length), not as whole
// strings: a crafted stream whose strings grow by one byte per code would
// otherwise need memory quadratic in the table size on every table refill.
#include <cstring>

#include "core/api.h"
#include "core/memory.h"
#include "cos/filter_predictor.h"
#include "cos/filter_util.h"
#include "cos/filters.h"
#include "orvopdf/ul.h"

namespace orvo::cos {

namespace {

constexpr uint32_t kClearTable = 256;
constexpr uint32_t kEndOfData = 257;
constexpr uint32_t kFirstFreeCode = 258;
constexpr uint32_t kTableSize = 4096;  // 12-bit codes
constexpr uint32_t kMinWidth = 9;
constexpr uint32_t kMaxWidth = 12;

struct LzwTable {
  uint16_t prefix[kTableSize];
  uint16_t length[kTableSize];
  uint8_t last[kTableSize];
  uint8_t first[kTableSize];
  uint8_t scratch[kTableSize];  // one string, spelled back to front
};

// Code width for the next code: the encoder widens one code early when
// `early` is 1.
uint32_t CodeWidth(uint32_t nextCode, uint32_t early) {
  const uint32_t n = nextCode + early;
  if (n >= 2048) return kMaxWidth;
  if (n >= 1024) return 11;
  if (n >= 512) return 10;
  return kMinWidth;
}

// Reads codes most significant bit first.
class CodeReader {
 public:
  explicit CodeReader(TULStream* s) : source_(s) {}
  // The next code, or -1 when the input has fewer than `width` bits left.
  int32_t Next(uint32_t width) {
    while (count_ < width) {
      const int c = source_.Next();
      if (c < 0) return -1;
      bits_ = (bits_ << 8) | static_cast<uint32_t>(c);
      count_ += 8;
    }
    count_ -= width;
    return static_cast<int32_t>((bits_ >> count_) & ((1u << width) - 1));
  }

 private:
  ByteSource source_;
  uint32_t bits_ = 0;  // only the low `count_` bits (< 20) matter
  uint32_t count_ = 0;
};

void Decode(TULStream* source, const FilterParams& p, DecodeSink& sink) {
  TPDFLib* lib = source->lib;
  const uint32_t early = p.earlyChange == 0 ? 0 : 1;
  auto tableOwner = MakeCtxPtr(lib, AllocRecord<LzwTable>(lib));
  LzwTable& t = *tableOwner;
  for (uint32_t i = 0; i < 256; ++i) {
    t.prefix[i] = 0;
    t.length[i] = 1;
    t.last[i] = t.first[i] = static_cast<uint8_t>(i);
  }
  core::StreamSetPosition(source, 0);
  CodeReader reader(source);
  uint32_t nextCode = kFirstFreeCode;
  int32_t previous = -1;  // none right after a clear
  for (;;) {
    const int32_t read = reader.Next(CodeWidth(nextCode, early));
    if (read < 0) break;  // data that end without an end code end here
    const uint32_t code = static_cast<uint32_t>(read);
    if (code == kClearTable) {
      nextCode = kFirstFreeCode;
      previous = -1;
      continue;
    }
    if (code == kEndOfData) break;
    if (previous < 0) {
      if (code >= 256) Raise(lib, err::kUnfilteredStream);  // nothing to build it from
      sink.Put(static_cast<uint8_t>(code));
      previous = static_cast<int32_t>(code);
      continue;
    }
    if (code > nextCode) Raise(lib, err::kUnfilteredStream);
    const uint32_t prev = static_cast<uint32_t>(previous);
    // The code's string, or for the code not yet in the table, the previous
    // string followed by its own first byte.
    const bool known = code < nextCode;
    const uint32_t spelled = known ? code : prev;
    const uint8_t firstByte = t.first[spelled];
    uint32_t c = spelled;
    const uint32_t n = t.length[spelled];
    for (uint32_t i = n; i > 0; --i) {
      t.scratch[i - 1] = t.last[c];
      c = t.prefix[c];
    }
    sink.Write(t.scratch, n);
    if (!known) sink.Put(firstByte);
    // A full table stays as it is until the encoder clears it.
    if (nextCode < kTableSize) {
      t.prefix[nextCode] = static_cast<uint16_t>(prev);
      t.last[nextCode] = firstByte;
      t.first[nextCode] = t.first[prev];
      t.length[nextCode] = static_cast<uint16_t>(t.length[prev] + 1);
      ++nextCode;
    }
    previous = static_cast<int32_t>(code);
  }
  sink.Flush();
}

}  // namespace

void LZWDecode(TULStream* source, TULStream* output, const FilterParams& p) {
  TPDFLib* lib = source->lib;
  CheckPredictorParams(lib, p, err::kUnfilteredStream);
  if (p.predictor == 1) {
    DecodeSink sink(output, err::kUnfilteredStream);
    Decode(source, p, sink);
    return;
  }
  core::StreamPtr decoded(core::StreamMemNew(lib, 0));
  {
    DecodeSink sink(decoded.get(), err::kUnfilteredStream);
    Decode(source, p, sink);
  }
  DecodeSink sink(output, err::kUnfilteredStream);
  UndoPredictor(decoded->buffer, decoded->size, p, sink);
  sink.Flush();
}

}  // namespace orvo::cos

using namespace orvo;

extern "C" {

ORVO_API void ULStreamLZWDecode(TULStream* source, TULStream* output, int32_t predictor, int32_t columns,
                                int32_t colors, int32_t bitsPerComponent, int32_t earlyChange) {
  if (output == nullptr) return;
  api::CallOnVoid(source, [&] {
    cos::FilterParams p;
    p.predictor = predictor;
    p.columns = columns;
    p.colors = colors;
    p.bitsPerComponent = bitsPerComponent;
    p.earlyChange = earlyChange;
    cos::LZWDecode(source, output, p);
  });
}

}  // extern "C"

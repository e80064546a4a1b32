// Two-dimensional Group 4 (MMR) coding of bilevel rows: each row is coded
// against the row above it, the first against an imaginary white row. No
// EOL and no end-of-block codes are written; the output ends on a byte
// boundary. The same coder serves the CCITTFaxDecode image data
// (K -1, BlackIs1 false) and the collective symbol bitmaps of JBIG2.
#pragma once

#include <cstdint>

#include "orvopdf/types.h"

namespace orvo::res {

// Codes `height` rows of `width` pixels, `rowBytes` bytes apart, in which a
// 0 bit is black, onto the stream. Width or height 0 writes nothing. Bits
// of a row's last byte beyond the width are ignored.
void CCITTEncodeRows(TPDFLib* lib, const uint8_t* rows, uint32_t width, uint32_t height, uint32_t rowBytes,
                     TULStream* stream);

// MSB-first bits onto a stream through a buffer of its own: codes are
// short and many, so each is a shift and an add, and the stream sees a few
// large writes. Finish() pads the last byte with 0 bits and writes the rest.
class CCITTBitSink {
 public:
  explicit CCITTBitSink(TULStream* stream) : stream_(stream) {}
  CCITTBitSink(const CCITTBitSink&) = delete;
  CCITTBitSink& operator=(const CCITTBitSink&) = delete;
  // count is at most 24.
  void Put(uint32_t bits, uint32_t count) {
    pending_ = (pending_ << count) | bits;
    pendingBits_ += count;
    while (pendingBits_ >= 8) {
      pendingBits_ -= 8;
      buffer_[used_++] = static_cast<uint8_t>(pending_ >> pendingBits_);
      if (used_ == sizeof buffer_) Drain();
    }
  }
  void Finish();

 private:
  void Drain();
  TULStream* stream_;
  uint64_t pending_ = 0;
  uint32_t pendingBits_ = 0;
  uint32_t used_ = 0;
  uint8_t buffer_[4096];
};

// Codes one row in which a 1 bit is black against the reference row above.
void CCITTEncode2DRow(CCITTBitSink& sink, const uint8_t* row, const uint8_t* reference, uint32_t width);

// Lengths of the runs of 0 bits (1 bits) that begin at bit `start` and end
// before bit `end`.
uint32_t CCITTFind0Span(const uint8_t* row, uint32_t start, uint32_t end);
uint32_t CCITTFind1Span(const uint8_t* row, uint32_t start, uint32_t end);

}  // namespace orvo::res

#include "resources/ccitt_encoder.h"

#include <cstring>

#include "core/memory.h"
#include "core/stream.h"
#include "resources/bilevel_bits.h"

namespace orvo::res {
namespace {

struct Code {
  uint16_t bits;
  uint8_t length;
};

// Run-length codes: terminating codes for 0..63, then make-up codes for
// 64, 128, ..., 1728 (index r / 64 - 1).
constexpr Code kWhiteTerminating[64] = {
    {0x35, 8}, {0x07, 6}, {0x07, 4}, {0x08, 4}, {0x0B, 4}, {0x0C, 4}, {0x0E, 4}, {0x0F, 4},
    {0x13, 5}, {0x14, 5}, {0x07, 5}, {0x08, 5}, {0x08, 6}, {0x03, 6}, {0x34, 6}, {0x35, 6},
    {0x2A, 6}, {0x2B, 6}, {0x27, 7}, {0x0C, 7}, {0x08, 7}, {0x17, 7}, {0x03, 7}, {0x04, 7},
    {0x28, 7}, {0x2B, 7}, {0x13, 7}, {0x24, 7}, {0x18, 7}, {0x02, 8}, {0x03, 8}, {0x1A, 8},
    {0x1B, 8}, {0x12, 8}, {0x13, 8}, {0x14, 8}, {0x15, 8}, {0x16, 8}, {0x17, 8}, {0x28, 8},
    {0x29, 8}, {0x2A, 8}, {0x2B, 8}, {0x2C, 8}, {0x2D, 8}, {0x04, 8}, {0x05, 8}, {0x0A, 8},
    {0x0B, 8}, {0x52, 8}, {0x53, 8}, {0x54, 8}, {0x55, 8}, {0x24, 8}, {0x25, 8}, {0x58, 8},
    {0x59, 8}, {0x5A, 8}, {0x5B, 8}, {0x4A, 8}, {0x4B, 8}, {0x32, 8}, {0x33, 8}, {0x34, 8},
};
constexpr Code kWhiteMakeUp[27] = {
    {0x1B, 5}, {0x12, 5}, {0x17, 6}, {0x37, 7}, {0x36, 8}, {0x37, 8}, {0x64, 8}, {0x65, 8}, {0x68, 8},
    {0x67, 8}, {0xCC, 9}, {0xCD, 9}, {0xD2, 9}, {0xD3, 9}, {0xD4, 9}, {0xD5, 9}, {0xD6, 9}, {0xD7, 9},
    {0xD8, 9}, {0xD9, 9}, {0xDA, 9}, {0xDB, 9}, {0x98, 9}, {0x99, 9}, {0x9A, 9}, {0x18, 6}, {0x9B, 9},
};
constexpr Code kBlackTerminating[64] = {
    {0x37, 10}, {0x02, 3},  {0x03, 2},  {0x02, 2},  {0x03, 3},  {0x03, 4},  {0x02, 4},  {0x03, 5},
    {0x05, 6},  {0x04, 6},  {0x04, 7},  {0x05, 7},  {0x07, 7},  {0x04, 8},  {0x07, 8},  {0x18, 9},
    {0x17, 10}, {0x18, 10}, {0x08, 10}, {0x67, 11}, {0x68, 11}, {0x6C, 11}, {0x37, 11}, {0x28, 11},
    {0x17, 11}, {0x18, 11}, {0xCA, 12}, {0xCB, 12}, {0xCC, 12}, {0xCD, 12}, {0x68, 12}, {0x69, 12},
    {0x6A, 12}, {0x6B, 12}, {0xD2, 12}, {0xD3, 12}, {0xD4, 12}, {0xD5, 12}, {0xD6, 12}, {0xD7, 12},
    {0x6C, 12}, {0x6D, 12}, {0xDA, 12}, {0xDB, 12}, {0x54, 12}, {0x55, 12}, {0x56, 12}, {0x57, 12},
    {0x64, 12}, {0x65, 12}, {0x52, 12}, {0x53, 12}, {0x24, 12}, {0x37, 12}, {0x38, 12}, {0x27, 12},
    {0x28, 12}, {0x58, 12}, {0x59, 12}, {0x2B, 12}, {0x2C, 12}, {0x5A, 12}, {0x66, 12}, {0x67, 12},
};
constexpr Code kBlackMakeUp[27] = {
    {0x0F, 10}, {0xC8, 12}, {0xC9, 12}, {0x5B, 12}, {0x33, 12}, {0x34, 12}, {0x35, 12},
    {0x6C, 13}, {0x6D, 13}, {0x4A, 13}, {0x4B, 13}, {0x4C, 13}, {0x4D, 13}, {0x72, 13},
    {0x73, 13}, {0x74, 13}, {0x75, 13}, {0x76, 13}, {0x77, 13}, {0x52, 13}, {0x53, 13},
    {0x54, 13}, {0x55, 13}, {0x5A, 13}, {0x5B, 13}, {0x64, 13}, {0x65, 13},
};
// Make-up codes for 1792, 1856, ..., 2560, shared by both colours.
constexpr Code kExtendedMakeUp[13] = {
    {0x08, 11}, {0x0C, 11}, {0x0D, 11}, {0x12, 12}, {0x13, 12}, {0x14, 12}, {0x15, 12},
    {0x16, 12}, {0x17, 12}, {0x1C, 12}, {0x1D, 12}, {0x1E, 12}, {0x1F, 12},
};

constexpr Code kPass = {0x1, 4};
constexpr Code kHorizontal = {0x1, 3};
// Vertical codes for a1 - b1 = -3 .. 3.
constexpr Code kVertical[7] = {{0x02, 7}, {0x02, 6}, {0x02, 3}, {0x01, 1}, {0x03, 3}, {0x03, 6}, {0x03, 7}};

// Run of bits equal to the colour whose bytes read as `flip` (0x00 for a
// 0-run, 0xFF for a 1-run): after flipping, the run is a run of zeros.
uint32_t FindSpan(const uint8_t* row, uint32_t start, uint32_t end, uint8_t flip) {
  if (start >= end) return 0;
  // The row holds (end + 7) / 8 bytes: eight at a time while they last,
  // read most significant first, so the run ends at the first 1 bit once
  // the colour is flipped to 0.
  const uint32_t bytes = static_cast<uint32_t>((static_cast<uint64_t>(end) + 7) >> 3);
  const uint64_t flip64 = flip != 0 ? ~uint64_t{0} : 0;
  uint32_t pos = start;
  while ((pos >> 3) + 8 <= bytes) {
    uint64_t word;
    std::memcpy(&word, row + (pos >> 3), sizeof word);
    word = (__builtin_bswap64(word) ^ flip64) << (pos & 7);
    if (word != 0) {
      pos += static_cast<uint32_t>(__builtin_clzll(word));
      return (pos < end ? pos : end) - start;
    }
    pos = (pos & ~7u) + 64;
    if (pos >= end) return end - start;
  }
  while (pos < end) {
    const auto b = static_cast<uint8_t>(static_cast<uint8_t>(row[pos >> 3] ^ flip) << (pos & 7));
    const uint32_t left = 8 - (pos & 7);
    const uint32_t n = kLeadingZeros[b] < left ? kLeadingZeros[b] : left;
    pos += n;
    if (n < left) break;
  }
  return (pos < end ? pos : end) - start;
}

inline uint32_t Pixel(const uint8_t* row, uint32_t x) { return (row[x >> 3] >> (7 - (x & 7))) & 1u; }

// Run of the colour `black` (1) or white (0) from `start`.
inline uint32_t Span(const uint8_t* row, uint32_t start, uint32_t end, uint32_t black) {
  return FindSpan(row, start, end, black != 0 ? 0xFF : 0x00);
}

// The runs of the reference row as the coder asks for them. Beneath one
// long run of it, every change of the coding row asks for the rest of that
// run again: the last run found of each colour is kept, so that a row costs
// its changes, not its changes times its length.
class ReferenceRuns {
 public:
  ReferenceRuns(const uint8_t* row, uint32_t width) : row_(row), width_(width) {}
  uint32_t Span(uint32_t start, uint32_t black) {
    Run& r = known_[black];
    if (start >= r.start && start < r.end) return r.end - start;
    const uint32_t n = res::Span(row_, start, width_, black);
    if (n > 0) r = {start, start + n};
    return n;
  }

 private:
  struct Run {
    uint32_t start = 0;
    uint32_t end = 0;
  };
  const uint8_t* row_;
  uint32_t width_;
  Run known_[2];
};

inline void Put(CCITTBitSink& w, Code c) { w.Put(c.bits, c.length); }

void PutRun(CCITTBitSink& w, uint32_t run, bool black) {
  const Code* terminating = black ? kBlackTerminating : kWhiteTerminating;
  const Code* makeUp = black ? kBlackMakeUp : kWhiteMakeUp;
  while (run > 2623) {
    Put(w, kExtendedMakeUp[12]);
    run -= 2560;
  }
  if (run > 63) {
    const uint32_t m = run / 64;  // 1..40
    Put(w, m <= 27 ? makeUp[m - 1] : kExtendedMakeUp[m - 28]);
    run -= m * 64;
  }
  Put(w, terminating[run]);
}

}  // namespace

void CCITTBitSink::Drain() {
  core::StreamWrite(stream_, buffer_, used_);
  used_ = 0;
}

void CCITTBitSink::Finish() {
  if (pendingBits_ > 0) Put(0, 8 - pendingBits_);
  if (used_ > 0) Drain();
}

uint32_t CCITTFind0Span(const uint8_t* row, uint32_t start, uint32_t end) {
  return FindSpan(row, start, end, 0x00);
}
uint32_t CCITTFind1Span(const uint8_t* row, uint32_t start, uint32_t end) {
  return FindSpan(row, start, end, 0xFF);
}

void CCITTEncode2DRow(CCITTBitSink& w, const uint8_t* row, const uint8_t* reference, uint32_t width) {
  if (width == 0) return;
  // a0 starts on the imaginary white pixel before the row: the first
  // changing elements may then lie at position 0 itself.
  uint32_t a0 = 0;
  uint32_t color = 0;  // of a0; 1 is black
  uint32_t a1 = Pixel(row, 0) != 0 ? 0 : CCITTFind0Span(row, 0, width);
  uint32_t b1 = Pixel(reference, 0) != 0 ? 0 : CCITTFind0Span(reference, 0, width);
  ReferenceRuns above(reference, width);
  for (;;) {
    const uint32_t b2 = b1 >= width ? width : b1 + above.Span(b1, Pixel(reference, b1));
    if (b2 < a1) {
      Put(w, kPass);
      a0 = b2;
    } else if (const int64_t d = static_cast<int64_t>(a1) - b1; d >= -3 && d <= 3) {
      Put(w, kVertical[d + 3]);
      a0 = a1;
      color ^= 1u;
    } else {
      const uint32_t a2 = a1 >= width ? width : a1 + Span(row, a1, width, color ^ 1u);
      Put(w, kHorizontal);
      PutRun(w, a1 - a0, color != 0);
      PutRun(w, a2 - a1, color == 0);
      a0 = a2;
    }
    if (a0 >= width) return;
    // The pixel at a0 now has the colour of a0.
    a1 = a0 + Span(row, a0, width, color);
    const uint32_t p = a0 + above.Span(a0, color ^ 1u);
    b1 = p + above.Span(p, color);
  }
}

void CCITTEncodeRows(TPDFLib* lib, const uint8_t* rows, uint32_t width, uint32_t height, uint32_t rowBytes,
                     TULStream* stream) {
  if (width == 0 || height == 0) return;
  const uint32_t n = static_cast<uint32_t>((static_cast<uint64_t>(width) + 7) / 8);
  // Two rows: the one being coded (1 = black) and the one above it.
  auto buffer = ctx::MakeVector<uint8_t>(lib, CheckedMul(lib, n, 2));
  uint8_t* work = buffer.data();
  uint8_t* reference = buffer.data() + n;
  CCITTBitSink w(stream);
  for (uint32_t y = 0; y < height; ++y) {
    const uint8_t* src = rows + static_cast<size_t>(y) * rowBytes;
    for (uint32_t i = 0; i < n; ++i) work[i] = static_cast<uint8_t>(~src[i]);
    CCITTEncode2DRow(w, work, reference, width);
    std::swap(work, reference);
  }
  w.Finish();
}

}  // namespace orvo::res

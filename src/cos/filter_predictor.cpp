#include "cos/filter_predictor.h"

#include <algorithm>
#include <cstring>

#include "core/memory.h"

namespace orvo::cos {

namespace {

constexpr int32_t kTiffPredictor = 2;
constexpr int32_t kFirstPngPredictor = 10;
// More components per sample than any colour space the format allows.
constexpr int32_t kMaxColors = 32;

enum PngFilter : uint8_t { kPngNone = 0, kPngSub = 1, kPngUp = 2, kPngAverage = 3, kPngPaeth = 4 };

bool ValidComponentWidth(int32_t bits) {
  return bits == 1 || bits == 2 || bits == 4 || bits == 8 || bits == 16;
}

// Bytes per pixel (at least 1) and per row, from checked parameters.
uint32_t PixelBytes(const FilterParams& p) {
  return (static_cast<uint32_t>(p.bitsPerComponent) * static_cast<uint32_t>(p.colors) + 7) / 8;
}
uint64_t RowBytes(const FilterParams& p) {
  return (static_cast<uint64_t>(p.bitsPerComponent) * static_cast<uint64_t>(p.colors) *
              static_cast<uint64_t>(p.columns) +
          7) /
         8;
}

uint8_t Paeth(uint8_t a, uint8_t b, uint8_t c) {
  const int32_t p = static_cast<int32_t>(a) + b - c;
  const int32_t pa = p > a ? p - a : a - p;
  const int32_t pb = p > b ? p - b : b - p;
  const int32_t pc = p > c ? p - c : c - p;
  // Ties go to the left byte, then the one above, as PNG requires.
  if (pa <= pb && pa <= pc) return a;
  if (pb <= pc) return b;
  return c;
}

// Undoes one PNG-filtered row in place; `prev` is the previous decoded row.
void UndoPngRow(uint8_t type, uint8_t* row, const uint8_t* prev, uint32_t rowBytes, uint32_t bpp) {
  switch (type) {
    case kPngSub:
      for (uint32_t i = bpp; i < rowBytes; ++i) row[i] = static_cast<uint8_t>(row[i] + row[i - bpp]);
      break;
    case kPngUp:
      for (uint32_t i = 0; i < rowBytes; ++i) row[i] = static_cast<uint8_t>(row[i] + prev[i]);
      break;
    case kPngAverage:
      for (uint32_t i = 0; i < rowBytes; ++i) {
        const uint32_t left = i >= bpp ? row[i - bpp] : 0;
        row[i] = static_cast<uint8_t>(row[i] + ((left + prev[i]) >> 1));
      }
      break;
    case kPngPaeth:
      for (uint32_t i = 0; i < rowBytes; ++i) {
        const uint8_t left = i >= bpp ? row[i - bpp] : 0;
        const uint8_t upperLeft = i >= bpp ? prev[i - bpp] : 0;
        row[i] = static_cast<uint8_t>(row[i] + Paeth(left, prev[i], upperLeft));
      }
      break;
    default:  // None, and unknown types, which are taken as None
      break;
  }
}

// Undoes TIFF horizontal differencing in place: each component adds the
// decoded component one pixel to its left, modulo its width.
void UndoTiffRow(uint8_t* row, const FilterParams& p) {
  const uint32_t colors = static_cast<uint32_t>(p.colors);
  const uint32_t count = static_cast<uint32_t>(p.columns) * colors;
  switch (p.bitsPerComponent) {
    case 8:
      for (uint32_t i = colors; i < count; ++i) row[i] = static_cast<uint8_t>(row[i] + row[i - colors]);
      break;
    case 16:
      for (uint32_t i = colors; i < count; ++i) {
        const uint32_t left = (static_cast<uint32_t>(row[2 * (i - colors)]) << 8) | row[2 * (i - colors) + 1];
        const uint32_t v = ((static_cast<uint32_t>(row[2 * i]) << 8) | row[2 * i + 1]) + left;
        row[2 * i] = static_cast<uint8_t>(v >> 8);
        row[2 * i + 1] = static_cast<uint8_t>(v);
      }
      break;
    default: {  // 1, 2 or 4 bits: components never straddle a byte
      const uint32_t bits = static_cast<uint32_t>(p.bitsPerComponent);
      const uint32_t mask = (1u << bits) - 1;
      auto get = [&](uint32_t k) {
        const uint32_t bit = k * bits;
        return (row[bit >> 3] >> (8 - bits - (bit & 7))) & mask;
      };
      for (uint32_t k = colors; k < count; ++k) {
        const uint32_t v = (get(k) + get(k - colors)) & mask;
        const uint32_t bit = k * bits;
        const uint32_t shift = 8 - bits - (bit & 7);
        row[bit >> 3] = static_cast<uint8_t>((row[bit >> 3] & ~(mask << shift)) | (v << shift));
      }
      break;
    }
  }
}

}  // namespace

void CheckPredictorParams(TPDFLib* lib, const FilterParams& p, TPDFErrorCode code) {
  if (p.predictor == 1) return;
  if (p.columns < 1 || p.colors < 1 || p.colors > kMaxColors || !ValidComponentWidth(p.bitsPerComponent))
    Raise(lib, code);
  // A PNG row also carries its type byte; either way no row may be longer
  // than the output allowed for the whole step.
  if (RowBytes(p) + 1 > lib->decodeLimit) Raise(lib, code);
}

RowPredictor::RowPredictor(TPDFLib* lib, const FilterParams& p)
    : p_(p),
      png_(p.predictor >= kFirstPngPredictor),
      rowBytes_(static_cast<uint32_t>(RowBytes(p))),  // checked against the limit already
      stride_(rowBytes_ + (png_ ? 1 : 0)),
      bpp_(PixelBytes(p)),
      row_(ctx::MakeVector<uint8_t>(lib)),
      prev_(ctx::MakeVector<uint8_t>(lib)) {}

void RowPredictor::Feed(const uint8_t* data, uint32_t size, DecodeSink& sink) {
  const bool plain = !png_ && p_.predictor != kTiffPredictor;
  while (size > 0) {
    const uint32_t take = std::min(size, stride_ - filled_);
    // The row buffer grows with the bytes that arrive, so that parameters
    // promising huge rows cost nothing until the data are there.
    if (row_.size() < filled_ + take)
      row_.resize(std::max<size_t>(filled_ + take, std::min<size_t>(stride_, row_.size() * 2)));
    std::memcpy(row_.data() + filled_, data, take);
    filled_ += take;
    data += take;
    size -= take;
    if (filled_ < stride_) return;
    filled_ = 0;
    uint8_t* samples = row_.data() + (png_ ? 1 : 0);
    if (!plain && prev_.empty()) prev_.assign(rowBytes_, 0);
    if (png_) {
      UndoPngRow(row_[0], samples, prev_.data(), rowBytes_, bpp_);
    } else if (!plain) {
      UndoTiffRow(samples, p_);
    }
    sink.Emit(samples, rowBytes_);
    if (!plain) std::memcpy(prev_.data(), samples, rowBytes_);
  }
}

void UndoPredictor(const uint8_t* data, uint32_t size, const FilterParams& p, DecodeSink& sink) {
  RowPredictor rows(sink.lib(), p);
  rows.Feed(data, size, sink);
}

void DecodeSink::Feed(const uint8_t* bytes, uint32_t length) { rows_->Feed(bytes, length, *this); }

}  // namespace orvo::cos

// The predictor stage that follows Flate and LZW decoding.
#pragma once

#include <cstdint>

#include "core/memory.h"
#include "cos/filter_util.h"
#include "cos/filters.h"

namespace orvo::cos {

// Refuses parameters that cannot describe a row of samples (no columns, a
// component width other than 1, 2, 4, 8 or 16, a row longer than any output
// may be) with `code`. Call before decoding, so bad values cost nothing.
// Predictor 1 uses none of them and passes.
void CheckPredictorParams(TPDFLib* lib, const FilterParams& p, TPDFErrorCode code);

// Undoes predictor `p.predictor` (not 1) row by row as the bytes arrive,
// for a DecodeSink; a trailing partial row is dropped. The parameters must
// have passed CheckPredictorParams.
class RowPredictor {
 public:
  RowPredictor(TPDFLib* lib, const FilterParams& p);
  RowPredictor(const RowPredictor&) = delete;
  RowPredictor& operator=(const RowPredictor&) = delete;
  // Takes bytes of rows; hands each complete decoded row to `sink`.
  void Feed(const uint8_t* data, uint32_t size, DecodeSink& sink);

 private:
  FilterParams p_;
  bool png_;
  uint32_t rowBytes_;
  uint32_t stride_;
  uint32_t bpp_;
  // The row being filled (with its type byte first for PNG) and the
  // previous decoded row (zeros before the first).
  ctx::Vector<uint8_t> row_;
  ctx::Vector<uint8_t> prev_;
  uint32_t filled_ = 0;
};

// Undoes the predictor over a whole buffer, writing each complete row to
// `sink`.
void UndoPredictor(const uint8_t* data, uint32_t size, const FilterParams& p, DecodeSink& sink);

}  // namespace orvo::cos

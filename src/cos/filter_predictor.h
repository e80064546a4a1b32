// The predictor stage that follows Flate and LZW decoding.
#pragma once

#include <cstdint>

#include "cos/filter_util.h"
#include "cos/filters.h"

namespace orvo::cos {

// Refuses parameters that cannot describe a row of samples (no columns, a
// component width other than 1, 2, 4, 8 or 16, a row longer than any output
// may be) with `code`. Call before decoding, so bad values cost nothing.
// Predictor 1 uses none of them and passes.
void CheckPredictorParams(TPDFLib* lib, const FilterParams& p, TPDFErrorCode code);

// Undoes predictor `p.predictor` (not 1) over `data`, writing each complete
// row to `sink`; a trailing partial row is dropped. The parameters must have
// passed CheckPredictorParams.
void UndoPredictor(const uint8_t* data, uint32_t size, const FilterParams& p, DecodeSink& sink);

}  // namespace orvo::cos

// The filter chain of COS streams: decoding every named filter in order,
// and Flate compression of a stream object's data.
#pragma once

#include "cos/cos_object.h"
#include "cos/filters.h"

namespace orvo::cos {

// The fully decoded data of a stream object as a new memory stream at
// position 0; the caller closes it. The stream object is not changed.
// Whatever the chain, at most the context's decodeLimit of output (or
// `limit`) is alive at once, counting every step.
TULStream* StreamDecode(TPDFLib* lib, TCosObj* stream);
TULStream* StreamDecode(TPDFLib* lib, TCosObj* stream, uint32_t limit);
// As StreamDecode, for reading content as readers draw it: Flate data
// that is damaged or cut short gives the bytes that decoded before the
// damage instead of raising. Every other fault raises as there.
TULStream* StreamDecodeHead(TPDFLib* lib, TCosObj* stream);
// One step: `filter` a name object, `parameters` a dictionary or null;
// `budget` as for the filters (null: the context's decodeLimit).
void DecodeFilter(TCosObj* filter, TCosObj* parameters, TULStream* source, TULStream* output,
                  DecodeBudget* budget = nullptr);
// Compresses a stream object's data with Flate and records the filter in
// front of any the stream already names. Other objects are ignored.
void StreamFlateEncode(TPDFLib* lib, TCosObj* stream);

}  // namespace orvo::cos

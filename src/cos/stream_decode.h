// The filter chain of COS streams: decoding every named filter in order,
// and Flate compression of a stream object's data.
#pragma once

#include "cos/cos_object.h"

namespace orvo::cos {

// The fully decoded data of a stream object as a new memory stream at
// position 0; the caller closes it. The stream object is not changed.
TULStream* StreamDecode(TPDFLib* lib, TCosObj* stream);
// One step: `filter` a name object, `parameters` a dictionary or null.
void DecodeFilter(TCosObj* filter, TCosObj* parameters, TULStream* source, TULStream* output);
// Compresses a stream object's data with Flate and records the filter in
// front of any the stream already names. Other objects are ignored.
void StreamFlateEncode(TPDFLib* lib, TCosObj* stream);

}  // namespace orvo::cos

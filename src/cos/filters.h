// Stream filters: the byte-level decoding and encoding steps used by COS streams.
#pragma once

#include <cstdint>

#include "core/stream.h"

namespace orvo::cos {

// Decode parameters read from a stream's /DecodeParms (defaults as the format defines them).
struct FilterParams {
  int32_t predictor = 1, columns = 1, colors = 1, bitsPerComponent = 8, earlyChange = 1;
};

struct DecodeBudget;  // filter_util.h

// Each decoder writes the decoded bytes to `output` at its position. Flate takes the whole
// content of a memory stream; the others read `source` from its start (the ASCII decoders
// restore its position). No step writes more than `budget` allows (null: the context's
// decodeLimit), and each takes what it wrote from it. Faults raise.
void FlateDecode(TULStream* source, TULStream* output, const FilterParams& p, DecodeBudget* budget = nullptr);
void LZWDecode(TULStream* source, TULStream* output, const FilterParams& p, DecodeBudget* budget = nullptr);
void ASCII85Decode(TULStream* source, TULStream* output, DecodeBudget* budget = nullptr);
void ASCIIHexDecode(TULStream* source, TULStream* output, DecodeBudget* budget = nullptr);
TULStream* FlateEncode(TULStream* source);  // new memory stream with the encoding

// Whole-buffer Flate goes through libdeflate where the library can be
// opened and the context leaves memory to the system; zlib takes every
// other case and every decode libdeflate does not finish cleanly. Turning
// libdeflate off (for the whole process) lets tests reach the zlib road.
void AllowLibdeflate(bool allowed);
bool FlateUsesLibdeflate(TPDFLib* lib);
// Decodes that libdeflate finished, in this process so far.
uint64_t FlateLibdeflateDecodes();

}  // namespace orvo::cos

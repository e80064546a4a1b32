// A symbol-matching JBIG2 coder for bilevel pages. The page is cut into
// 8-connected components (a band of rows at a time on a page larger than
// a sixty-fourth of the decoding limit); each distinct shape is kept once
// in a symbol dictionary (one height class per symbol height, each class's
// collective bitmap MMR-coded) and the page is written as a text region of
// instances of those shapes, everything Huffman-coded with the standard
// tables. The
// output is an embedded stream without a file header, as the JBIG2Decode
// filter reads it: a page information segment, then (unless the page is
// blank) a symbol dictionary segment and an immediate text region segment;
// a page of more than 2^16 distinct shapes gets one such pair per 2^16
// shapes.
//
// Matching is approximate: a component takes the first stored symbol, no
// larger than itself and at most a few pixels smaller, from which it
// differs only in scattered pixels, so the decoded page may differ from the
// input by small pixel errors. Symbols are looked up by size and by a hash
// of their pixels, so a component is compared with few of them.
#pragma once

#include <cstdint>

#include "orvopdf/types.h"

namespace orvo::res {

// What one coding made, for callers that report on it.
struct JBIG2Summary {
  uint32_t components;   // instances written
  uint32_t symbols;      // distinct shapes stored
  uint64_t comparisons;  // of a component with a stored shape
};

// Codes `height` rows of `width` pixels, `rowBytes` bytes apart, in which a
// 0 bit is black. A page of width or height 0 writes nothing, and so does
// one wider or taller than 2^31 - 1 pixels, whose positions the text
// region cannot code.
void JBIG2EncodeRows(TPDFLib* lib, const uint8_t* rows, uint32_t width, uint32_t height, uint32_t rowBytes,
                     TULStream* stream, JBIG2Summary* summary = nullptr);

}  // namespace orvo::res

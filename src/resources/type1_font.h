// Type 1 font programs: read through FreeType for their names, metrics and
// widths, split into their clear, encrypted and trailer parts, and embedded
// whole as a compressed FontFile with complete font objects at append time.
#pragma once

#include <cstdint>

#include "core/memory.h"
#include "resources/font.h"

namespace orvo::res {

// A program in the text form with its three parts measured. Segmented
// (PFB) input is converted: the segment headers are dropped and the
// segment lengths give the parts.
struct Type1Program {
  ctx::Vector<uint8_t> bytes;
  uint32_t length1;  // clear text, through the end of line after "eexec"
  uint32_t length2;  // encrypted part
  uint32_t length3;  // the zeros and "cleartomark" that close the program
};

// Raises 0x00009 when the segments run past the data.
Type1Program ReadType1Program(TPDFLib* lib, const uint8_t* data, uint32_t size);

struct Type1Facts {
  ctx::String fullName;
  ctx::String postScriptName;
  TPDFFontMetrics metrics;
};

// Reads the program with FreeType; raises 0x00009 when it is not a Type 1
// program (an SFNT font, a CID-keyed program, anything FreeType cannot open)
// or lacks its font information, and 0x00002 when FreeType cannot be set up.
// Widths are by code of the font's built-in encoding, the one text drawn
// with the font uses.
void ReadType1Facts(TPDFLib* lib, const Type1Program& program, Type1Facts* facts);

uint32_t AppendType1FromStream(TPDFDoc* doc, TULStream* stream);
uint32_t AppendType1FromFile(TPDFDoc* doc, const char* path);

}  // namespace orvo::res

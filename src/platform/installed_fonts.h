// Installed fonts through fontconfig: where the file of a face lies. The
// engine reads the face's tables itself from that file (a font or a
// collection).
#pragma once

#include <cstdint>

#include "core/memory.h"

namespace orvo::platform {

struct FaceLocation {
  ctx::String path;
  uint32_t index;  // face within a collection, 0 for a single font
};

// A TrueType-outline face whose family is `family` (compared without
// regard to case), the closest to the weight and slant asked for. False
// when no installed TrueType face has that family.
bool FindTrueTypeFamily(TPDFLib* lib, const char* family, bool bold, bool italic, FaceLocation* out);

// The face fontconfig substitutes for `family` (its aliases, then its
// defaults), restricted to TrueType outlines. False when it offers none.
bool MatchTrueTypeFace(TPDFLib* lib, const char* family, bool bold, bool italic, FaceLocation* out);

// Whether an installed face of `family` (compared without regard to case)
// is italic or oblique.
bool HasItalicFace(TPDFLib* lib, const char* family);

}  // namespace orvo::platform

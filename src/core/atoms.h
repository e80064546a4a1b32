// Interned names. Atoms are dense from 0 in order of first use; lookups go
// through a hash index so hostile name sets stay linear.
#pragma once

#include <cstdint>

#include "core/std_names.h"
#include "orvopdf/types.h"

namespace orvo::core {

struct AtomNode {
  char* text;              // the name as interned, NUL-terminated
  char* escaped;           // its written form without the slash
  uint32_t length;         // bytes of text
  uint32_t escapedLength;  // bytes of escaped
  uint32_t hash;
};

TULAtom StringToAtom(TPDFLib* lib, const char* text);
TULAtom StringToAtom(TPDFLib* lib, const char* text, uint32_t length);
// Null when the atom is not below the count.
const AtomNode* AtomNodeOf(TPDFLib* lib, TULAtom atom);
const char* AtomToString(TPDFLib* lib, TULAtom atom);
bool ExistsAtom(TPDFLib* lib, const char* text);
void ClearAtoms(TPDFLib* lib);

}  // namespace orvo::core

namespace orvo {
// The atom of a standard key through the context's name cache.
TULAtom CachedAtom(TPDFLib* lib, const names::StdName& name);
}  // namespace orvo

// Random bytes from the operating system, for identifiers, keys, salts
// and initialisation vectors. There is no fallback to a weaker source: a
// failure raises.
#pragma once

#include <cstddef>

#include "orvopdf/types.h"

namespace orvo::platform {

// Fills `out` with `size` bytes from getrandom (or the context's seam,
// platform/seams.h). Raises 0x00001 when the source fails.
void RandomBytes(TPDFLib* lib, void* out, size_t size);

}  // namespace orvo::platform

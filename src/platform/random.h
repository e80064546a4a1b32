// The engine's one source of randomness for keys, salts, IVs and document
// identifiers: the operating system's generator, never a seeded runtime one.
#pragma once

#include <cstddef>

struct TPDFLib;

namespace orvo::platform {

// Fills `n` bytes from getrandom, looping on short reads and EINTR. Raises
// 0x00001 when the system cannot deliver; there is no weaker fallback.
void RandomBytes(TPDFLib* lib, void* out, size_t n);

}  // namespace orvo::platform

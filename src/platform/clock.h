// The wall clock, through the context's seam (platform/seams.h).
#pragma once

#include <cstdint>

#include "orvopdf/types.h"

namespace orvo::platform {

// Seconds since 1970-01-01 UTC.
int64_t NowSeconds(TPDFLib* lib);

}  // namespace orvo::platform

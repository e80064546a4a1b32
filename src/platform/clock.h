// The wall clock: the local civil time and the universal time of the same
// instant, for dates written into files; and seconds since the epoch
// through the context's seam (platform/seams.h), for values a test must be
// able to fix.
#pragma once

#include <cstdint>

#include "orvopdf/types.h"

namespace orvo::platform {

struct CivilTime {
  int32_t year;
  int32_t month;  // 1-12
  int32_t day;    // 1-31
  int32_t hour;
  int32_t minute;
  int32_t second;
};

// Both readings of one instant. A clock that cannot be read gives the epoch
// in both.
void NowLocalAndUniversal(CivilTime* local, CivilTime* universal);

// Seconds since 1970-01-01 UTC.
int64_t NowSeconds(TPDFLib* lib);

}  // namespace orvo::platform

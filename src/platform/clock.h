// The wall clock, as the engine needs it for dates written into files: the
// local civil time and the universal time of the same instant.
#pragma once

#include <cstdint>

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

}  // namespace orvo::platform

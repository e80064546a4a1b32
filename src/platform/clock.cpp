/*
 * Reads the wall clock two ways: as local and universal civil time of one instant, or as epoch
 * seconds that an installed seam can replace.
 */
#include "platform/clock.h"

#include <ctime>

#include "core/context.h"
#include "platform/seams.h"

namespace orvo::platform {

namespace {

CivilTime FromTm(const std::tm& t) {
  return CivilTime{t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec};
}

}  // namespace

void NowLocalAndUniversal(CivilTime* local, CivilTime* universal) {
  std::time_t now = std::time(nullptr);
  // A failed time() is treated as the epoch.
  if (now == static_cast<std::time_t>(-1)) now = 0;
  std::tm l{}, u{};
  // If either conversion fails, both readings become the epoch in universal time, so they never
  // describe different instants.
  if (localtime_r(&now, &l) == nullptr || gmtime_r(&now, &u) == nullptr) {
    now = 0;
    gmtime_r(&now, &u);
    l = u;
  }
  *local = FromTm(l);
  *universal = FromTm(u);
}

// Only the pointer is stored, so the seams must outlive every NowSeconds call made on this
// context.
void InstallSeams(TPDFLib* lib, const Seams* seams) { lib->seams = seams; }

int64_t NowSeconds(TPDFLib* lib) {
  // A seam supplying now takes precedence over the system clock, which is how a test fixes the
  // value.
  if (lib->seams != nullptr && lib->seams->now != nullptr) return lib->seams->now(lib->seams->user);
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  return static_cast<int64_t>(ts.tv_sec);
}

}  // namespace orvo::platform

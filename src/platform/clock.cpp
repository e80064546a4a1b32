#include "platform/clock.h"

#include <ctime>

namespace orvo::platform {

namespace {

CivilTime FromTm(const std::tm& t) {
  return CivilTime{t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec};
}

}  // namespace

void NowLocalAndUniversal(CivilTime* local, CivilTime* universal) {
  std::time_t now = std::time(nullptr);
  if (now == static_cast<std::time_t>(-1)) now = 0;
  std::tm l{}, u{};
  if (localtime_r(&now, &l) == nullptr || gmtime_r(&now, &u) == nullptr) {
    now = 0;
    gmtime_r(&now, &u);
    l = u;
  }
  *local = FromTm(l);
  *universal = FromTm(u);
}

}  // namespace orvo::platform

#include "platform/clock.h"

#include <ctime>

#include "core/context.h"
#include "platform/seams.h"

namespace orvo::platform {

void InstallSeams(TPDFLib* lib, const Seams* seams) { lib->seams = seams; }

int64_t NowSeconds(TPDFLib* lib) {
  if (lib->seams != nullptr && lib->seams->now != nullptr) return lib->seams->now(lib->seams->user);
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  return static_cast<int64_t>(ts.tv_sec);
}

}  // namespace orvo::platform

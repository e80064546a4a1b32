// The services whose results differ from run to run (the wall clock, the
// OS random source, the desktop shell) are reached through these seams. A
// context with no seams installed uses the real services; a test installs
// its own on its context to make saved files byte-for-byte reproducible
// and to see what would have been launched. Nothing here is global.
#pragma once

#include <cstddef>
#include <cstdint>

#include "orvopdf/types.h"

namespace orvo::platform {

struct Seams {
  // Seconds since 1970-01-01 UTC. Null: the real clock.
  int64_t (*now)(void* user);
  // Fills `out` with `size` bytes. Null: getrandom.
  void (*random)(void* user, void* out, size_t size);
  // Opens a file with its associated application; false when that failed.
  // Null: xdg-open.
  bool (*openWithShell)(void* user, const char* path);
  void* user;
};

// The seams stay the caller's and must outlive their use; null restores
// the real services.
void InstallSeams(TPDFLib* lib, const Seams* seams);

}  // namespace orvo::platform

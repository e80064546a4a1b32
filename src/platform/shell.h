// The desktop's "open" verb: hands a file to its associated application.
#pragma once

#include "orvopdf/types.h"

namespace orvo::platform {

// Starts the opener (xdg-open, or the context's seam) on `path` without
// waiting for it and without a shell, so the path is never interpreted.
// False when it could not be started.
bool OpenWithShell(TPDFLib* lib, const char* path);

}  // namespace orvo::platform

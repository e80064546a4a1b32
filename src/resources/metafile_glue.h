// Metafile playback with this folder's font operations.
#pragma once

#include <cstdint>

#include "content/paint_box.h"
#include "orvopdf/platform.h"

namespace orvo::res {

// Plays and deletes `emf` (see PBXPlayMetaFile); returns the records played.
uint32_t PlayMetafile(TPBX* pbx, HENHMETAFILE emf, double x, double y, double sx, double sy);

}  // namespace orvo::res

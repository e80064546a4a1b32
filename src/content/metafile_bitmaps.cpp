// Metafile records that carry bitmaps: the bit-block transfers and the DIB
// pattern brush.
#include "content/metafile_player.h"

namespace orvo::content {

// Bitmaps need the document's image list, which the player does not reach
// yet: such records draw nothing.
void PlayBitmapRecord(TEMFPlayer&, const platform::EmfRecord&) {}

void CreatePatternBrush(TEMFPlayer&, const platform::EmfRecord&) {}

}  // namespace orvo::content

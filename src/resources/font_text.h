// The font operations text output uses (content/text_font.h), and the
// completion of the TrueType font objects at save, installed on the
// document with its first font.
#pragma once

#include "resources/font.h"

namespace orvo::res {

void AttachFontHooks(TPDFDoc* doc);

// Completes every TrueType font whose marks changed since the last save:
// Widths of the simple form, W and ToUnicode of the composite form, and
// the subset font programs of both.
void FlushFonts(TPDFDoc* doc);

}  // namespace orvo::res

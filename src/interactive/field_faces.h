// Faces of fields whose value a caller sets: a new normal appearance that
// shows the value, drawn as the controls made here are drawn, so that no
// reader has to be asked to make appearances (which some then do for
// every field of the form, in their own style).
#pragma once

#include <cstdint>

#include "interactive/field_list.h"

namespace orvo::interactive {

// Draws, in each widget of the text, combo or list field of `entry`, a
// normal appearance showing the value the entry holds now, in place of the
// appearances the widget had. A control made here is drawn from its own
// record; a field of a loaded form from its default appearance (font,
// size and colour, the font taken from the form's resources), its MK
// colours and border width, its Q and its flags. A list shows its
// options with the one the value names selected.
//
// False, with nothing changed, when no such face can be made: no default
// appearance, or a font it names that the form's resources lack, that is
// not a simple font with known widths whose codes show glyphs of the
// Latin set (a Latin encoding, with its differences laid over it), or
// that has no code or glyph for a character to show; a comb field or a
// widget turned by its MK.
bool DrawValueFaces(TPDFDoc* doc, const TPDFAcroField* entry);

}  // namespace orvo::interactive

// Faces of fields whose value a caller sets: a new normal appearance that
// shows the value, drawn as the controls made here are drawn, so that no
// reader has to be asked to make appearances (which some then do for
// every field of the form, in their own style).
#pragma once

#include "interactive/field_list.h"

namespace orvo::interactive {

// Draws, in each widget of the text, combo or list field of `entry`, a
// normal appearance showing the value the entry holds now, in place of
// the appearances the widget had; other fields are left alone. A control
// made here is drawn from its own record; a field of a loaded form from
// its default appearance (font, size and colour, the font taken from the
// form's resources), its MK colours and turn, its border width, its Q,
// its flags and MaxLen (a comb shows one character in each of MaxLen
// cells). A list shows its options with the one the value names selected.
//
// Text that the font named cannot show (a font the resources lack, not a
// simple font with known widths whose codes show glyphs of the Latin set,
// or without a glyph for a character) is drawn in Helvetica, in the same
// size and colour, named in the face's own resources.
void DrawValueFaces(TPDFDoc* doc, const TPDFAcroField* entry);

}  // namespace orvo::interactive

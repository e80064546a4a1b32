// The font operations text output uses (content/text_font.h), and the
// completion of the TrueType font objects at save, installed on the
// document with its first font.
#pragma once

#include "resources/font.h"

namespace orvo::res {

void AttachFontHooks(TPDFDoc* doc);

// What the font records do when an object of the table is freed
// (document_hooks.h), by kind:
// - standard: a Font dictionary that goes is made anew at the font's next
//   use;
// - TrueType: when the simple form's Font dictionary (or the composite
//   form's Type0 font) goes, that form is dropped, and its next use makes
//   a new one (new tag, new objects); when its descriptor, program stream,
//   CIDFont or ToUnicode map goes, the next completion makes a new one and
//   names it where the old one was, so that text drawn before stays whole;
// - Type 1: its program lives only in its objects, so once its Font
//   dictionary goes, using it raises 0x10002; a descriptor or program that
//   goes is only forgotten.
void ForgetFonts(TPDFDoc* doc, const TCosObj* object);
// Run by the completion first: the parts ForgetFonts left null, made anew.
void RestoreSimpleParts(TPDFDoc* doc, TPDFFont* font);
void RestoreCompositeParts(TPDFDoc* doc, TPDFFont* font);

// Completes every TrueType font whose marks changed since the last save:
// Widths of the simple form, W and ToUnicode of the composite form, and
// the subset font programs of both.
void FlushFonts(TPDFDoc* doc);

}  // namespace orvo::res

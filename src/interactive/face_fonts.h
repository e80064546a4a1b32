// What the face of a field's value is drawn with: the font, size and
// colour its default appearance gives, read as content, and the font that
// shows the value: the form's own font where it can, else Helvetica.
#pragma once

#include <cstdint>

#include "core/memory.h"
#include "document/document.h"
#include "interactive/field_list.h"
#include "resources/standard_fonts.h"

namespace orvo::interactive {

// Font, size and colour of a default appearance; the last of each wins.
struct DefaultLook {
  TULAtom font = 0;
  bool hasFont = false;
  double size = 0;  // 0 (and anything not positive): a size that fits
  TPDFColor color{PDFColorDeviceGray, {0, 0, 0, 0}};
};

// Reads a default appearance as the content it is: the font is the name
// right before the last Tf, never a name inside a string. Bytes that are
// no content are skipped.
DefaultLook ReadDefaultLook(TPDFLib* lib, const TCosObj* da);

// Single-byte codes of a font, NUL-terminated where the painters want
// C text (no character has code 0).
using Codes = ctx::String;

// A simple font that a face shows text in.
struct FaceFont {
  TULAtom name = 0;           // its name in the face's resources
  TCosObj* dict = nullptr;    // its font dictionary
  res::LatinCodes codes{-1};  // the glyph each code shows, where known
  int32_t standard = -1;      // the standard font it is by name, else -1
  TCosObj* widths = nullptr;
  int32_t firstChar = 0;
  bool subset = false;  // an embedded subset has glyphs for the codes it was made with only
  double ascent = 0;    // 1/1000 em

  // The advance of a code in 1/1000 em; negative when the font has no
  // glyph for it, or none that a width can be trusted for.
  double Width(uint8_t code) const;
  double LineFactor() const;
};

// The font `name` of the form's resources `dr` as a face font; false when
// text cannot be shown in it as this engine shows text: not a simple font
// (Type1, MMType1 or TrueType) with known widths (its Widths, or a standard
// font's own) whose codes show glyphs of the Latin set (by one of the
// standard Latin encodings, with the glyph names of its Differences laid
// over it), Symbol and ZapfDingbats.
bool ResolveFormFont(TPDFDoc* doc, TCosObj* dr, TULAtom name, FaceFont* f);

// Helvetica with codes for every character of PDFDocEncoding (WinAnsi,
// with the glyphs it lacks given by Differences), for text that no font of
// the form shows. Its dictionary is a new indirect one, made for the faces
// of one field, named in their own resources only: no other field changes.
FaceFont FallbackFont(TPDFDoc* doc);

// The text of a PDF text string in the codes of `encoder`, line breaks
// kept and a tab as a blank. A character without a code is shown as
// `missing`, or, when `missing` is 0, ends the encoding with false.
bool Encode(FieldText text, const res::LatinEncoder& encoder, uint8_t missing, Codes* out);

// True when every code but line breaks has a glyph in the font.
bool Showable(const FaceFont& f, const Codes& codes);

}  // namespace orvo::interactive

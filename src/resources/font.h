// The font record shared by the three kinds of font, the embedding records
// that text output creates for TrueType fonts, the face cache entries, and
// the document's font list.
//
// Fonts live in the document's font list and are addressed by index; the
// document frees them through the releaser this folder installs on the
// first append, so the document folder never sees these records.
#pragma once

#include <cstdint>

#include "core/text_forms.h"
#include "cos/cos_object.h"
#include "orvopdf/font.h"

struct TPDFTrueTypeFont;

// Values in 1/1000 em unless noted.
struct TPDFFontMetrics {
  int32_t flags;
  int32_t widths[256];  // by single-byte code
  int16_t fontBBox[4];  // llx, lly, urx, ury
  int16_t italicAngle;  // degrees
  int16_t ascent;
  int16_t descent;
  int32_t capHeight;
  int32_t stemV;
  int16_t underlinePosition;
  int16_t underlineThickness;
};

// Subset tags are six capital letters; the NUL makes them C strings.
constexpr uint32_t kSubsetTagLength = 6;

// The simple (WinAnsi) form of a TrueType font, made by text output on the
// font's first single-byte use.
struct TPDFFontAnsiEmbed {
  uint8_t firstUsed;  // 255 at creation
  uint8_t lastUsed;   // 32 at creation
  uint8_t used[256];
  uint8_t changed;
  TCosObj* fontDict;
  TCosObj* descriptor;
  // A stream; these three are the document's null object only after a
  // deletion (res::ForgetFonts), until the completion makes them anew.
  TCosObj* fontFile;
  char tag[kSubsetTagLength + 1];
};

// The composite (Identity-H) form, made on the font's first glyph-addressed
// use. The glyph marks are the used flags of the parsed font's glyph table.
struct TPDFFontUnicodeEmbed {
  TCosObj* toUnicode;
  TCosObj* type0;
  TCosObj* cidFont;
  TCosObj* descriptor;
  TCosObj* fontFile;
  uint8_t changed;
  // Set when text asked for a character the font does not map: glyph 0
  // was written and belongs to the subset and its widths.
  uint8_t missingUsed;
  char tag[kSubsetTagLength + 1];
};

struct TPDFTrueTypeInfo {
  TULAtom postScriptName;
  TPDFFontAnsiEmbed* ansi;
  TPDFFontUnicodeEmbed* unicode;
  TPDFTrueTypeFont* font;  // owned
};

struct TPDFType1Info {
  TULAtom name;  // full name, the font's identity in the list
  TCosObj* fontDict;
  TCosObj* descriptor;
  TCosObj* fontFile;
};

struct TPDFFont {
  TPDFLib* lib;
  TPDFFontKind kind;
  // Identity by kind.
  int32_t standardId;
  int32_t encoding;
  TPDFTrueTypeInfo* trueType;
  TPDFType1Info* type1;
  TCosObj* fontDict;  // standard fonts: the ready Font dictionary
  TPDFFontMetrics metrics;
};

struct TPDFFaceCacheEntry {
  TULAtom face;  // as the caller spelled it
  uint8_t bold;
  uint8_t italic;
  uint32_t fontIndex;
};

namespace orvo::res {

// A single-byte code as text output writes it, as its Unicode character:
// the WinAnsi code page, with 0xFF as U+00FF.
inline uint16_t WinAnsiByteToUnicode(uint8_t byte) {
  return byte == 0xFF ? 0x00FF : core::WinAnsiToUnicode(byte);
}

// The font at `index`; raises 0x00007 when there is none.
TPDFFont* FontAt(TPDFDoc* doc, uint32_t index);
uint32_t FontCount(TPDFDoc* doc);

// Appends a complete record to the document's font list (made on first
// use) and returns its index; on failure the record is freed and the list
// is as it was.
uint32_t AdoptFont(TPDFDoc* doc, TPDFFont* font);
// Frees a record with everything it owns (not the COS objects, which are
// the document's).
void FreeFont(TPDFLib* lib, TPDFFont* font) noexcept;
TPDFFont* NewFontRecord(TPDFLib* lib, TPDFFontKind kind);

}  // namespace orvo::res

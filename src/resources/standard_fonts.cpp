/*
 * Supplies the built-in metrics of the 14 standard fonts and appends them to a document as font
 * records with ready Type1 Font dictionaries. LatinCodes gives each code of a Latin encoding its
 * glyph number in the Latin set, and SetGlyph lets single codes be renamed. LatinEncoder inverts
 * such a map into a glyph-to-code table, and Encode reaches it from a UTF-16 unit through that
 * unit's PDFDocEncoding byte. AppendStandardFont returns an existing matching record's index
 * before it builds a new one; for a new one it fills the widths through StandardWidth and creates
 * the dictionary.
 */
#include "resources/standard_fonts.h"

#include <algorithm>
#include <string_view>

#include "core/atoms.h"
#include "core/std_names.h"
#include "core/text_forms.h"
#include "cos/cos_build.h"
#include "document/document.h"
#include "resources/standard_font_tables.h"

namespace orvo::res {

namespace {

// Ids follow the order of kFonts, so every id below kSymbol is a Latin font with a width row in
// kLatinWidths.
constexpr int32_t kSymbol = 12;
constexpr int32_t kDingbats = 13;

// Indexed by font id; each entry gives the BaseFont name, then the ascent and descent copied into
// a new record's metrics.
constexpr StandardFontInfo kFonts[14] = {
    {"Helvetica", 728, -210},
    {"Helvetica-Bold", 728, -210},
    {"Helvetica-Oblique", 728, -208},
    {"Helvetica-BoldOblique", 728, -210},
    {"Times-Roman", 613, -188},
    {"Times-Bold", 633, -209},
    {"Times-Italic", 613, -188},
    {"Times-BoldItalic", 633, -216},
    {"Courier", 693, -216},
    {"Courier-Bold", 677, -216},
    {"Courier-Oblique", 694, -216},
    {"Courier-BoldOblique", 677, -216},
    {"Symbol", 1000, 0},
    {"ZapfDingbats", 1000, 0},
};

// Indexed by the encoding value stored in a Latin font record, in the same order as the rows of
// kEncodingMaps.
constexpr const char* kEncodingNames[4] = {"PDFDocEncoding", "WinAnsiEncoding", "MacRomanEncoding",
                                           "StandardEncoding"};

}  // namespace

const StandardFontInfo& StandardFont(TPDFLib* lib, int32_t id) {
  if (id < 0 || id > kDingbats) Raise(lib, err::kOutOfBound);
  return kFonts[id];
}

// Nothing is range-checked here, so the caller passes ids 0..13 and, for the Latin ids, an
// encoding of 0..3. For example, code 32 maps to 0 in a Latin map and so reads
// kLatinWidths[id][0], the space width; every code without a glyph gets that width too.
int16_t StandardWidth(int32_t id, int32_t encoding, uint8_t code) {
  using namespace std_tables;
  if (id == kSymbol) return static_cast<int16_t>(kSymbolWidths[kSymbolMap[code]]);
  if (id == kDingbats) return static_cast<int16_t>(kDingbatsWidths[kDingbatsMap[code]]);
  return static_cast<int16_t>(kLatinWidths[id][kEncodingMaps[encoding][code]]);
}

int16_t StandardGlyphWidth(int32_t id, int32_t glyph) {
  using namespace std_tables;
  // Symbol, ZapfDingbats and glyph numbers outside 0..kLatinGlyphs get 0 rather than a row lookup.
  if (id < 0 || id >= kSymbol || glyph < 0 || glyph > static_cast<int32_t>(kLatinGlyphs)) return 0;
  return static_cast<int16_t>(kLatinWidths[id][glyph]);
}

LatinCodes::LatinCodes(int32_t encoding) {
  // Every code starts unknown, so an encoding outside 0..3 leaves the whole map at -1.
  for (int16_t& g : glyph_) g = -1;
  if (encoding < 0 || encoding > 3) return;
  const uint8_t* map = std_tables::kEncodingMaps[encoding];
  // A map has 0 both for the space and for a code without a glyph; every
  // Latin encoding has its space at 32, where the text forms look for it.
  for (uint32_t c = 0; c < 256; ++c)
    if (map[c] != 0) glyph_[c] = map[c];
  // Set after the loop because the map's 0 at code 32 was skipped as "no glyph" along with the
  // real gaps.
  glyph_[' '] = 0;
}

void LatinCodes::SetGlyph(uint8_t code, const char* name, uint32_t length) {
  using std_tables::kLatinGlyphNames;
  const std::string_view wanted(name, length);
  // Cleared first, so a name that is not found leaves the code unknown instead of keeping its old
  // glyph.
  glyph_[code] = -1;
  // The space sits at 0, outside the sorted part of the names, and so is compared on its own.
  if (wanted == kLatinGlyphNames[0]) {
    glyph_[code] = 0;
    return;
  }
  // The names past the space are in byte order.
  const char* const* first = kLatinGlyphNames + 1;
  const char* const* last = kLatinGlyphNames + std_tables::kLatinGlyphs + 1;
  // Binary search over names 1..228, compared by content as string_views; the offset from the
  // array's start is the glyph number.
  const char* const* at =
      std::lower_bound(first, last, wanted, [](const char* a, std::string_view b) { return a < b; });
  if (at != last && wanted == *at) glyph_[code] = static_cast<int16_t>(at - kLatinGlyphNames);
}

// An encoding outside 0..3 falls back to WinAnsi rather than to an empty map.
LatinEncoder::LatinEncoder(int32_t encoding)
    : LatinEncoder(LatinCodes(encoding >= 0 && encoding <= 3 ? encoding : PDF_ENC_WINANSI)) {}

// byGlyph_ starts all zero, and 0 means "no code"; that is why code 0 can never be handed out.
LatinEncoder::LatinEncoder(const LatinCodes& codes) : byGlyph_{} {
  static_assert(sizeof byGlyph_ == std_tables::kLatinGlyphs + 1);
  // The lowest code wins where an encoding has a glyph twice. Code 0 is
  // left out: the texts the faces draw end at a zero byte.
  for (uint32_t c = 256; c-- > 1;) {
    // Walking down from 255 to 1 lets a lower code overwrite a higher one. If a glyph sits at
    // codes 0xA0 and 0x20, for example, 0x20 is written last and kept.
    const int32_t g = codes.GlyphOf(static_cast<uint8_t>(c));
    if (g >= 0) byGlyph_[g] = static_cast<uint8_t>(c);
  }
}

bool LatinEncoder::Encode(uint16_t unit, uint8_t* code) const {
  if (unit == ' ') {
    *code = byGlyph_[0];
    return *code != 0;
  }
  // The glyph is found through the PDFDocEncoding byte of the character.
  uint32_t byte = unit < 256 && core::PdfDocToUnicode(static_cast<uint8_t>(unit)) == unit ? unit : 256;
  for (uint32_t b = 0; byte == 256 && b < 256; ++b)
    if (core::PdfDocToUnicode(static_cast<uint8_t>(b)) == unit) byte = b;
  if (byte == 256) return false;
  const uint8_t glyph = std_tables::kEncodingMaps[PDF_ENC_PDFDOC][byte];
  // Glyph 0 here is a character without a Latin glyph, since the space was handled above. Either
  // way, a glyph this encoding does not reach gives false.
  if (glyph == 0 || byGlyph_[glyph] == 0) return false;
  *code = byGlyph_[glyph];
  return true;
}

// Symbol and ZapfDingbats match on id alone, but their encoding must still be 0..3 to pass the
// check above.
uint32_t AppendStandardFont(TPDFDoc* doc, int32_t id, int32_t encoding) {
  TPDFLib* lib = doc::LibOf(doc);
  const StandardFontInfo& info = StandardFont(lib, id);
  if (encoding < 0 || encoding > 3) Raise(lib, err::kOutOfBound);
  const bool latin = id < kSymbol;
  for (uint32_t i = 0; i < FontCount(doc); ++i) {
    const TPDFFont* f = FontAt(doc, i);
    if (f->kind == PDF_FONT_KIND_STANDARD && f->standardId == id && (!latin || f->encoding == encoding))
      return i;
  }
  // Owned frees the record if anything raises before AdoptFont takes it over.
  Owned<TPDFFont> font(lib, NewFontRecord(lib, PDF_FONT_KIND_STANDARD), FreeFont);
  font->standardId = id;
  font->encoding = encoding;
  font->metrics.ascent = info.ascent;
  font->metrics.descent = info.descent;
  for (uint32_t c = 0; c < 256; ++c)
    font->metrics.widths[c] = StandardWidth(id, encoding, static_cast<uint8_t>(c));

  // The dictionary is attached to the record before adoption, so the adopted font already carries
  // its fontDict.
  NewStandardFontDict(doc, font.get());
  return AdoptFont(doc, font.release());
}

TCosObj* NewStandardFontDict(TPDFDoc* doc, TPDFFont* font) {
  const StandardFontInfo& info = StandardFont(doc::LibOf(doc), font->standardId);
  TCosObj* dict = cos::DictNew(doc, true, 4);
  font->fontDict = dict;
  cos::PutName(dict, names::Type, names::Font);
  cos::PutName(dict, names::Subtype, names::Type1);
  cos::PutName(dict, names::BaseFont, info.baseFont);
  // The Encoding entry is written only for Latin fonts; Symbol and ZapfDingbats keep their
  // built-in encodings.
  if (font->standardId < kSymbol) cos::PutName(dict, names::Encoding, kEncodingNames[font->encoding]);
  return dict;
}

}  // namespace orvo::res

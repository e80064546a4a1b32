/*
 * Derives what the save-time completion writes from the marks that text output leaves. Used
 * WinAnsi bytes become UTF-16 units and a FirstChar–LastChar width range. Marked glyph-table
 * entries become a glyph set, its CID widths and one ToUnicode entry per glyph. Those entries
 * become CMap text. Random bytes become a six-letter subset tag, which is stepped forward until no
 * TrueType form in the document carries it. Nothing here keeps state: each function reads the
 * embed records and the font's glyph table and returns a fresh container allocated through the
 * library.
 */
#include "resources/font_embedding.h"

#include <algorithm>
#include <cstring>

#include "core/text_forms.h"
#include "document/document.h"

namespace orvo::res {

namespace {

// Writes four lowercase hex digits, high nibble first; for example, 0x41 becomes "0041". Only the
// low 16 bits of `v` are written.
void AppendHex4(ctx::String& out, uint32_t v) {
  static constexpr char kDigits[] = "0123456789abcdef";
  for (int shift = 12; shift >= 0; shift -= 4) out.push_back(kDigits[(v >> shift) & 0xF]);
}

// For example, U+1F600: c − 0x10000 = 0xF600, the high unit is 0xD800 + 0x3D = D83D, and the low
// unit is 0xDC00 + 0x200 = DE00. Values above 0x10FFFF are written as FFFD.
void AppendUtf16(ctx::String& out, uint32_t c) {
  if (c >= 0x10000 && c <= 0x10FFFF) {
    c -= 0x10000;
    AppendHex4(out, 0xD800 + (c >> 10));
    AppendHex4(out, 0xDC00 + (c & 0x3FF));
  } else {
    AppendHex4(out, c > 0xFFFF ? 0xFFFD : c);
  }
}

// Checks both the simple and the composite tag of every font that has TrueType info; other fonts
// are skipped.
bool TagInUse(TPDFDoc* doc, const char* tag) {
  for (uint32_t i = 0; i < FontCount(doc); ++i) {
    const TPDFFont* f = FontAt(doc, i);
    if (f->trueType == nullptr) continue;
    if (f->trueType->ansi != nullptr && std::strcmp(f->trueType->ansi->tag, tag) == 0) return true;
    if (f->trueType->unicode != nullptr && std::strcmp(f->trueType->unicode->tag, tag) == 0) return true;
  }
  return false;
}

// The tag after `tag` in the order AAAAAA, AAAAAB, ..., ZZZZZZ, AAAAAA.
void NextTag(char* tag) {
  // Increments like an odometer from the last letter. For example, AAAAAZ becomes AAAABA, and
  // ZZZZZZ wraps to AAAAAA.
  for (int i = kSubsetTagLength - 1; i >= 0; --i) {
    if (tag[i] != 'Z') {
      ++tag[i];
      return;
    }
    tag[i] = 'A';
  }
}

}  // namespace

ctx::Vector<uint16_t> UsedUnits(TPDFLib* lib, const TPDFFontAnsiEmbed* embed) {
  auto units = ctx::MakeVector<uint16_t>(lib);
  // Gives one unit per used byte, so the count equals the number of marked codes.
  for (uint32_t c = 0; c < 256; ++c)
    if (embed->used[c]) units.push_back(WinAnsiByteToUnicode(static_cast<uint8_t>(c)));
  return units;
}

bool SimpleWidths(const TPDFFont* font, const TPDFFontAnsiEmbed* embed, uint32_t* first, uint32_t* last,
                  ctx::Vector<int32_t>* widths) {
  // -1 in both means no used code has been seen yet.
  int32_t lo = -1, hi = -1;
  for (int32_t c = 0; c < 256; ++c) {
    if (!embed->used[c]) continue;
    if (lo < 0) lo = c;
    hi = c;
  }
  widths->clear();
  if (lo < 0) return false;
  // For example, with only 65 and 67 used: first = 65, last = 67, widths = [w65, 0, w67].
  for (int32_t c = lo; c <= hi; ++c) widths->push_back(embed->used[c] ? font->metrics.widths[c] : 0);
  *first = static_cast<uint32_t>(lo);
  *last = static_cast<uint32_t>(hi);
  return true;
}

ctx::Vector<CIDWidth> CIDWidths(TPDFLib* lib, const TPDFTrueTypeFont* font, const GlyphSet& glyphs) {
  auto out = ctx::Vector<CIDWidth>(ctx::Allocator<CIDWidth>(lib));
  // Bounded by both the font's glyph count and the set's size, so a set shorter than numGlyphs is
  // not read past its end.
  for (uint32_t g = 0; g < font->numGlyphs && g < glyphs.size(); ++g)
    if (glyphs[g]) out.push_back(CIDWidth{static_cast<uint16_t>(g), TTFScale(font, TTFAdvance(font, g))});
  return out;
}

GlyphSet CompositeGlyphs(TPDFLib* lib, const TPDFTrueTypeFont* font, const TPDFFontUnicodeEmbed* embed) {
  // The set holds one byte per glyph id, indexed by glyph id.
  GlyphSet set = ctx::MakeVector<uint8_t>(lib, font->numGlyphs);
  for (uint32_t i = 0; i < font->glyphCount; ++i)
    if (font->glyphs[i].used) set[font->glyphs[i].glyph] = 1;
  // Glyph 0 is kept only when MissingGlyph flagged the composite form.
  if (embed != nullptr && embed->missingUsed) set[0] = 1;
  return set;
}

ctx::Vector<ToUnicodeEntry> MarkedToUnicode(TPDFLib* lib, const TPDFTrueTypeFont* font) {
  auto seen = ctx::MakeVector<uint8_t>(lib, font->numGlyphs);
  auto out = ctx::Vector<ToUnicodeEntry>(ctx::Allocator<ToUnicodeEntry>(lib));
  // The table is in code order, so the first mark of a glyph has its
  // lowest code: one entry per glyph, as a CMap maps each code once.
  for (uint32_t i = 0; i < font->glyphCount; ++i) {
    const TPDFGlyphEntry& e = font->glyphs[i];
    if (!e.used || seen[e.glyph]) continue;
    seen[e.glyph] = 1;
    out.push_back(ToUnicodeEntry{e.glyph, 1, {e.code, 0, 0, 0}});
  }
  // After this sort, the glyph ids, which are the Identity-H codes, come out in ascending order in
  // the CMap.
  std::sort(out.begin(), out.end(),
            [](const ToUnicodeEntry& a, const ToUnicodeEntry& b) { return a.glyph < b.glyph; });
  return out;
}

ctx::String ToUnicodeCMap(TPDFLib* lib, const char* name, const ToUnicodeEntry* entries, size_t count) {
  ctx::String s = ctx::MakeString(lib);
  s += "/CIDInit /ProcSet findresource begin 12 dict begin begincmap /CIDSystemInfo << \n";
  s += "/Registry (";
  s += name;
  s += "+0) /Ordering (T42UV) /Supplement 0 >> def\n";
  s += "/CMapName /";
  s += name;
  s += "+0 def \n";
  s += "/CMapType 2 def\n";
  s += "1 begincodespacerange <0000> <ffff> endcodespacerange\n";
  size_t done = 0;
  // Uses do…while, so a count of 0 still writes one empty "0 beginbfchar … endbfchar" block.
  do {
    // count − done cannot underflow, because the loop stops once done reaches count.
    const size_t n = std::min<size_t>(count - done, 100);
    char number[12];
    s += core::IntToStr(static_cast<int32_t>(n), number);
    s += " beginbfchar\n";
    for (size_t i = done; i < done + n; ++i) {
      const ToUnicodeEntry& e = entries[i];
      s += "<";
      AppendHex4(s, e.glyph);
      s += "> <";
      // At most four characters are written per glyph, which is the size of `chars`.
      for (uint32_t k = 0; k < e.count && k < 4; ++k) AppendUtf16(s, e.chars[k]);
      s += ">\n";
    }
    s += "endbfchar\n";
    done += n;
  } while (done < count);
  s += "endcmap CMapName currentdict /CMap defineresource pop end end";
  return s;
}

void TagFromBytes(const uint8_t* bytes, size_t size, char tag[kSubsetTagLength + 1]) {
  uint32_t n = 0;
  // 234 = 9 × 26: bytes at or above it would favour the first letters.
  for (size_t i = 0; i < size && n < kSubsetTagLength; ++i)
    if (bytes[i] < 234) tag[n++] = static_cast<char>('A' + bytes[i] % 26);
  while (n < kSubsetTagLength) tag[n++] = 'A';
  // `tag` must have room for kSubsetTagLength + 1 chars.
  tag[kSubsetTagLength] = '\0';
}

void NewSubsetTag(TPDFDoc* doc, RandomFill fill, char out[kSubsetTagLength + 1]) {
  uint8_t bytes[32];
  // 32 bytes leave room for skipped values before the tag falls back to padding with 'A'.
  fill(doc::LibOf(doc), bytes, sizeof bytes);
  // Drawn apart from `out`, which may be the slot of a record already in
  // the list and must not count as a clash with itself.
  char tag[kSubsetTagLength + 1];
  TagFromBytes(bytes, sizeof bytes, tag);
  // At most two tags per font exist, so the walk ends after a few steps.
  while (TagInUse(doc, tag)) NextTag(tag);
  // Copies the terminating NUL too, since `tag` includes it.
  std::memcpy(out, tag, sizeof tag);
}

}  // namespace orvo::res

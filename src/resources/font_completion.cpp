// Save-time completion of the TrueType font objects from the marks text
// output left: each form is rebuilt from all its marks whenever new ones
// were added, and left alone otherwise.
#include "core/atoms.h"
#include "core/std_names.h"
#include "core/stream.h"
#include "core/text_forms.h"
#include "cos/cos_build.h"
#include "cos/stream_decode.h"
#include "document/document.h"
#include "resources/font_embedding.h"
#include "resources/font_text.h"
#include "resources/truetype_font.h"
#include "resources/truetype_subset.h"

namespace orvo::res {

namespace {

// Stream sizes are uint32_t, but PutInt writes int32_t. A size above INT32_MAX raises kOutOfBound
// instead of becoming a negative Length.
int32_t SizeOf(TPDFLib* lib, TULStream* s) {
  const uint32_t n = core::StreamGetSize(s);
  if (n > INT32_MAX) Raise(lib, err::kOutOfBound);
  return static_cast<int32_t>(n);
}

// Replaces a stream object's data by `text`, compressed.
void Refill(TPDFLib* lib, TCosObj* stream, const void* data, uint32_t size) {
  // The old Filter entry goes with the old data. The bytes written below are raw until
  // StreamFlateEncode compresses them.
  TCosObj* dict = cos::StreamGetAttr(stream);
  cos::DictRemoveKey(dict, CachedAtom(lib, names::Filter));
  TULStream* value = cos::StreamGetValue(stream);
  // The stream is cleared first, so it ends up holding exactly `size` new bytes and no tail of
  // longer earlier data.
  core::StreamClear(value, 0);
  core::StreamWrite(value, data, size);
  cos::StreamFlateEncode(lib, stream);
  // The encoder puts the compressed data in a stream of its own.
  cos::PutInt(dict, names::Length, SizeOf(lib, cos::StreamGetValue(stream)));
}

// Takes ownership of `program`. A null program (the subset writer gave nothing) raises before
// ownership is taken. Otherwise StreamPtr frees it on return or on a raise from Refill.
void RefillProgram(TPDFLib* lib, TCosObj* fontFile, TULStream* program) {
  if (program == nullptr) Raise(lib, err::kCannotReceiveFontData);
  core::StreamPtr owned(program);
  Refill(lib, fontFile, program->buffer, program->size);
  // Length1 is the uncompressed program size, read from `program`, which Refill left as it was;
  // Length holds the compressed size.
  cos::PutInt(cos::StreamGetAttr(fontFile), names::Length1, SizeOf(lib, program));
}

// The simple form's CMap: each used byte to its WinAnsi character.
ctx::String SimpleToUnicode(TPDFLib* lib, const char* name, const TPDFFontAnsiEmbed* e) {
  // A used byte for which WinAnsiByteToUnicode gives 0 gets no entry.
  static constexpr char kHex[] = "0123456789abcdef";
  ctx::String s = ctx::MakeString(lib);
  s += "/CIDInit /ProcSet findresource begin 12 dict begin begincmap /CIDSystemInfo << \n/Registry (";
  s += name;
  s += "+0) /Ordering (T42UV) /Supplement 0 >> def\n/CMapName /";
  s += name;
  s += "+0 def \n/CMapType 2 def\n1 begincodespacerange <00> <ff> endcodespacerange\n";
  uint32_t codes[256], n = 0;
  for (uint32_t c = 0; c < 256; ++c)
    if (e->used[c] && WinAnsiByteToUnicode(static_cast<uint8_t>(c)) != 0) codes[n++] = c;
  // The entries go out in bfchar blocks of at most 100. For example, 230 codes give blocks of 100,
  // 100 and 30, and no used code gives no block at all.
  for (uint32_t done = 0; done < n;) {
    const uint32_t k = n - done < 100 ? n - done : 100;
    char number[12];
    s += core::IntToStr(static_cast<int32_t>(k), number);
    s += " beginbfchar\n";
    for (uint32_t i = done; i < done + k; ++i) {
      const uint16_t u = WinAnsiByteToUnicode(static_cast<uint8_t>(codes[i]));
      // For code 0x41, mapped to U+0041, this builds "<41> <0041>\n": two hex digits for the byte
      // and four for the UTF-16 unit.
      const char entry[] = {'<',
                            kHex[codes[i] >> 4],
                            kHex[codes[i] & 15],
                            '>',
                            ' ',
                            '<',
                            kHex[u >> 12],
                            kHex[(u >> 8) & 15],
                            kHex[(u >> 4) & 15],
                            kHex[u & 15],
                            '>',
                            '\n',
                            0};
      s += entry;
    }
    s += "endbfchar\n";
    done += k;
  }
  s += "endcmap CMapName currentdict /CMap defineresource pop end end";
  return s;
}

void CompleteSimple(TPDFDoc* doc, TPDFFont* font) {
  TPDFLib* lib = doc::LibOf(doc);
  // Parts that ForgetFonts nulled are rebuilt before anything is written into them.
  RestoreSimpleParts(doc, font);
  TPDFFontAnsiEmbed* e = font->trueType->ansi;
  uint32_t first = 0, last = 0;
  auto widths = ctx::MakeVector<int32_t>(lib);
  auto units = UsedUnits(lib, e);
  // SimpleWidths returns false when no byte was marked. This happens because Dictionary's
  // StartForm sets `changed` before any text is shown.
  if (!SimpleWidths(font, e, &first, &last, &widths)) {
    // Selected but never given a character: the space alone keeps the
    // range valid and the program non-empty.
    first = last = 32;
    widths.assign(1, font->metrics.widths[32]);
    units.assign(1, 32);
  }
  // TTFWriteSimpleSubset's result is owned and freed by RefillProgram.
  RefillProgram(
      lib, e->fontFile,
      TTFWriteSimpleSubset(lib, font->trueType->font, units.data(), static_cast<uint32_t>(units.size())));
  TCosObj* d = e->fontDict;
  cos::PutName(d, names::Encoding, names::WinAnsiEncoding);
  cos::PutInt(d, names::FirstChar, static_cast<int32_t>(first));
  cos::PutInt(d, names::LastChar, static_cast<int32_t>(last));
  // Widths holds last − first + 1 entries, one per code from FirstChar to LastChar.
  cos::Put(d, names::Widths, cos::IntArray(doc, widths.data(), static_cast<uint32_t>(widths.size())));
  // WinAnsi text extracts without a map too; with one, every reader maps
  // the bytes the same way.
  TCosObj* toUnicode = cos::DictValueByName(d, CachedAtom(lib, names::ToUnicode));
  // The lookup gives a non-stream object when the dictionary has no ToUnicode stream (or a freed
  // one was nulled). A new stream is then made and put in its place.
  if (toUnicode->type != CosTypeStream) {
    toUnicode = cos::StreamNew(doc, true, 2);
    cos::Put(d, names::ToUnicode, toUnicode);
  }
  const ctx::String cmap = SimpleToUnicode(lib, core::AtomToString(lib, font->trueType->postScriptName), e);
  Refill(lib, toUnicode, cmap.data(), static_cast<uint32_t>(cmap.size()));
  // Cleared only after everything is written, so a raise above leaves the form flagged for the
  // next save.
  e->changed = 0;
}

void CompleteComposite(TPDFDoc* doc, TPDFFont* font) {
  TPDFLib* lib = doc::LibOf(doc);
  RestoreCompositeParts(doc, font);
  TPDFFontUnicodeEmbed* e = font->trueType->unicode;
  const TPDFTrueTypeFont* tt = font->trueType->font;
  const GlyphSet glyphs = CompositeGlyphs(lib, tt, e);
  const auto widths = CIDWidths(lib, tt, glyphs);
  // [g1 [w1] g2 [w2] ...]; a run of consecutive glyphs shares one array.
  cos::CosPtr w(cos::ArrayNew(doc, false, 20));
  TCosObj* run = nullptr;
  // The sentinel is never compared on the first pass, because `run` is still null there.
  uint32_t previous = 0xFFFFFFFF;
  for (const CIDWidth& cw : widths) {
    if (run == nullptr || cw.glyph != previous + 1) {
      cos::Append(w.get(), cos::IntNew(doc, false, cw.glyph));
      run = cos::ArrayNew(doc, false, 1);
      cos::Append(w.get(), run);
    }
    cos::Append(run, cos::IntNew(doc, false, cw.width));
    previous = cw.glyph;
  }
  // Replaces any earlier W. The array's ownership passes to the CIDFont dictionary.
  cos::Put(e->cidFont, names::W, w.release());
  RefillProgram(lib, e->fontFile, TTFWriteCIDSubset(lib, tt, glyphs));
  // The entries are sorted by glyph id and hold one entry per marked glyph.
  const auto entries = MarkedToUnicode(lib, tt);
  const ctx::String cmap = ToUnicodeCMap(lib, core::AtomToString(lib, font->trueType->postScriptName),
                                         entries.data(), entries.size());
  Refill(lib, e->toUnicode, cmap.data(), static_cast<uint32_t>(cmap.size()));
  // Reset last, as in CompleteSimple, so a failed completion is tried again at the next save.
  e->changed = 0;
}

}  // namespace

// Only TrueType fonts are completed. The simple and composite forms are checked separately, so one
// font can have both completed in one pass.
void FlushFonts(TPDFDoc* doc) {
  for (uint32_t i = 0; i < FontCount(doc); ++i) {
    TPDFFont* font = FontAt(doc, i);
    if (font->kind != PDF_FONT_KIND_TRUETYPE) continue;
    TPDFTrueTypeInfo* info = font->trueType;
    if (info->ansi != nullptr && info->ansi->changed) CompleteSimple(doc, font);
    if (info->unicode != nullptr && info->unicode->changed) CompleteComposite(doc, font);
  }
}

}  // namespace orvo::res

#include "resources/font_text.h"

#include "content/text_font.h"
#include "core/atoms.h"
#include "core/std_names.h"
#include "cos/cos_build.h"
#include "document/document.h"
#include "platform/random.h"
#include "resources/font_embedding.h"
#include "resources/truetype_font.h"

namespace orvo::res {

namespace {

using content::TextFont;
using content::TextGlyph;

// "ABCDEF+Name" as an atom.
TULAtom Tagged(TPDFLib* lib, const char* tag, TULAtom name) {
  const char* text = core::AtomToString(lib, name);
  ctx::String s = ctx::MakeString(lib);
  s += tag;
  s += "+";
  s += text;
  return core::StringToAtom(lib, s.c_str());
}

// FontFile2 (filled at save) and the FontDescriptor naming `fontName`.
TCosObj* NewDescriptor(TPDFDoc* doc, const TPDFFont* font, TULAtom fontName, TCosObj** fontFile) {
  TCosObj* file = *fontFile = cos::StreamNew(doc, true, 3);
  const TPDFFontMetrics& m = font->metrics;
  TCosObj* fd = cos::DictNew(doc, true, 10);
  cos::PutName(fd, names::Type, names::FontDescriptor);
  cos::Put(fd, names::FontBBox, cos::IntArray(doc, m.fontBBox, 4));
  cos::PutName(fd, names::FontName, fontName);
  cos::PutInt(fd, names::Flags, m.flags);
  cos::PutInt(fd, names::StemV, m.stemV);
  cos::PutInt(fd, names::CapHeight, m.capHeight);
  cos::PutInt(fd, names::Ascent, m.ascent);
  cos::PutInt(fd, names::Descent, m.descent);
  cos::PutInt(fd, names::ItalicAngle, m.italicAngle);
  cos::Put(fd, names::FontFile2, file);
  return fd;
}

// What both forms start from: a fresh subset tag and the descriptor naming
// the tagged font, whose name is returned.
template <class Embed>
TULAtom StartForm(TPDFDoc* doc, const TPDFFont* font, Embed* e) {
  e->changed = 1;
  NewSubsetTag(doc, platform::RandomBytes, e->tag);
  const TULAtom name = Tagged(doc::LibOf(doc), e->tag, font->trueType->postScriptName);
  e->descriptor = NewDescriptor(doc, font, name, &e->fontFile);
  return name;
}

void MakeAnsi(TPDFDoc* doc, TPDFFont* font) {
  TPDFLib* lib = doc::LibOf(doc);
  auto* e = AllocRecord<TPDFFontAnsiEmbed>(lib);
  Owned<TPDFFontAnsiEmbed> owned(lib, e, [](TPDFLib* l, TPDFFontAnsiEmbed* p) { MemFree(l, p); });
  e->firstUsed = 255;
  e->lastUsed = 32;
  const TULAtom name = StartForm(doc, font, e);
  TCosObj* d = e->fontDict = cos::DictNew(doc, true, 8);
  cos::PutName(d, names::Type, names::Font);
  cos::PutName(d, names::Subtype, names::TrueType);
  cos::Put(d, names::FontDescriptor, e->descriptor);
  cos::PutName(d, names::Encoding, names::WinAnsiEncoding);
  cos::PutName(d, names::BaseFont, name);
  font->trueType->ansi = owned.release();
}

void MakeUnicode(TPDFDoc* doc, TPDFFont* font) {
  TPDFLib* lib = doc::LibOf(doc);
  auto* e = AllocRecord<TPDFFontUnicodeEmbed>(lib);
  Owned<TPDFFontUnicodeEmbed> owned(lib, e, [](TPDFLib* l, TPDFFontUnicodeEmbed* p) { MemFree(l, p); });
  const TULAtom name = StartForm(doc, font, e);
  TCosObj* cid = e->cidFont = cos::DictNew(doc, true, 7);
  cos::PutName(cid, names::Type, names::Font);
  cos::PutName(cid, names::BaseFont, name);
  cos::PutName(cid, names::Subtype, names::CIDFontType2);
  cos::CosPtr system(cos::DictNew(doc, false, 3));
  cos::Put(system.get(), names::Ordering,
           cos::StringNew(doc, false, reinterpret_cast<const uint8_t*>("Identity"), 8));
  cos::Put(system.get(), names::Registry,
           cos::StringNew(doc, false, reinterpret_cast<const uint8_t*>("Adobe"), 5));
  cos::PutInt(system.get(), names::Supplement, 0);
  cos::Put(cid, names::CIDSystemInfo, system.release());
  cos::Put(cid, names::FontDescriptor, e->descriptor);
  cos::PutInt(cid, names::DW, 1000);
  e->toUnicode = cos::StreamNew(doc, true, 2);
  TCosObj* t0 = e->type0 = cos::DictNew(doc, true, 6);
  cos::PutName(t0, names::Type, names::Font);
  cos::PutName(t0, names::Subtype, names::Type0);
  cos::PutName(t0, names::BaseFont, name);
  cos::PutName(t0, names::Encoding, "Identity-H");
  cos::CosPtr descendants(cos::ArrayNew(doc, false, 1));
  cos::Append(descendants.get(), cid);
  cos::Put(t0, names::DescendantFonts, descendants.release());
  cos::Put(t0, names::ToUnicode, e->toUnicode);
  font->trueType->unicode = owned.release();
}

uint32_t Count(TPDFDoc* doc) { return FontCount(doc); }

TextFont Describe(TPDFDoc* doc, uint32_t index) {
  TPDFFont* f = FontAt(doc, index);
  return TextFont{f, f->kind, f->metrics.widths, f->metrics.ascent};
}

TCosObj* Dictionary(TPDFDoc* doc, void* handle, uint8_t mode) {
  auto* f = static_cast<TPDFFont*>(handle);
  switch (f->kind) {
    case PDF_FONT_KIND_STANDARD:
      if (mode == content::kCompositeMode) Raise(doc::LibOf(doc), err::kUnicodeTrueTypeOnly);
      return f->fontDict;
    case PDF_FONT_KIND_TYPE1:
      return f->type1->fontDict;
    default:
      break;
  }
  if (mode == content::kSimpleMode) {
    if (f->trueType->ansi == nullptr) MakeAnsi(doc, f);
    return f->trueType->ansi->fontDict;
  }
  if (f->trueType->unicode == nullptr) MakeUnicode(doc, f);
  return f->trueType->unicode->type0;
}

void MarkBytes(void* handle, const uint8_t* bytes, uint32_t count) {
  auto* f = static_cast<TPDFFont*>(handle);
  if (f->kind != PDF_FONT_KIND_TRUETYPE || f->trueType->ansi == nullptr) return;
  TPDFFontAnsiEmbed* e = f->trueType->ansi;
  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t b = bytes[i];
    if (e->used[b]) continue;
    e->used[b] = 1;
    e->changed = 1;
    if (b < e->firstUsed) e->firstUsed = b;
    if (b > e->lastUsed) e->lastUsed = b;
  }
}

TextGlyph MissingGlyph(TPDFFont* f, bool mark) {
  const TPDFTrueTypeFont* tt = f->trueType->font;
  if (mark && f->trueType->unicode != nullptr && !f->trueType->unicode->missingUsed) {
    f->trueType->unicode->missingUsed = 1;
    f->trueType->unicode->changed = 1;
  }
  return TextGlyph{0, 0xFFFF, TTFScale(tt, TTFAdvance(tt, 0))};
}

TextGlyph Mark(TPDFFont* f, TPDFGlyphEntry* e, bool mark) {
  if (mark && !e->used) {
    e->used = 1;
    if (f->trueType->unicode != nullptr) f->trueType->unicode->changed = 1;
  }
  return TextGlyph{e->glyph, e->code, e->width};
}

TextGlyph GlyphOfCode(void* handle, uint16_t code, bool mark) {
  auto* f = static_cast<TPDFFont*>(handle);
  TPDFGlyphEntry* e = TTFFindGlyphEntry(f->trueType->font, code);
  if (e == nullptr || e->glyph == 0) return MissingGlyph(f, mark);
  return Mark(f, e, mark);
}

TextGlyph GlyphOfId(void* handle, uint16_t glyph, bool mark) {
  auto* f = static_cast<TPDFFont*>(handle);
  const TPDFTrueTypeFont* tt = f->trueType->font;
  for (uint32_t i = 0; i < tt->glyphCount; ++i)
    if (tt->glyphs[i].glyph == glyph && glyph != 0) return Mark(f, &tt->glyphs[i], mark);
  return MissingGlyph(f, mark);
}

constexpr content::FontOps kFontOps{Count, Describe, Dictionary, MarkBytes, GlyphOfCode, GlyphOfId};

}  // namespace

void AttachFontHooks(TPDFDoc* doc) {
  doc->hooks.fontOps = &kFontOps;
  doc->hooks.flushFonts = FlushFonts;
}

}  // namespace orvo::res

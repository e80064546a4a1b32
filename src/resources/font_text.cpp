#include "resources/font_text.h"

#include "content/text_font.h"
#include "core/atoms.h"
#include "core/std_names.h"
#include "document/document.h"
#include "platform/random.h"
#include "resources/cos_build.h"
#include "resources/font_embedding.h"
#include "resources/truetype_font.h"

namespace orvo::res {

namespace {

using content::TextFont;
using content::TextGlyph;

TULAtom Key(TPDFLib* lib, const names::StdName& n) { return CachedAtom(lib, n); }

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
  TPDFLib* lib = doc::LibOf(doc);
  TCosObj* file = *fontFile = cos::StreamNew(doc, true, 3);
  const TPDFFontMetrics& m = font->metrics;
  TCosObj* fd = cos::DictNew(doc, true, 10);
  PutName(fd, Key(lib, names::Type), Key(lib, names::FontDescriptor));
  // The key first: an argument made before a key lookup fails would leak.
  const TULAtom bbox = Key(lib, names::FontBBox);
  PutOwned(fd, bbox, IntArray(doc, m.fontBBox, 4));
  PutName(fd, Key(lib, names::FontName), fontName);
  PutInt(fd, Key(lib, names::Flags), m.flags);
  PutInt(fd, Key(lib, names::StemV), m.stemV);
  PutInt(fd, Key(lib, names::CapHeight), m.capHeight);
  PutInt(fd, Key(lib, names::Ascent), m.ascent);
  PutInt(fd, Key(lib, names::Descent), m.descent);
  PutInt(fd, Key(lib, names::ItalicAngle), m.italicAngle);
  PutIndirect(fd, Key(lib, names::FontFile2), file);
  return fd;
}

void MakeAnsi(TPDFDoc* doc, TPDFFont* font) {
  TPDFLib* lib = doc::LibOf(doc);
  TPDFTrueTypeInfo* info = font->trueType;
  auto* e = AllocRecord<TPDFFontAnsiEmbed>(lib);
  Owned<TPDFFontAnsiEmbed> owned(lib, e, [](TPDFLib* l, TPDFFontAnsiEmbed* p) { MemFree(l, p); });
  e->firstUsed = 255;
  e->lastUsed = 32;
  e->changed = 1;
  NewSubsetTag(doc, platform::RandomBytes, e->tag);
  const TULAtom name = Tagged(lib, e->tag, info->postScriptName);
  e->descriptor = NewDescriptor(doc, font, name, &e->fontFile);
  TCosObj* d = e->fontDict = cos::DictNew(doc, true, 8);
  PutName(d, Key(lib, names::Type), Key(lib, names::Font));
  PutName(d, Key(lib, names::Subtype), Key(lib, names::TrueType));
  PutIndirect(d, Key(lib, names::FontDescriptor), e->descriptor);
  PutName(d, Key(lib, names::Encoding), Key(lib, names::WinAnsiEncoding));
  PutName(d, Key(lib, names::BaseFont), name);
  info->ansi = owned.release();
}

void MakeUnicode(TPDFDoc* doc, TPDFFont* font) {
  TPDFLib* lib = doc::LibOf(doc);
  TPDFTrueTypeInfo* info = font->trueType;
  auto* e = AllocRecord<TPDFFontUnicodeEmbed>(lib);
  Owned<TPDFFontUnicodeEmbed> owned(lib, e, [](TPDFLib* l, TPDFFontUnicodeEmbed* p) { MemFree(l, p); });
  e->changed = 1;
  NewSubsetTag(doc, platform::RandomBytes, e->tag);
  const TULAtom name = Tagged(lib, e->tag, info->postScriptName);
  e->descriptor = NewDescriptor(doc, font, name, &e->fontFile);
  TCosObj* cid = e->cidFont = cos::DictNew(doc, true, 7);
  PutName(cid, Key(lib, names::Type), Key(lib, names::Font));
  PutName(cid, Key(lib, names::BaseFont), name);
  PutName(cid, Key(lib, names::Subtype), Key(lib, names::CIDFontType2));
  cos::CosPtr system(cos::DictNew(doc, false, 3));
  cos::CosPtr ordering(cos::StringNew(doc, false, reinterpret_cast<const uint8_t*>("Identity"), 8));
  cos::DictAppend(system.get(), Key(lib, names::Ordering), ordering.get());
  ordering.release();
  cos::CosPtr registry(cos::StringNew(doc, false, reinterpret_cast<const uint8_t*>("Adobe"), 5));
  cos::DictAppend(system.get(), Key(lib, names::Registry), registry.get());
  registry.release();
  PutInt(system.get(), Key(lib, names::Supplement), 0);
  cos::DictAppend(cid, Key(lib, names::CIDSystemInfo), system.get());
  system.release();
  PutIndirect(cid, Key(lib, names::FontDescriptor), e->descriptor);
  PutInt(cid, Key(lib, names::DW), 1000);
  e->toUnicode = cos::StreamNew(doc, true, 2);
  TCosObj* t0 = e->type0 = cos::DictNew(doc, true, 6);
  PutName(t0, Key(lib, names::Type), Key(lib, names::Font));
  PutName(t0, Key(lib, names::Subtype), Key(lib, names::Type0));
  PutName(t0, Key(lib, names::BaseFont), name);
  PutName(t0, Key(lib, names::Encoding), core::StringToAtom(lib, "Identity-H"));
  cos::CosPtr descendants(cos::ArrayNew(doc, false, 1));
  cos::ArrayAppend(descendants.get(), cid);
  cos::DictAppend(t0, Key(lib, names::DescendantFonts), descendants.get());
  descendants.release();
  PutIndirect(t0, Key(lib, names::ToUnicode), e->toUnicode);
  info->unicode = owned.release();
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

/*
 * Implements the font operations that text output calls through the document's hooks (kFontOps),
 * and keeps each TrueType font's two embedded forms: a simple WinAnsi TrueType font and a
 * composite Type0 font over a CIDFontType2 with Identity-H. Dictionary builds a form on its first
 * request. MarkBytes, GlyphOfCode and GlyphOfId record what text uses and set the form's `changed`
 * flag, which FlushFonts reads at save. ForgetFonts drops a whole form when its top dictionary is
 * freed, or nulls a freed part and flags the form. RestoreSimpleParts and RestoreCompositeParts
 * then rebuild that part before completion.
 */
#include "resources/font_text.h"

#include "content/text_font.h"
#include "core/atoms.h"
#include "core/std_names.h"
#include "cos/cos_build.h"
#include "document/document.h"
#include "platform/random.h"
#include "resources/font_embedding.h"
#include "resources/standard_fonts.h"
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
  // The tag and the PostScript name are joined with '+'; the result is interned as an atom.
  return core::StringToAtom(lib, s.c_str());
}

// The FontDescriptor naming `fontName` and the FontFile2 `file` (a stream
// filled at save).
TCosObj* NewDescriptor(TPDFDoc* doc, const TPDFFont* font, TULAtom fontName, TCosObj* file) {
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
  // The program stream is still empty here; RefillProgram fills it at save.
  cos::Put(fd, names::FontFile2, file);
  return fd;
}

// What both forms start from: a fresh subset tag and the descriptor naming
// the tagged font, whose name is returned.
template <class Embed>
TULAtom StartForm(TPDFDoc* doc, const TPDFFont* font, Embed* e) {
  // Set so that a form with no marks is still completed at save; CompleteSimple then writes just
  // the space.
  e->changed = 1;
  // The tag must exist before Tagged runs, because the BaseFont and the FontName both carry it.
  NewSubsetTag(doc, platform::RandomBytes, e->tag);
  const TULAtom name = Tagged(doc::LibOf(doc), e->tag, font->trueType->postScriptName);
  e->fontFile = cos::StreamNew(doc, true, 3);
  e->descriptor = NewDescriptor(doc, font, name, e->fontFile);
  return name;
}

// The CIDFont of the composite form, naming `descriptor`.
TCosObj* NewCIDFont(TPDFDoc* doc, TULAtom name, TCosObj* descriptor) {
  TCosObj* cid = cos::DictNew(doc, true, 7);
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
  cos::Put(cid, names::FontDescriptor, descriptor);
  // DW 1000 is the width readers use for any glyph not listed in W.
  cos::PutInt(cid, names::DW, 1000);
  return cid;
}

// A program stream and descriptor where a deletion left the form none
// (ForgetFonts), each named where the deleted one was.
template <class Embed>
void RestoreDescriptor(TPDFDoc* doc, const TPDFFont* font, Embed* e, TCosObj* owner) {
  if (cos::IsNullObject(e->fontFile)) {
    e->fontFile = cos::StreamNew(doc, true, 3);
    // If the descriptor is null too, the descriptor made below names this new stream instead.
    if (!cos::IsNullObject(e->descriptor)) cos::Put(e->descriptor, names::FontFile2, e->fontFile);
  }
  if (cos::IsNullObject(e->descriptor)) {
    const TULAtom name = Tagged(doc::LibOf(doc), e->tag, font->trueType->postScriptName);
    e->descriptor = NewDescriptor(doc, font, name, e->fontFile);
    // `owner` is the Font dictionary for the simple form and the CIDFont for the composite one. A
    // null CIDFont is rebuilt afterwards by RestoreCompositeParts, using this new descriptor.
    if (!cos::IsNullObject(owner)) cos::Put(owner, names::FontDescriptor, e->descriptor);
  }
}

void MakeAnsi(TPDFDoc* doc, TPDFFont* font) {
  TPDFLib* lib = doc::LibOf(doc);
  auto* e = AllocRecord<TPDFFontAnsiEmbed>(lib);
  // Frees the record if building the form raises. Only a finished record is stored in `ansi`.
  Owned<TPDFFontAnsiEmbed> owned(lib, e, [](TPDFLib* l, TPDFFontAnsiEmbed* p) { MemFree(l, p); });
  // Start values that MarkBytes narrows: a mark below 255 lowers firstUsed, and one above 32
  // raises lastUsed.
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
  TCosObj* cid = e->cidFont = NewCIDFont(doc, name, e->descriptor);
  e->toUnicode = cos::StreamNew(doc, true, 2);
  TCosObj* t0 = e->type0 = cos::DictNew(doc, true, 6);
  cos::PutName(t0, names::Type, names::Font);
  cos::PutName(t0, names::Subtype, names::Type0);
  cos::PutName(t0, names::BaseFont, name);
  // With Identity-H, two-byte codes are glyph ids. This matches the <0000>–<ffff> codespace and
  // the glyph keys of the ToUnicode CMap.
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
  // Passes the record itself as the handle that the other operations cast back.
  return TextFont{f, f->kind, f->metrics.widths, f->metrics.ascent};
}

TCosObj* Dictionary(TPDFDoc* doc, void* handle, uint8_t mode) {
  auto* f = static_cast<TPDFFont*>(handle);
  switch (f->kind) {
    case PDF_FONT_KIND_STANDARD:
      // Standard fonts have no composite form, so a composite request raises kUnicodeTrueTypeOnly.
      if (mode == content::kCompositeMode) Raise(doc::LibOf(doc), err::kUnicodeTrueTypeOnly);
      // A dictionary that ForgetFonts nulled is made anew here.
      return cos::IsNullObject(f->fontDict) ? NewStandardFontDict(doc, f) : f->fontDict;
    case PDF_FONT_KIND_TYPE1:
      // The program went into the deleted objects and is kept nowhere else.
      if (cos::IsNullObject(f->type1->fontDict)) Raise(doc::LibOf(doc), err::kInvalidObject);
      return f->type1->fontDict;
    default:
      break;
  }
  // Any mode other than the simple one gets the composite form.
  if (mode == content::kSimpleMode) {
    if (f->trueType->ansi == nullptr) MakeAnsi(doc, f);
    return f->trueType->ansi->fontDict;
  }
  if (f->trueType->unicode == nullptr) MakeUnicode(doc, f);
  return f->trueType->unicode->type0;
}

void MarkBytes(void* handle, const uint8_t* bytes, uint32_t count) {
  auto* f = static_cast<TPDFFont*>(handle);
  // Bytes are recorded only for a TrueType font whose simple form exists; other calls do nothing.
  if (f->kind != PDF_FONT_KIND_TRUETYPE || f->trueType->ansi == nullptr) return;
  TPDFFontAnsiEmbed* e = f->trueType->ansi;
  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t b = bytes[i];
    // Bytes already marked leave `changed` alone, so repeating text does not force a new
    // completion.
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
  // The result is glyph 0, code 0xFFFF and glyph 0's scaled advance. The composite form is flagged
  // only the first time, and only if it exists.
  return TextGlyph{0, 0xFFFF, TTFScale(tt, TTFAdvance(tt, 0))};
}

TextGlyph Mark(TPDFFont* f, TPDFGlyphEntry* e, bool mark) {
  // The glyph-table entry is shared by both forms, but only the composite form's flag is set here;
  // the simple form is tracked by MarkBytes.
  if (mark && !e->used) {
    e->used = 1;
    if (f->trueType->unicode != nullptr) f->trueType->unicode->changed = 1;
  }
  return TextGlyph{e->glyph, e->code, e->width};
}

TextGlyph GlyphOfCode(void* handle, uint16_t code, bool mark) {
  auto* f = static_cast<TPDFFont*>(handle);
  TPDFGlyphEntry* e = TTFFindGlyphEntry(f->trueType->font, code);
  // An entry mapped to glyph 0 is treated as missing, like no entry.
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

// Aggregate initialisation: the order must match the member order of content::FontOps.
constexpr content::FontOps kFontOps{Count, Describe, Dictionary, MarkBytes, GlyphOfCode, GlyphOfId};

// Sets `held` to the null object when it is `object`; true when it was.
bool Drop(TPDFDoc* doc, TCosObj*& held, const TCosObj* object) {
  // Compares by pointer, not by content.
  if (held != object) return false;
  held = doc::NullOf(doc);
  return true;
}

}  // namespace

void ForgetFonts(TPDFDoc* doc, const TCosObj* object) {
  for (uint32_t i = 0; i < FontCount(doc); ++i) {
    auto* f = static_cast<TPDFFont*>(doc->fonts->items[i]);
    // Null slots in the list are skipped.
    if (f == nullptr) continue;
    TPDFLib* lib = doc::LibOf(doc);
    switch (f->kind) {
      case PDF_FONT_KIND_STANDARD:
        Drop(doc, f->fontDict, object);
        break;
      case PDF_FONT_KIND_TYPE1:
        Drop(doc, f->type1->fontDict, object);
        Drop(doc, f->type1->descriptor, object);
        Drop(doc, f->type1->fontFile, object);
        break;
      default:
        if (TPDFFontAnsiEmbed* e = f->trueType->ansi; e != nullptr) {
          if (e->fontDict == object) {
            // Freeing the record and nulling `ansi` makes the next simple-mode Dictionary call
            // build a whole new form with a new tag.
            MemFree(lib, e);
            f->trueType->ansi = nullptr;
          } else if (Drop(doc, e->descriptor, object) || Drop(doc, e->fontFile, object)) {
            e->changed = 1;
          }
        }
        if (TPDFFontUnicodeEmbed* e = f->trueType->unicode; e != nullptr) {
          if (e->type0 == object) {
            MemFree(lib, e);
            f->trueType->unicode = nullptr;
          } else if (Drop(doc, e->cidFont, object) || Drop(doc, e->descriptor, object) ||
                     Drop(doc, e->fontFile, object) || Drop(doc, e->toUnicode, object)) {
            e->changed = 1;
          }
        }
        break;
    }
  }
}

void RestoreSimpleParts(TPDFDoc* doc, TPDFFont* font) {
  TPDFFontAnsiEmbed* e = font->trueType->ansi;
  // Precondition: `ansi` is not null; CompleteSimple calls this only in that case.
  RestoreDescriptor(doc, font, e, e->fontDict);
}

void RestoreCompositeParts(TPDFDoc* doc, TPDFFont* font) {
  TPDFFontUnicodeEmbed* e = font->trueType->unicode;
  RestoreDescriptor(doc, font, e, e->cidFont);
  // Runs after RestoreDescriptor, so the new CIDFont names the restored descriptor. The new
  // DescendantFonts array replaces the Type0's old one.
  if (cos::IsNullObject(e->cidFont)) {
    const TULAtom name = Tagged(doc::LibOf(doc), e->tag, font->trueType->postScriptName);
    e->cidFont = NewCIDFont(doc, name, e->descriptor);
    cos::CosPtr descendants(cos::ArrayNew(doc, false, 1));
    cos::Append(descendants.get(), e->cidFont);
    cos::Put(e->type0, names::DescendantFonts, descendants.release());
  }
  if (cos::IsNullObject(e->toUnicode)) {
    e->toUnicode = cos::StreamNew(doc, true, 2);
    cos::Put(e->type0, names::ToUnicode, e->toUnicode);
  }
}

// Called on every AdoptFont, so a document with fonts always has these hooks set.
void AttachFontHooks(TPDFDoc* doc) {
  doc->hooks.fontOps = &kFontOps;
  doc->hooks.flushFonts = FlushFonts;
  doc->hooks.forgetFonts = ForgetFonts;
}

}  // namespace orvo::res

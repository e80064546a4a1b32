/*
 * Appends TrueType fonts to a document from a stream, a file, an installed face, or a family name
 * resolved through the platform lookup, a substitution table and a per-document face cache. Every
 * path ends in AppendFrom, which parses the font with TTFLoadFromStream and hands it to
 * AppendParsed. AppendParsed identifies fonts by their PostScript name atom from
 * TrueTypePostScriptName. It returns the index of a TrueType font already in the document under
 * that name; otherwise it builds a record with metrics and adopts it. AppendTrueTypeByName records
 * each result in the face cache, keyed by name, bold and italic.
 */
#include "resources/truetype_fonts.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "core/atoms.h"
#include "core/list.h"
#include "core/stream.h"
#include "document/document.h"

namespace orvo::res {

namespace {

// Installed faces: a fixed-pitch face gives every code the same width, as
// a device would measure it.
void ApplyFixedPitch(TPDFFontMetrics* m, const TPDFTrueTypeFont* font) {
  // Offset 12 of the post table is isFixedPitch; a proportional face, or a post table too short to
  // hold that field, keeps its per-code widths.
  if (font->post.length < 16 || ReadU32(font->post.data + 12) == 0) return;
  // The width of the glyph for code 32 (glyph 0 when the map lacks it) overwrites every one of the
  // 256 widths, code 0 included.
  const int32_t width = TTFScale(font, TTFAdvance(font, TTFCodeToGlyph(font, 32)));
  for (int32_t& w : m->widths) w = width;
}

uint32_t Fnv1a(uint32_t h, const uint8_t* p, uint32_t n) {
  // One 32-bit FNV-1a step per byte; the caller supplies the starting basis, so calls can be
  // chained over several buffers.
  for (uint32_t i = 0; i < n; ++i) h = (h ^ p[i]) * 16777619u;
  return h;
}

// When an existing font has the same name, `parsed` is left unreleased and the caller's Owned
// frees the new parse.
uint32_t AppendParsed(TPDFDoc* doc, Owned<TPDFTrueTypeFont>& parsed, bool installed) {
  TPDFLib* lib = doc::LibOf(doc);
  const TULAtom name = TrueTypePostScriptName(lib, parsed.get());
  for (uint32_t i = 0; i < FontCount(doc); ++i) {
    const TPDFFont* f = FontAt(doc, i);
    if (f->kind == PDF_FONT_KIND_TRUETYPE && f->trueType->postScriptName == name) return i;
  }
  Owned<TPDFFont> font(lib, NewFontRecord(lib, PDF_FONT_KIND_TRUETYPE), FreeFont);
  font->trueType = AllocRecord<TPDFTrueTypeInfo>(lib);
  font->trueType->postScriptName = name;
  font->trueType->font = parsed.release();
  font->trueType->font->source = installed ? 1 : 0;
  TTFFillFontMetrics(&font->metrics, font->trueType->font);
  if (installed) ApplyFixedPitch(&font->metrics, font->trueType->font);
  return AdoptFont(doc, font.release());
}

uint32_t AppendFrom(TPDFDoc* doc, TULStream* stream, uint32_t faceIndex, bool installed) {
  TPDFLib* lib = doc::LibOf(doc);
  // A stream already at or past its end is reported as missing font data before any parsing
  // starts.
  if (core::StreamGetPosition(stream) >= core::StreamGetSize(stream)) Raise(lib, err::kCannotReceiveFontData);
  Owned<TPDFTrueTypeFont> parsed(lib, TTFLoadFromStream(lib, stream, faceIndex), TTFFree);
  return AppendParsed(doc, parsed, installed);
}

struct Substitute {
  const char* upper;
  const char* face;
};
// Keys are upper case because the lookup uppercases the requested name; any name not listed maps
// to Arial.
constexpr Substitute kSubstitutes[] = {
    {"HELVETICA", "Arial"}, {"COURIER", "Courier New"}, {"TIMES ROMAN", "Times New Roman"}};
constexpr const char* kDefaultFace = "Arial";

const char* SubstituteFor(const char* name) {
  char upper[64];
  size_t n = std::strlen(name);
  // Names of 64 bytes or more skip the table. Shorter ones are uppercased with their terminating
  // NUL (i <= n) so that strcmp can use the copy.
  if (n >= sizeof upper) return kDefaultFace;
  for (size_t i = 0; i <= n; ++i)
    upper[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(name[i])));
  for (const Substitute& s : kSubstitutes)
    if (std::strcmp(upper, s.upper) == 0) return s.face;
  return kDefaultFace;
}

// Installed as the document's release hook for face cache items, each of which is a single
// allocation.
void ReleaseFaceEntry(TPDFDoc* doc, void* item) { MemFree(doc::LibOf(doc), item); }

}  // namespace

// Builds at most 127 characters in `text`. It tries the platform-3 name record with encoding 0,
// then with encoding 1, then the first Macintosh Roman record that lies inside the table.
TULAtom TrueTypePostScriptName(TPDFLib* lib, const TPDFTrueTypeFont* font) {
  char text[128];
  uint32_t out = 0;
  uint32_t length = 0;
  const uint8_t* s = TTFFindPostScriptName(font->name, 0, &length);
  if (length == 0) s = TTFFindPostScriptName(font->name, 1, &length);
  if (length != 0) {
    // Windows name records are UTF-16BE, so s[i + 1] is each unit's low byte; an odd trailing byte
    // is ignored.
    for (uint32_t i = 0; i + 1 < length && out + 1 < sizeof text; i += 2)
      text[out++] = static_cast<char>(s[i + 1]);
  } else if (font->name.length >= 6) {
    // The Macintosh record: single-byte Roman text.
    const uint32_t count = ReadU16(font->name.data + 2), storage = ReadU16(font->name.data + 4);
    // Stops at the first record that would run past the table; language is not checked for these
    // records.
    for (uint32_t i = 0; i < count && 6ull + 12ull * (i + 1) <= font->name.length; ++i) {
      const uint8_t* r = font->name.data + 6 + size_t{12} * i;
      if (ReadU16(r) != 1 || ReadU16(r + 2) != 0 || ReadU16(r + 6) != 6) continue;
      const uint32_t len = ReadU16(r + 8);
      const uint64_t at = static_cast<uint64_t>(storage) + ReadU16(r + 10);
      if (at + len > font->name.length) continue;
      for (uint32_t k = 0; k < len && out + 1 < sizeof text; ++k)
        text[out++] = static_cast<char>(font->name.data[at + k]);
      break;
    }
  }
  // A name of NULs or one the name writer would not keep apart from others
  // counts as none.
  uint32_t visible = 0;
  // Keeps only bytes 0x21..0x7E, compacting in place; with a signed char, bytes of 0x80 and above
  // compare negative and are dropped too.
  for (uint32_t i = 0; i < out; ++i)
    if (text[i] > 0x20 && text[i] < 0x7F) text[visible++] = text[i];
  out = visible;
  if (out == 0) {
    // Starts from the FNV offset basis and chains the cmap table and then glyf. The result, such
    // as "TrueType-1A2B3C4D", depends only on those bytes, so the same font always gets the same
    // name.
    uint32_t h = 2166136261u;
    h = Fnv1a(h, font->cmapTable.data, font->cmapTable.length);
    h = Fnv1a(h, font->glyf.data, font->glyf.length);
    out = static_cast<uint32_t>(std::snprintf(text, sizeof text, "TrueType-%08X", h));
  }
  return core::StringToAtom(lib, text, out);
}

uint32_t AppendTrueTypeFromStream(TPDFDoc* doc, TULStream* stream, uint32_t faceIndex) {
  return AppendFrom(doc, stream, faceIndex, false);
}

uint32_t AppendTrueTypeFromFile(TPDFDoc* doc, const char* path, uint32_t faceIndex) {
  core::StreamPtr stream(core::StreamFileNew(doc::LibOf(doc), path, 0));
  // The StreamPtr closes the file on every path, including the raise from AppendFrom.
  if (!stream) Raise(doc::LibOf(doc), err::kCannotOpenFile);
  return AppendFrom(doc, stream.get(), faceIndex, false);
}

uint32_t AppendInstalledFace(TPDFDoc* doc, const platform::FaceLocation& face) {
  core::StreamPtr stream(core::StreamFileNew(doc::LibOf(doc), face.path.c_str(), 0));
  // A face the lookup found but that cannot be opened is reported as missing font data, not as a
  // file error.
  if (!stream) Raise(doc::LibOf(doc), err::kCannotReceiveFontData);
  return AppendFrom(doc, stream.get(), face.index, true);
}

uint32_t AppendTrueTypeByName(TPDFDoc* doc, const char* faceName, uint8_t bold, uint8_t italic) {
  TPDFLib* lib = doc::LibOf(doc);
  // A null name is treated as the empty name for both the cache key and the lookup.
  if (faceName == nullptr) faceName = "";
  const TULAtom atom = core::StringToAtom(lib, faceName);
  if (doc->faceCache != nullptr) {
    for (uint32_t i = 0; i < doc->faceCache->count; ++i) {
      const auto* e = static_cast<const TPDFFaceCacheEntry*>(doc->faceCache->items[i]);
      // The match is exact on the stored bold and italic bytes, so bold values 1 and 2 get
      // separate entries.
      if (e->face == atom && e->bold == bold && e->italic == italic) return e->fontIndex;
    }
  }
  platform::FaceLocation face{ctx::MakeString(lib), 0};
  // The family lookup comes first; only when it fails does the substitute (Arial by default) go
  // through MatchTrueTypeFace.
  if (!platform::FindTrueTypeFamily(lib, faceName, bold != 0, italic != 0, &face) &&
      !platform::MatchTrueTypeFace(lib, SubstituteFor(faceName), bold != 0, italic != 0, &face))
    Raise(lib, err::kCannotReceiveFontData);
  // Room for the cache entry first: once the font is in the list, nothing
  // may fail.
  CtxPtr<TPDFFaceCacheEntry> entry = MakeCtxPtr(lib, AllocRecord<TPDFFaceCacheEntry>(lib));
  if (doc->faceCache == nullptr) {
    doc->faceCache = core::ListNew(lib, 0);
    doc->hooks.releaseFaceEntry = ReleaseFaceEntry;
  }
  // The list grows here, before the font is appended, so ListAppend below has room and cannot fail
  // after AppendInstalledFace has changed the document.
  if (doc->faceCache->count == doc->faceCache->capacity)
    core::ListSetCapacity(doc->faceCache, GrowCapacity(doc->faceCache->capacity));
  // May return the index of a font already appended under the same PostScript name; the cache then
  // records that index.
  const uint32_t index = AppendInstalledFace(doc, face);
  *entry = TPDFFaceCacheEntry{atom, bold, italic, index};
  core::ListAppend(doc->faceCache, entry.release());
  return index;
}

}  // namespace orvo::res

/*
 * Keeps the document's fonts in a list on the document. The list is made, together with its
 * release hook, by the first AdoptFont. AdoptFont passes ownership of a record to the list and
 * returns its index, which FontAt reads back with a bounds check. FreeFont releases a record with
 * its TrueType parts and its Type 1 part; the list reaches it through ReleaseFont.
 */
#include "core/list.h"
#include "core/memory.h"
#include "document/document.h"
#include "resources/font.h"
#include "resources/font_text.h"
#include "resources/truetype_font.h"

namespace orvo::res {

namespace {

// The list's release hook. It frees each record through the document's library.
void ReleaseFont(TPDFDoc* doc, void* item) { FreeFont(doc::LibOf(doc), static_cast<TPDFFont*>(item)); }

}  // namespace

TPDFFont* NewFontRecord(TPDFLib* lib, TPDFFontKind kind) {
  auto* font = AllocRecord<TPDFFont>(lib);
  font->lib = lib;
  font->kind = kind;
  return font;
}

void FreeFont(TPDFLib* lib, TPDFFont* font) noexcept {
  // A null record is ignored, so FreeFont is safe to call on an empty slot.
  if (font == nullptr) return;
  if (TPDFTrueTypeInfo* info = font->trueType) {
    TTFFree(lib, info->font);
    MemFree(lib, info->ansi);
    MemFree(lib, info->unicode);
    MemFree(lib, info);
  }
  MemFree(lib, font->type1);
  MemFree(lib, font);
}

// A document with no list yet counts 0 fonts.
uint32_t FontCount(TPDFDoc* doc) { return doc->fonts == nullptr ? 0 : doc->fonts->count; }

TPDFFont* FontAt(TPDFDoc* doc, uint32_t index) {
  // An index at or past the count raises kOutOfBound.
  if (index >= FontCount(doc)) Raise(doc::LibOf(doc), err::kOutOfBound);
  return static_cast<TPDFFont*>(doc->fonts->items[index]);
}

uint32_t AdoptFont(TPDFDoc* doc, TPDFFont* font) {
  TPDFLib* lib = doc::LibOf(doc);
  // If creating the list or appending raises, Owned frees the record.
  Owned<TPDFFont> owned(lib, font, FreeFont);
  if (doc->fonts == nullptr) {
    doc->fonts = core::ListNew(lib, 0);
    doc->hooks.releaseFont = ReleaseFont;
  }
  // Runs on every adoption, not only the first, so the hooks are always set once a font exists.
  AttachFontHooks(doc);
  const uint32_t index = core::ListAppend(doc->fonts, font);
  // Ownership passes to the list only after ListAppend has returned.
  owned.release();
  return index;
}

}  // namespace orvo::res

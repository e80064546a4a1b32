// Who uses each object of a document about to be linearized: the first
// page, later pages (one or more), thumbnails, the catalog's entries that
// opening the document needs, the outlines, the rest. The linearized writer
// places objects by it, and readers that check a linearized file sort its
// objects the same way, so the walks and the precedence follow theirs.
#pragma once

#include <cstdint>

#include "core/memory.h"
#include "document/document.h"

namespace orvo::doc {

// Where an object goes, by who uses it, in order of precedence.
enum class Placing : uint8_t {
  kUnused,
  kRoot,
  kOutlines,
  kOpenDocument,
  kFirstPrivate,
  kFirstShared,
  kPagePrivate,
  kPageShared,
  kOther,
};

struct ObjectUse {
  uint8_t firstPage;
  uint8_t openDocument;
  uint8_t outlines;
  uint8_t others;
  uint8_t root;
  uint8_t pages;   // later pages using it, counted up to 2
  uint8_t thumbs;  // thumbnails using it, counted up to 2
  uint32_t page;   // the later page using it, when pages is 1
};

Placing PlacingOf(const ObjectUse& u);

struct ObjectUses {
  ctx::Vector<ObjectUse> uses;  // by object number
  // The objects each later page uses, in the order its walk met them:
  // page i's from pageUses[pageStart[i]] up to pageUses[pageStart[i + 1]].
  ctx::Vector<uint32_t> pageUses;
  ctx::Vector<uint32_t> pageStart;
  // What the catalog's Outlines leads to, in the order met.
  ctx::Vector<uint32_t> outlineUses;
};

// Walks the document (its page list loaded, its table dense) from the
// Info, each entry of the catalog and each page. `outlinesFirst`: the
// outlines open with the first page, so their objects are among those
// that later pages name in their hints. The work is that of walking each
// object once from the catalog and each page's own objects once: a page
// walks no further into what the document's opening or its outlines hold.
ObjectUses FindObjectUses(TPDFDoc* doc, bool outlinesFirst);

}  // namespace orvo::doc

// Copying pages from one document into another (or into itself): the
// selected pages and everything they reach, each shared object copied once,
// the copies' references rewritten to the destination's numbers, the pages
// appended under the destination's page tree root and their top-level form
// fields listed in its AcroForm.
#pragma once

#include <cstdint>

#include "document/document.h"

// One selected source page and what the copy made of it.
struct TPDFPageSelection {
  int32_t pageIndex;
  TCosObj* copiedPage;   // the page dictionary in the destination, set by the copy
  uint8_t copiedBefore;  // the same page was copied earlier in the same run
  // The source's TPDFDoc::pagesDropped when the page was selected: once a
  // page has left the source's list since, the index may name another.
  uint32_t pagesDropped;
};

struct TPDFDocumentConnection {
  TPDFDoc* source;
  TPDFDoc* destination;
  uint32_t selectionCount;
  TPDFPageSelection* selections;
  // The source's context, which owns the record: kept here so that the
  // connection can be freed after the source document was closed.
  TPDFLib* lib;
};

template <>
struct orvo::api::Handle<TPDFDocumentConnection> {
  static TPDFLib* Lib(TPDFDocumentConnection* c) { return c->lib; }
};

namespace orvo::doc {

TPDFDocumentConnection* CreateConnection(TPDFDoc* source, TPDFDoc* destination);
void SelectPage(TPDFDocumentConnection* connection, int32_t pageIndex);
// Copies every selection in order, then clears the selections. On failure
// the destination keeps the objects and pages it had, and the selections
// stay. A selection made before a page left the source's page list (its
// dictionary was deleted) raises 0x00007, since its index may name
// another page now.
void CopyPages(TPDFDocumentConnection* connection);
void FreeConnection(TPDFDocumentConnection* connection) noexcept;

}  // namespace orvo::doc

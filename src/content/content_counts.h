// What page paint boxes read of the content in front of their drawing:
// each content stream's balance, counted once while the stream's data stay
// the same, and for each page the items of its Contents that the last
// count read, each stream with the version of its data then, in runs
// whose balance was kept. A paint box compares that list with the items
// the page now has, so that whatever was inserted, removed, replaced or
// written since is read again, and a page's paint box after paint box
// reads only what the one before it drew. While the context's edit
// version (core/edit_version.h) and the page's Contents are those the
// list was last found under, no item can differ from it, and none is
// compared. A stream whose data do not tell when they change (a caller
// holds its buffer) is read at every count.
// The document holds them (TPDFDoc::contentCounts).
#pragma once

#include <cstdint>

#include "content/save_balance.h"
#include "document/pages.h"

namespace orvo::content {

// The content of a page as a page paint box finds it.
struct PageContent {
  // From the page's start, every item of Contents read in turn.
  SaveBalance balance;
  // The page's opening stream, which an earlier paint box made: item 0,
  // listed once in an array, unfiltered and holding nothing but the "q"
  // lines that box wrote, so that more q may go there. Null when the page
  // has none.
  TCosObj* opening;
};

// Counts the content of the page, which has some, and keeps what it read
// for RememberPage and the next count, with room for RememberPage.
PageContent CountPageContent(TPDFPageEntry* entry);

// A content stream listed in a page's Contents, and its bytes as readers
// draw them (decoded when it is filtered).
struct ListedStream {
  const TCosObj* stream;
  TULStream* bytes;
};
// The balance of `count` listed streams read in turn; a stream listed
// again where it starts and ends between tokens is not read again. Counts
// as counting work, with `decodes` streams the caller decoded for it.
SaveBalance CountListed(TPDFDoc* doc, const ListedStream* listed, size_t count, uint64_t decodes);

// After a page paint box counted the page (CountPageContent) and then
// wrote `saves` q into `opening` and appended its own stream to Contents,
// the array `contents` the page's Contents now holds directly, and
// nothing else changed since the count: `opening` is either the opening
// stream the count found, or (`made`) a new one in front of the items
// counted, in a new Contents array that leaves out `dropped` of those
// items. The next count then reads only what follows the items counted,
// and compares none of those while nothing is edited (edit_version.h).
// Never raises.
void RememberPage(TPDFPageEntry* entry, const TCosObj* contents, TCosObj* opening, uint64_t saves, bool made,
                  uint32_t dropped) noexcept;

// What counting has cost on the document so far: bytes read by the
// counter, streams decoded for it, and items of Contents looked at one by
// one (read, or compared with what was kept of them).
struct CountingWork {
  uint64_t bytes, decodes, items;
};
CountingWork CountingWorkOf(TPDFDoc* doc);

// Among the paint boxes' forgetters (paint_box.h): a page that goes takes
// what was kept of it along.
void ForgetCounts(TPDFDoc* doc, const TCosObj* object) noexcept;

}  // namespace orvo::content

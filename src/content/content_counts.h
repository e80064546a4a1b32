// What page paint boxes read of the content in front of their drawing:
// each content stream's balance, counted once while the stream's data stay
// the same, and each page's balance up to the stream of its last paint
// box, kept while nothing of the page's content has changed since. So a
// stream listed many times is read once, and paint box after paint box on
// one page reads only what the one before it drew. The document holds
// them (TPDFDoc::contentCounts).
#pragma once

#include <cstdint>

#include "content/save_balance.h"
#include "document/pages.h"

namespace orvo::content {

// The streams read whose data do not tell when they change (a caller
// holds their buffer): what is kept of the page holds while their bytes
// stay the same, so there may be only a few.
struct Unwatched {
  static constexpr uint32_t kMost = 8;
  const TCosObj* streams[kMost];
  uint32_t count;
};

// The content of a page as a page paint box finds it.
struct PageContent {
  // From the page's start, every item of Contents read in turn.
  SaveBalance balance;
  // Where the last item leaves the reader (SaveCounter::AtBoundary), and
  // whether every stream read will tell when its data change or is one of
  // `unwatched`.
  bool atBoundary, watched;
  // The page's opening stream, which an earlier paint box made: item 0,
  // listed once, unfiltered and holding nothing but "q" lines, so that
  // more q may go there. Null when the page has none.
  TCosObj* opening;
  Unwatched unwatched;
};

// Counts the content of the page, which has some.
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

// Makes room for what RememberPage keeps of the page.
void ReserveMemo(TPDFPageEntry* entry);
// After a page paint box made its stream the last item of `contents`, the
// page's own direct Contents array: `before` is how the items in front of
// it leave the reader, item 0 is `opening` (with its data as they now
// stand), and items from `firstNew` on are new to the array (all of them
// when it is new). The next page paint box then reads only the last item.
// Never raises; ReserveMemo first.
void RememberPage(TPDFPageEntry* entry, TCosObj* contents, TCosObj* opening, const PageContent& before,
                  uint32_t firstNew) noexcept;

// What counting has cost on the document so far: bytes read by the
// counter, and streams decoded for it.
struct CountingWork {
  uint64_t bytes, decodes;
};
CountingWork CountingWorkOf(TPDFDoc* doc);

// Among the paint boxes' forgetters (paint_box.h): whatever goes, what
// was kept of pages may no longer hold.
void ForgetCounts(TPDFDoc* doc, const TCosObj* object) noexcept;

}  // namespace orvo::content

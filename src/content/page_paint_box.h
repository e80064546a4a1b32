// Paint boxes on page content: a fresh stream for new drawing, a chosen
// content stream, or the page's content repacked into one stream.
#pragma once

#include <cstdint>

#include "content/paint_box.h"
#include "document/pages.h"

namespace orvo::content {

// A paint box on content stream `content` of the page: a filtered stream
// is decoded in place first, and new operators follow its data after a
// line feed. Raises 0x00007 for a position out of range.
TPBX* PagePaintBoxOnContent(TPDFPageEntry* entry, uint32_t content, int32_t resolution);
// A paint box on a new content stream at the end of the page's content.
// Earlier content is wrapped in q/Q (a stream holding "q" goes first, the
// new stream starts with "Q"), so that the new drawing starts from the
// page's initial state whatever the earlier content changes: content that
// restores more states than it saves gets one "q" more in front for each
// Q too many, content that leaves states open one "Q" more after it for
// each; balanced content gets one of each. What the content ends inside
// is closed first as readers read on into the new stream: a string, an
// inline image (its dictionary and ID, blanks for the data it still takes,
// and an EI that poppler reads as a comment), arrays and dictionaries (a
// key without its value gets null); then a text object it leaves open,
// and its open marked sequences after the states.
// Where the first stream is the one an earlier page paint box put there
// (content_counts.h), the q go there and Contents only gains the new
// stream; otherwise a new first stream is made, and items of Contents
// that name nothing are left out. No other stream is written, so pages
// sharing a stream are never changed together.
TPBX* PagePaintBox(TPDFPageEntry* entry, int32_t resolution);
// Replaces the page's content by one new stream holding the old content
// (decoded) inside q/Q, balanced and closed as PagePaintBox does it, and
// returns a paint box writing after it. Every old stream is decoded before the
// page changes, so a failure leaves the page as it was; the old streams
// themselves are never changed, and items that name nothing are skipped.
TPBX* PagePaintBoxRepacked(TPDFPageEntry* entry, int32_t resolution);

}  // namespace orvo::content

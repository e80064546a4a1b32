// A page's own calls: appending pages, boxes with UserUnit scaling,
// rotation, content streams, resources and thumbnails. The page list they
// work on (page_tree.h) comes with them.
//
// The paint-box constructors that open page content live in the content
// folder (content/page_paint_box.h), which builds on these.
#pragma once

#include <cstdint>

#include "document/document.h"
#include "document/page_tree.h"
#include "orvopdf/page.h"

namespace orvo::doc {

// Page and box sizes above this many units are stored divided by a
// UserUnit factor.
constexpr double kMaxPageUnits = 14400.0;

uint32_t AppendPage(TPDFDoc* doc, double width, double height);
uint32_t AppendStandardPage(TPDFDoc* doc, int32_t size, int32_t orientation);

// The page's UserUnit: its integer or real value when that is a positive
// finite number, else 1.
double PageUserUnit(TPDFPageEntry* entry);
TPDFRect GetBox(TPDFPageEntry* entry, TPDFPageBoxType type);
// The box as GetBox reads it with its corners in order, the lower left
// first: a box may name any two opposite corners, and readers show the
// rectangle between them. What sizes a drawing on the page takes this.
TPDFRect GetNormalizedBox(TPDFPageEntry* entry, TPDFPageBoxType type);
void SetBox(TPDFPageEntry* entry, TPDFPageBoxType type, const TPDFRect& box);

// Quarter turns clockwise, 0 to 3.
int32_t GetRotateAngle(TPDFPageEntry* entry);
void SetRotateAngle(TPDFPageEntry* entry, int32_t quarterTurns);

// The resolved Contents value: the null object, a stream or an array.
// Raises 0x10011 for any other type. An array shared with other pages (an
// indirect one) is first replaced by a direct copy in this page, so that
// changes to the list never reach another page.
TCosObj* ContentsForChange(TPDFPageEntry* entry);
uint32_t GetContentCount(TPDFPageEntry* entry);
uint32_t AddContent(TPDFPageEntry* entry);
uint32_t InsertContent(TPDFPageEntry* entry, uint32_t position);
void RemoveContent(TPDFPageEntry* entry, uint32_t position);
// A new indirect content stream with Length 0, not yet on any page.
TCosObj* NewContentStream(TPDFDoc* doc);
// The item of Contents at `position` as stored (a reference to the stream,
// as a rule), 0x00007 out of range.
TCosObj* ContentItemRaw(TPDFPageEntry* entry, uint32_t position);
// The content stream at `position` (0x00007 out of range, 0x10011 when the
// item there is not a stream).
TCosObj* ContentStream(TPDFPageEntry* entry, uint32_t position);

// The page's own Resources dictionary, made from the inherited one (or
// empty) when the page has none.
TCosObj* PageResources(TPDFPageEntry* entry);

void SetThumbnail(TPDFPageEntry* entry, uint32_t image);

}  // namespace orvo::doc

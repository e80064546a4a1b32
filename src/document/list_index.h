// Where an object stands in the document's page list and image list,
// found without a walk over either list.
//
// Every entry made in one of those lists marks the object it names
// (TCosObj::listed), and the mark is never cleared: an object without it
// is in no such list, which answers at once for nearly every object a
// deletion frees. For a marked object, a map from object to place, built
// from the list as it stands and extended as the list grows, gives a
// place that is checked against the list each time it is used (the item
// there still names the object); when the check fails, or the object is
// not in the map, the map is made again from the list.
#pragma once

#include <cstdint>

#include "document/document.h"

namespace orvo::doc {

// TCosObj::listed.
constexpr uint8_t kListedPage = 1;
constexpr uint8_t kListedImage = 2;
// More than one image entry was made for the object.
constexpr uint8_t kListedImageTwice = 4;

// Called wherever a page-list entry is made for `page`.
inline void MarkListedPage(TCosObj* page) { page->listed |= kListedPage; }
// Called wherever an image-list entry is made for `xobject`.
inline void MarkListedImage(TCosObj* xobject) {
  xobject->listed |= (xobject->listed & kListedImage) != 0 ? kListedImageTwice : kListedImage;
}

// The place of the first entry of the page list whose page is `page`, or
// -1 (also when the document has no page list built). May raise 0x00002.
int64_t FindPageEntry(TPDFDoc* doc, const TCosObj* page);

// Brings the places of the image list up to date, so that ForgetImage
// finds them without allocating: called before a deletion or a sweep
// frees anything. May raise 0x00002, changing nothing else.
void PrepareImagePlaces(TPDFDoc* doc);
// Every image entry whose XObject is `xobject` names the null object
// from now on. Never raises, never allocates.
void ForgetImage(TPDFDoc* doc, const TCosObj* xobject) noexcept;

// At the close.
void FreeListIndexes(TPDFDoc* doc) noexcept;

}  // namespace orvo::doc

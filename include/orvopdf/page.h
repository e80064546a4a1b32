#ifndef ORVOPDF_PAGE_H
#define ORVOPDF_PAGE_H

#include "orvopdf/cos.h"
#include "orvopdf/pbx.h"
#include "orvopdf/types.h"

ORVO_EXTERN_C_BEGIN

/* Page boxes. */
typedef int32_t TPDFPageBoxType;
enum { PDFPageMediaBox = 0, PDFPageCropBox = 1, PDFPageBleedBox = 2, PDFPageTrimBox = 3, PDFPageArtBox = 4 };

/* Pages are addressed by index from 0; an index not below the page count
   raises 0x00007. The pages are the places of the page tree that readers
   take for pages, whatever its Count says: a page or Pages node that Kids
   list more than once becomes, at each later place, a copy of its own
   (with its own page dictionary) when the page list is built, and Kids
   entries that name no page (null, numbers, strings, empty dictionaries,
   missing objects) are left out of the tree and of every saved file. */
ORVO_API int PDFDocGetPageCount(TPDFDoc* doc);
/* A new page of width x height points, added under the page tree root;
   returns its index. */
ORVO_API int PDFDocAppendPage(TPDFDoc* doc, double width, double height);
/* A standard size (0 to 18); orientation 1 is landscape, any other value
   portrait. */
ORVO_API int PDFDocAppendPage2(TPDFDoc* doc, int size, int orientation);
ORVO_API TCosObj* PDFPageGetCosObject(TPDFDoc* doc, uint32_t page);

/* Boxes in points, with the page's UserUnit applied. PDFPageGetBox gives
   the corners in the order the page stores them: a box may name any two
   opposite corners (readers show the rectangle between them). */
ORVO_API TPDFRect PDFPageGetBox(TPDFDoc* doc, uint32_t page, TPDFPageBoxType type);
ORVO_API void PDFPageSetBox(TPDFDoc* doc, uint32_t page, TPDFPageBoxType type, const TPDFRect* box);

/* Rotation in quarter turns clockwise, 0 to 3. */
ORVO_API void PDFPageSetRotateAngle(TPDFDoc* doc, uint32_t page, int quarterTurns);
ORVO_API int PDFPageGetRotateAngle(TPDFDoc* doc, uint32_t page);

/* Content streams. */
ORVO_API int PDFPageGetContentCount(TPDFDoc* doc, uint32_t page);
ORVO_API int PDFPageAddContent(TPDFDoc* doc, uint32_t page);
ORVO_API int PDFPageInsertContent(TPDFDoc* doc, uint32_t page, uint32_t position);
ORVO_API void PDFPageRemoveContent(TPDFDoc* doc, uint32_t page, uint32_t position);

/* The page's thumbnail becomes image `image` of the document's image list. */
ORVO_API void PDFPageSetTumbnail(TPDFDoc* doc, uint32_t page, uint32_t image);

/* Paint boxes on page content, in units of 1/resolution inch, y growing
   downwards. The paint box spans the rectangle from (0, 0) to the upper-
   right corner (xr, yr) of the page's MediaBox as PDFPageGetBox gives it
   with its corners in order (xl <= xr, yl <= yr, whichever two corners
   the page names); the lower-left corner is not used and the CropBox is
   not consulted (a viewer showing a smaller CropBox shows part of the
   paint box). The origin is the corner of that rectangle shown at the top left
   under the page's rotation, and PBXGetWidth and PBXGetHeight give its
   size (xr and yr, swapped at 90 and 270 degrees, times resolution / 72).
   So for a MediaBox from 0 0 the origin is the top-left corner of the
   displayed page. For a MediaBox whose lower-left corner (xl, yl) is not
   0 0, draw at (x + dx, y + dy), where with k = resolution / 72 the shift
   (dx, dy) is (xl * k, 0) with no rotation, (yl * k, xl * k) at 90
   degrees, (0, yl * k) at 180 and (0, 0) at 270; the page then shows
   (xr - xl) * k by (yr - yl) * k units (swapped at 90 and 270), less than
   PBXGetWidth and PBXGetHeight say. Close each paint box with PBXClose
   before saving.
   PDFPageCreatePaintBox and PDFPageCreatePaintBoxAndRepackContents draw
   from the page's initial graphics state, however the earlier content
   pairs its q and Q (one Q too many, a q left open): it is wrapped in as
   many q and Q as it needs, one of each when it pairs them all. A text
   object or marked-content sequences (BMC, BDC) the earlier content
   leaves open are closed first (ET, one EMC each), so the new drawing is
   in none of them; so are a string, array, dictionary (a key left
   without its value gets null) or inline image (its dictionary, and its
   data padded with blanks to the size the dictionary gives) it ends
   inside, as content cut short may. PDFPageCreatePaintBox adds one
   content stream, and
   the first time also a stream of q in front; later ones on the same
   page add their q to that stream while it holds nothing else and stays
   first in Contents. PDFPageCreatePaintBoxFromContent draws on in the
   state its stream leaves. */
ORVO_API TPBX* PDFPageCreatePaintBox(TPDFDoc* doc, uint32_t page, int resolution);
ORVO_API TPBX* PDFPageCreatePaintBoxFromContent(TPDFDoc* doc, uint32_t page, uint32_t content,
                                                int resolution);
ORVO_API TPBX* PDFPageCreatePaintBoxAndRepackContents(TPDFDoc* doc, uint32_t page, int resolution);

ORVO_EXTERN_C_END

#endif

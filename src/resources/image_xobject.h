// Image XObjects: a record stored as an indirect image stream of a
// document, and the document's image list, whose indexes are the image
// handles that paint boxes draw (content/resource_use.h).
#pragma once

#include <cstdint>

#include "orvopdf/image.h"

namespace orvo::res {

// The image XObject of the record, compressed as asked: an indirect stream
// of the document. A compression value the format has no filter for is
// refused with 0x00007 (an image without data would be no image).
TCosObj* CreateXObject(TPDFDoc* doc, TPDFImage* image, TPDFImageCompression compression);

// Sets the dictionary entries of an image XObject whose data is written.
void DescribeXObject(TCosObj* xobject, TPDFImage* image, TPDFImageCompression compression);

uint32_t AppendToDoc(TPDFImage* image, TPDFDoc* doc, TPDFImageCompression compression);
uint32_t AppendToDocAsMask(TPDFImage* image, TPDFDoc* doc, TPDFImageCompression compression);
uint32_t AppendToDocWithMask(TPDFImage* image, TPDFDoc* doc, TPDFImageCompression compression, uint32_t mask);
uint32_t AppendToDocFromStream(TPDFDoc* doc, TULStream* stream, uint32_t tiffIndex,
                               TPDFImageCompression compression);
uint32_t AppendToDocFromFile(TPDFDoc* doc, const char* path, uint32_t tiffIndex,
                             TPDFImageCompression compression);
uint32_t AppendToDocFromBuffer(TPDFDoc* doc, const void* buffer, uint32_t size, uint32_t tiffIndex,
                               TPDFImageCompression compression);
uint32_t AppendToDocFromHandle(TPDFDoc* doc, HBITMAP bitmap);

// The number of images in the document's list (0 without one).
uint32_t ImageCount(TPDFDoc* doc);

}  // namespace orvo::res

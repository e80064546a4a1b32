#ifndef ORVOPDF_IMAGE_H
#define ORVOPDF_IMAGE_H

#include "orvopdf/cos.h"
#include "orvopdf/pbx.h"
#include "orvopdf/platform.h"
#include "orvopdf/types.h"

ORVO_EXTERN_C_BEGIN

/* A raster image in memory. Rows run from top to bottom, packed without
   padding, rowBytes = (width * colorDevice * bitsPerComponent + 7) / 8.
   Components are in the order of the colour space: R, G, B; C, M, Y, K
   with 0 = no ink. A 1-bit image is gray, most significant bit first, and
   a 0 bit is black. The record and its pixels come from the context and
   belong to the caller until PDFImageFree; appending it to a document
   copies the pixels. */
typedef struct TPDFImage {
  TPDFLib* lib;
  uint32_t width;
  uint32_t height;
  uint32_t rowBytes;
  TPDFColorDevice colorDevice;
  int32_t bitsPerComponent;
  uint8_t* pixels;
} TPDFImage;

/* How an image XObject stores its pixels. */
typedef int32_t TPDFImageCompression;
enum {
  PDFImageCompressionFlate = 0,
  PDFImageCompressionDCT = 1,   /* not for 1-bit gray images */
  PDFImageCompressionJBIG2 = 2, /* 1-bit gray images only */
  PDFImageCompressionCCITT = 3  /* 1-bit gray images only, Group 4 */
};

/* A record with an uninitialised pixel buffer of height * rowBytes bytes. */
ORVO_API TPDFImage* PDFImageCreate(TPDFLib* lib, uint32_t width, uint32_t height, int32_t bitsPerComponent,
                                   TPDFColorDevice colorDevice);
/* Null-safe. */
ORVO_API void PDFImageFree(TPDFImage* image);
ORVO_API uint32_t PDFImageGetWidth(TPDFImage* image);
ORVO_API uint32_t PDFImageGetHeight(TPDFImage* image);
/* Bits per component. */
ORVO_API int32_t PDFImageGetDepth(TPDFImage* image);
ORVO_API TPDFColorDevice PDFImageGetColorDevice(TPDFImage* image);
/* Row n; n not below the height raises 0x00007. */
ORVO_API uint8_t* PDFImageGetScanLine(TPDFImage* image, uint32_t n);

/* Loaders. Each returns a new record (free it with PDFImageFree), or null
   after the error callback when loading failed. The format is chosen by
   the first byte: 'B' BMP, 'I' or 'M' TIFF, 0x89 PNG, 0xFF JPEG (an
   exhausted stream reads as 0xFF); anything else raises 0x00013. The TIFF
   page index, counted from 0, is ignored by the other formats. Every
   loader except TIFF gives 1-bit gray or 8-bit gray, RGB or CMYK records;
   TIFF keeps the file's bits per sample. A PNG gives 8-bit gray or RGB:
   16-bit samples are cut to 8, alpha is dropped, gray below 8 bits is
   widened and a palette image is expanded to RGB (even when its colours
   are gray). A JPEG is decoded to its pixels like any other file: the
   record keeps nothing of the coded data, so placing it with DCT
   compression encodes the pixels again (see PDFImageAppendToDoc). */
ORVO_API TPDFImage* PDFImageLoadFromStream(TPDFLib* lib, TULStream* stream, uint32_t tiffIndex);
ORVO_API TPDFImage* PDFImageLoadFromFile(TPDFLib* lib, const char* path, uint32_t tiffIndex);
/* The buffer is read in place; it need not outlive the call. */
ORVO_API TPDFImage* PDFImageLoadFromBuffer(TPDFLib* lib, const void* buffer, uint32_t size,
                                           uint32_t tiffIndex);
/* A bitmap object: 1-bit bitmaps give 1-bit gray records (0 = black), all
   others 8-bit RGB. */
ORVO_API TPDFImage* PDFImageLoadFromHandle(TPDFLib* lib, HBITMAP bitmap);
/* A BMP file from the stream's position, which must be the file's start. */
ORVO_API TPDFImage* PDFImageLoadBMP(TULStream* stream);
ORVO_API TPDFImage* PDFImageLoadJPEG(TULStream* stream);
ORVO_API TPDFImage* PDFImageLoadPNG(TULStream* stream);
ORVO_API TPDFImage* PDFImageLoadTIFF(TULStream* stream, uint32_t tiffIndex);

/* The number of pages (directories) of a TIFF, 0 to 65535; a stream that
   is no TIFF raises 0x0000F. */
ORVO_API uint32_t PDFImageGetTIFFCountFromStream(TPDFLib* lib, TULStream* stream);
ORVO_API uint32_t PDFImageGetTIFFCountFromFile(TPDFLib* lib, const char* path);
ORVO_API uint32_t PDFImageGetTIFFCountFromBuffer(TPDFLib* lib, const void* buffer, uint32_t size);

/* Appending to a document's image list. Each stores the record as an image
   XObject compressed as asked and returns its index in the list (the
   handle PBXShowImage draws and page thumbnails name), or 0xFFFFFFFF after
   the error callback. The record stays the caller's. JBIG2 and CCITT take
   only 1-bit gray records (else 0x4000E), DCT refuses them (0x4000F) and
   encodes at the document's JPEG quality: 65 unless
   PDFDocSetJpegImageQuality sets another (0 to 100; 0 counts as 1). A
   JPEG file placed with DCT is therefore decoded and encoded again, losing
   detail a second time; with Flate its decoded pixels are kept
   losslessly. */
ORVO_API uint32_t PDFImageAppendToDoc(TPDFImage* image, TPDFDoc* doc, TPDFImageCompression compression);
/* A stencil mask, from a 1-bit gray record only (else 0x4000D). */
ORVO_API uint32_t PDFImageAppendToDocAsMask(TPDFImage* image, TPDFDoc* doc, TPDFImageCompression compression);
/* An image masked by the list's entry `mask`, which must have been appended
   as a mask (0x00007 when there is no such entry, 0x40010 when it is no
   mask). */
ORVO_API uint32_t PDFImageAppendToDocWithMask(TPDFImage* image, TPDFDoc* doc,
                                              TPDFImageCompression compression, uint32_t mask);
/* Load and append in one step. */
ORVO_API uint32_t PDFImageAppendToDocFromStream(TPDFDoc* doc, TULStream* stream, uint32_t tiffIndex,
                                                TPDFImageCompression compression);
ORVO_API uint32_t PDFImageAppendToDocFromFile(TPDFDoc* doc, const char* path, uint32_t tiffIndex,
                                              TPDFImageCompression compression);
ORVO_API uint32_t PDFImageAppendToDocFromBuffer(TPDFDoc* doc, const void* buffer, uint32_t size,
                                                uint32_t tiffIndex, TPDFImageCompression compression);
/* A bitmap object, compressed as the document's metafile settings say
   (PDFDocSetEMFBWImagesAsJBIG2, PDFDocSetEMFColorImagesAsJpeg): 1-bit
   bitmaps with JBIG2 or CCITT Group 4, others with DCT or Flate. */
ORVO_API uint32_t PDFImageAppendToDocFromHandle(TPDFDoc* doc, HBITMAP bitmap);

/* Image encoders: each writes the coded rows at the stream's position.
   CCITT Group 4 and JBIG2 take 1-bit gray records; JPEG takes 8-bit gray,
   RGB or CMYK records at a quality of 0 to 100 (0 counts as 1). */
ORVO_API void PDFImageEncodeCCITT(TPDFImage* image, TULStream* stream);
ORVO_API void PDFImageEncodeJBIG2(TPDFImage* image, TULStream* stream);
ORVO_API void PDFImageEncodeJPEG(TPDFImage* image, TULStream* stream, uint32_t quality);

ORVO_EXTERN_C_END

#endif

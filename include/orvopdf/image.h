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

/* Image encoders: each writes the coded rows at the stream's position.
   CCITT Group 4 and JBIG2 take 1-bit gray images; JPEG takes 8-bit gray,
   RGB or CMYK images at a quality of 0 to 100. */
ORVO_API void PDFImageEncodeCCITT(TPDFImage* image, TULStream* stream);
ORVO_API void PDFImageEncodeJBIG2(TPDFImage* image, TULStream* stream);

ORVO_EXTERN_C_END

#endif

#ifndef ORVOPDF_PLATFORM_H
#define ORVOPDF_PLATFORM_H

#include "orvopdf/types.h"

ORVO_EXTERN_C_BEGIN

/* A rectangle in device units, as the Windows interface lays it out. */
typedef struct tagRECT {
  int32_t left;
  int32_t top;
  int32_t right;
  int32_t bottom;
} tagRECT;

/* A reference device context: what the engine measures text and plays
   metafiles against. Opaque; 96 dots per inch in both directions. */
typedef struct TPlatformDC* HDC;

/* A device context for callers to hand to PDFDocSetUsedDC (the document
   makes its own compatible one from it); free it with PlatformDeleteDC. */
ORVO_API HDC PlatformCreateDC(TPDFLib* lib);
ORVO_API void PlatformDeleteDC(HDC dc);

/* A bitmap object, as images are handed over from drawing code. Opaque. */
typedef struct TPlatformBitmap* HBITMAP;

/* A bitmap of width x height pixels copied from the caller's rows (top row
   first, `stride` bytes apart): 1 bit per pixel (most significant bit
   first; 0 black, 1 white), 24 (B, G, R) or 32 (B, G, R, unused). A size,
   bit count or stride the bitmap cannot have raises 0x0000B. Free it with
   PlatformDeleteBitmap. */
ORVO_API HBITMAP PlatformCreateBitmap(TPDFLib* lib, int32_t width, int32_t height, int32_t bitsPerPixel,
                                      const void* pixels, uint32_t stride);
/* Null-safe. */
ORVO_API void PlatformDeleteBitmap(HBITMAP bitmap);

/* An enhanced metafile held in memory. Opaque; PBXPlayMetaFile deletes
   the one it is given, else free it with PlatformDeleteEnhMetaFile. */
typedef struct TPlatformEnhMetaFile* HENHMETAFILE;

/* A metafile from a file, or from a copy of `size` bytes; null (with
   0x10023 "Invalid Image Format" raised) when they do not begin with an
   enhanced-metafile header. */
ORVO_API HENHMETAFILE PlatformLoadEnhMetaFile(TPDFLib* lib, const char* path);
ORVO_API HENHMETAFILE PlatformEnhMetaFileFromBuffer(TPDFLib* lib, const void* data, uint32_t size);
ORVO_API void PlatformDeleteEnhMetaFile(HENHMETAFILE emf);

ORVO_EXTERN_C_END

#endif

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

ORVO_EXTERN_C_END

#endif

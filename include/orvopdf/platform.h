#ifndef ORVOPDF_PLATFORM_H
#define ORVOPDF_PLATFORM_H

#include "orvopdf/types.h"

ORVO_EXTERN_C_BEGIN

/* A reference device context: what the engine measures text and plays
   metafiles against. Opaque; 96 dots per inch in both directions. */
typedef struct TPlatformDC* HDC;

/* A device context for callers to hand to PDFDocSetUsedDC (the document
   makes its own compatible one from it); free it with PlatformDeleteDC. */
ORVO_API HDC PlatformCreateDC(TPDFLib* lib);
ORVO_API void PlatformDeleteDC(HDC dc);

ORVO_EXTERN_C_END

#endif

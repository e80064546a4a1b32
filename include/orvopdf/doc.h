#ifndef ORVOPDF_DOC_H
#define ORVOPDF_DOC_H

#include "orvopdf/cos.h"
#include "orvopdf/platform.h"
#include "orvopdf/types.h"

ORVO_EXTERN_C_BEGIN

/* Documents. Flags are passed as one byte: only the low byte of the
   argument counts. */
ORVO_API TPDFDoc* PDFDocCreate(TPDFLib* lib);
ORVO_API void PDFDocClose(TPDFDoc* doc);
ORVO_API int PDFDocGetVersion(TPDFDoc* doc);
ORVO_API int PDFDocSetVersion(TPDFDoc* doc, int version);
ORVO_API void PDFDocSetPacked(TPDFDoc* doc, int packed);
ORVO_API void PDFDocSetRemoveUnUsed(TPDFDoc* doc, int remove);
ORVO_API void PDFDocSetLinearized(TPDFDoc* doc, int linearized);
ORVO_API void PDFDocSetAutoLaunch(TPDFDoc* doc, int autoLaunch);
ORVO_API void PDFDocSetEMFColorImagesAsJpeg(TPDFDoc* doc, int asJpeg);
ORVO_API void PDFDocSetEMFBWImagesAsJBIG2(TPDFDoc* doc, int asJbig2);
ORVO_API void PDFDocSetJpegImageQuality(TPDFDoc* doc, uint32_t quality);
/* The document owns the returned context; `dc` stays the caller's. */
ORVO_API HDC PDFDocSetUsedDC(TPDFDoc* doc, HDC dc);
ORVO_API TCosObj* PDFDocGetRoot(TPDFDoc* doc);

/* The object table. */
ORVO_API TCosObj* CosGetFromDoc(TPDFDoc* doc, uint32_t number);
ORVO_API void CosAddToDoc(TPDFDoc* doc, TCosObj* object);
ORVO_API void CosDeleteFromDoc(TPDFDoc* doc, uint32_t number);
ORVO_API void CosPurgeFromDoc(TPDFDoc* doc, uint32_t number);

/* Opening existing files. The document reads its objects from the source
   on demand: a caller's stream must stay open, and a caller's buffer must
   stay unchanged, until PDFDocClose. */
ORVO_API TPDFDoc* PDFDocLoadFromStream(TPDFLib* lib, TULStream* stream);
ORVO_API TPDFDoc* PDFDocLoadFromFile(TPDFLib* lib, const char* path);
ORVO_API TPDFDoc* PDFDocLoadFromBuffer(TPDFLib* lib, const void* buffer, uint32_t size);
/* The highest object number the document's table covers; numbers 1 to it
   may be passed to CosGetFromDoc (free ones give the null object). */
ORVO_API uint32_t PDFDocGetObjectCount(TPDFDoc* doc);

ORVO_EXTERN_C_END

#endif

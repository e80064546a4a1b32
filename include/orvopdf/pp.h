#ifndef ORVOPDF_PP_H
#define ORVOPDF_PP_H

#include "orvopdf/types.h"

ORVO_EXTERN_C_BEGIN

/* Context creation and end. */
ORVO_API TPDFLib* InitPDFLibrary(void);
ORVO_API TPDFLib* InitPDFLibraryWithParams(void* reserved1, void* reserved2, TPDFAllocProc allocate,
                                           TPDFReallocProc reallocate, TPDFFreeProc free,
                                           TPDFErrorProc errorCallback, void* userData);
ORVO_API void DonePDFLibrary(TPDFLib** lib);

/* Errors and exception frames.
   Typical use:
     if (setjmp(*PPPushExceptionBuffer(lib)) == 0) { ...; PPPopExceptionBuffer(lib); }
     else { code = PPGetLastError(lib); }                                            */
ORVO_API void* PPCallException(TPDFLib* lib, TPDFErrorCode code);
ORVO_API TPDFErrorCode PPGetLastError(TPDFLib* lib);
ORVO_API TPDFExceptionBuffer* PPPushExceptionBuffer(TPDFLib* lib);
ORVO_API uint32_t PPPopExceptionBuffer(TPDFLib* lib);
ORVO_API uint32_t QNGetErrorStr(TPDFErrorCode code, char* buffer);

/* Lists. */
ORVO_API TPDFList* PDFListNew(TPDFLib* lib, uint32_t capacity);
ORVO_API void PDFListSetCapacity(TPDFList* list, uint32_t capacity);
ORVO_API uint32_t PDFListAppend(TPDFList* list, void* item);
ORVO_API void PDFListFree(TPDFList* list);
ORVO_API TPDFRecordList* PDFRecordListNew(TPDFLib* lib, uint32_t itemSize, uint32_t capacity);
ORVO_API void PDFRecordListSetCapacity(TPDFRecordList* list, uint32_t capacity);
ORVO_API uint32_t PDFRecordListAppend(TPDFRecordList* list, const void* record);
ORVO_API void PDFRecordListFree(TPDFRecordList* list);

ORVO_EXTERN_C_END

#endif

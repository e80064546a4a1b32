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

/* Errors and exception frames. A raise jumps to the innermost frame; with
   none it calls the context's error callback, after which the failing call
   returns a null or zero result; with no callback either, it ends the
   process with exit status 1 after writing one line to standard error, the
   text QNGetErrorStr gives and the code:
     orvopdf: General Level ( Cannot Open File ) [0x00003]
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

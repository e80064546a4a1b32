#ifndef ORVOPDF_TYPES_H
#define ORVOPDF_TYPES_H

#include <setjmp.h>
#include <stddef.h>
#include <stdint.h>

#include "orvopdf/export.h"

/* The library context: allocator, error state, atoms. Opaque to callers. */
typedef struct TPDFLib TPDFLib;

/* (level << 16) | index; levels 0 General, 1 Cos Object, 2 File, 3 Page,
   4 Document, 5 Signature. */
typedef uint32_t TPDFErrorCode;

/* An interned PDF name, dense from 0 within a context. */
typedef uint32_t TULAtom;

/* One frame of the context's exception stack: a setjmp buffer. */
typedef jmp_buf TPDFExceptionBuffer;

/* Memory callbacks of a context. Sizes are 32-bit. */
typedef void* (*TPDFAllocProc)(uint32_t size);
typedef void* (*TPDFReallocProc)(void* block, uint32_t size);
typedef void (*TPDFFreeProc)(void* block);

/* Called on a raise when no frame is pushed; its result is what
   PPCallException returns. */
typedef void* (*TPDFErrorProc)(TPDFLib* lib, TPDFErrorCode code, void* userData);

/* Growable list of pointers. */
typedef struct TPDFList {
  void** items;
  uint32_t count;
  uint32_t capacity;
  TPDFLib* lib;
} TPDFList;

/* Growable array of fixed-size records copied in by value. */
typedef struct TPDFRecordList {
  void* items;
  uint32_t count;
  uint32_t capacity;
  uint32_t itemSize;
  TPDFLib* lib;
} TPDFRecordList;

/* Engine file and stream: opaque. */
typedef struct TULFile TULFile;
typedef struct TULStream TULStream;

/* MSB-first bit writer over a stream; set up with currentByte 0, freeBits 8. */
typedef struct TULBitWriter {
  TULStream* stream;
  uint8_t currentByte;
  uint8_t freeBits;
} TULBitWriter;

/* Custom stream callbacks; every callback gets the context and the
   caller's handle first. */
typedef uint32_t (*TULStreamReadProc)(TPDFLib* lib, void* handle, void* destination, uint32_t length);
typedef uint32_t (*TULStreamWriteProc)(TPDFLib* lib, void* handle, const void* source, uint32_t length);
typedef uint32_t (*TULStreamGetPositionProc)(TPDFLib* lib, void* handle);
typedef uint32_t (*TULStreamSetPositionProc)(TPDFLib* lib, void* handle, uint32_t position);
typedef uint32_t (*TULStreamGetSizeProc)(TPDFLib* lib, void* handle);
typedef int (*TULStreamReadCharProc)(TPDFLib* lib, void* handle);
typedef int (*TULStreamLookCharProc)(TPDFLib* lib, void* handle);

typedef struct TPDFRect {
  double xl, yl, xr, yr;
} TPDFRect;

#endif

#ifndef ORVOPDF_UL_H
#define ORVOPDF_UL_H

#include "orvopdf/types.h"

ORVO_EXTERN_C_BEGIN

/* Memory through the context. */
ORVO_API void* ULMemAlloc(TPDFLib* lib, size_t size);
ORVO_API void* ULMemRealloc(TPDFLib* lib, void* block, size_t size);
ORVO_API void ULMemFree(TPDFLib* lib, void* block);

/* Atoms. */
ORVO_API TULAtom ULStringToAtom(TPDFLib* lib, const char* text);
ORVO_API const char* ULAtomToString(TPDFLib* lib, TULAtom atom);
ORVO_API uint32_t ULGetAtomCount(TPDFLib* lib);
ORVO_API int ULExistsAtomForString(TPDFLib* lib, const char* text);
ORVO_API void ULClearAtoms(TPDFLib* lib);
/* The atom of a standard key through the context's cache slot (0..400). */
ORVO_API TULAtom ULCachedAtom(TPDFLib* lib, uint32_t slot, const char* key);

/* Files. Mode 0 reads (the whole file is loaded), mode 1 creates or truncates
   for writing through a 16 KB buffer. */
ORVO_API TULFile* ULFileOpen(TPDFLib* lib, const char* name, int mode);
ORVO_API void ULFileClose(TULFile* file);
ORVO_API uint32_t ULFileRead(TULFile* file, void* destination, uint32_t length);
ORVO_API uint32_t ULFileWrite(TULFile* file, const void* source, uint32_t length);
ORVO_API int ULFileGetChar(TULFile* file);
ORVO_API int ULFileLookChar(TULFile* file);
ORVO_API uint32_t ULFileGetPosition(TULFile* file);
ORVO_API uint32_t ULFileSetPosition(TULFile* file, uint32_t position);
ORVO_API uint32_t ULFileGetSize(TULFile* file);

/* Streams. */
ORVO_API TULStream* ULStreamFileNew(TPDFLib* lib, const char* name, int mode);
ORVO_API TULStream* ULStreamFileHandleNew(TPDFLib* lib, TULFile* file);
ORVO_API TULStream* ULStreamMemNew(TPDFLib* lib, uint32_t capacity);
ORVO_API TULStream* ULStreamMemReadOnlyNew(TPDFLib* lib, const void* buffer, uint32_t size);
/* A stream over the caller's routines, each called with the context and
   `handle` first; a routine may raise with PPCallException. Positions are
   offsets from the start of the content, and setPosition must reach any of
   them: the engine seeks back and forth.
   Reading: readBuffer may hand out fewer bytes than asked, as a pipe or a
   socket does; the engine calls it again until it has what it asked for or
   the routine returns 0, which is the end of the stream (ULStreamReadBuffer
   makes one call and returns its count). Fonts, images and PFX files read
   from the stream need readBuffer, getPosition, setPosition and getSize,
   and images lookChar for their first byte. PDFDocLoadFromStream needs all
   six reading routines (readBuffer, getPosition, setPosition, getSize,
   readChar, lookChar) and refuses a stream without any of them with
   0x10012; the document reads objects from the stream until it is closed.
   Writing: writeBuffer and getPosition. writeBuffer returns the bytes it
   took; a save to the stream raises 0x0000A when it takes fewer than it was
   given. */
ORVO_API TULStream* ULStreamCustomNew(TPDFLib* lib, TULStreamReadProc readBuffer,
                                      TULStreamWriteProc writeBuffer, TULStreamGetPositionProc getPosition,
                                      TULStreamSetPositionProc setPosition, TULStreamGetSizeProc getSize,
                                      TULStreamReadCharProc readChar, TULStreamLookCharProc lookChar,
                                      void* handle);
ORVO_API void ULStreamClose(TULStream* stream);
ORVO_API uint32_t ULStreamSetCapacity(TULStream* stream, uint32_t capacity);
ORVO_API void ULStreamClear(TULStream* stream, uint32_t capacity);
ORVO_API uint32_t ULStreamSetSize(TULStream* stream, uint32_t size);
ORVO_API uint32_t ULStreamSetPosition(TULStream* stream, uint32_t position);
ORVO_API uint32_t ULStreamGetPosition(TULStream* stream);
ORVO_API uint32_t ULStreamGetSize(TULStream* stream);
ORVO_API int ULStreamReadChar(TULStream* stream);
ORVO_API int ULStreamLookChar(TULStream* stream);
ORVO_API uint32_t ULStreamReadBuffer(TULStream* stream, void* destination, uint32_t length);
ORVO_API uint32_t ULStreamWriteBuffer(TULStream* stream, const void* source, uint32_t length);
ORVO_API void ULStreamWriteChar(TULStream* stream, uint8_t byte);
ORVO_API char* ULStreamReadLine(TULStream* stream);
ORVO_API uint32_t ULStreamCopyToStream(TULStream* source, TULStream* destination);
/* The content of a memory stream (null for other kinds). */
ORVO_API void* ULStreamGetBuffer(TULStream* stream);

/* Text forms. */
ORVO_API char* ULIntToStr(int32_t value, char* buffer);
ORVO_API void ULStreamWriteReal(TULStream* stream, double value);
ORVO_API uint32_t ULRealTextLength(double value);
ORVO_API char* ULEscapeName(TPDFLib* lib, const char* text);
ORVO_API void ULStreamWriteAtom(TPDFLib* lib, TULStream* stream, TULAtom atom);
ORVO_API char* ULEscapeString(TPDFLib* lib, const void* bytes, int32_t length);
ORVO_API uint16_t ULWinAnsiToUnicode(uint8_t byte);
ORVO_API uint8_t ULUnicodeToWinAnsi(uint16_t codeUnit);
ORVO_API void ULStreamWriteBigEndian(TULStream* stream, uint32_t value, uint32_t width);
ORVO_API void ULBitWriterPut(TULBitWriter* writer, uint32_t value, uint32_t count);

/* Stream filters. Each decoding step writes to `output` at its position.
   Flate decoding takes the whole content of a memory stream; the others read
   `source` from its start. A predictor other than 1 is undone after Flate or
   LZW decoding with the given row layout. FlateEncode returns a new memory
   stream holding the zlib encoding of a memory stream's whole content. */
ORVO_API void ULStreamFlateDecode(TULStream* source, TULStream* output, int32_t predictor, int32_t columns,
                                  int32_t colors, int32_t bitsPerComponent);
ORVO_API void ULStreamLZWDecode(TULStream* source, TULStream* output, int32_t predictor, int32_t columns,
                                int32_t colors, int32_t bitsPerComponent, int32_t earlyChange);
ORVO_API void ULStreamASCII85Decode(TULStream* source, TULStream* output);
ORVO_API void ULStreamASCIIHexDecode(TULStream* source, TULStream* output);
ORVO_API TULStream* ULStreamFlateEncode(TULStream* source);

ORVO_EXTERN_C_END

#endif

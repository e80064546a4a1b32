#ifndef ORVOPDF_SIGN_H
#define ORVOPDF_SIGN_H

#include "orvopdf/types.h"

ORVO_EXTERN_C_BEGIN

/* A signing credential: an X.509 certificate and its RSA private key, taken
   from a PKCS#12 (PFX) file. Opaque; the caller frees it. */
typedef struct TPDFDigitalID TPDFDigitalID;

/* Load a credential with the file's password (NUL-terminated; null means the
   empty password). The MAC is checked first: a wrong password or a file
   without MAC raises 0x50007 "Bad Password". Failure returns null. */
ORVO_API TPDFDigitalID* PDFDigitalIDLoadFromFile(TPDFLib* lib, const char* fileName, const char* password);
/* The buffer is read in place and stays the caller's. */
ORVO_API TPDFDigitalID* PDFDigitalIDLoadFromBuffer(TPDFLib* lib, const void* buffer, uint32_t size,
                                                   const char* password);
/* Reads the whole stream from its start; the stream stays the caller's. */
ORVO_API TPDFDigitalID* PDFDigitalIDLoadFromStream(TPDFLib* lib, TULStream* stream, const char* password);
/* Frees the credential; null is ignored. */
ORVO_API void PDFDigitalIDFree(TPDFLib* lib, TPDFDigitalID* id);

ORVO_EXTERN_C_END

#endif

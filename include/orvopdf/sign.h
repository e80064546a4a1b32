#ifndef ORVOPDF_SIGN_H
#define ORVOPDF_SIGN_H

#include "orvopdf/cos.h"
#include "orvopdf/pbx.h"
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

/* The signature request a document carries until a signed save: opaque. */
typedef struct TPDFSignInfo TPDFSignInfo;

/* Attach a signature to be made at the next save: the PKCS#12 credential is
   loaded with the password and copied into the document, which replaces any
   earlier request. The signer name is the certificate's commonName. `mode`
   (low byte): 0 a bare PKCS#1 signature with the certificate beside it
   (adbe.x509.rsa_sha1), any other value a PKCS#7 SignedData
   (adbe.pkcs7.sha1). `fieldName` and `reason` may be null. On failure no
   signature is pending, an earlier request included; a save then writes
   the document unsigned. A document still waiting for its password raises
   0x20003.
   When `fieldName` is the full name of a signature field the document
   already holds without a value (a signature box made here, or one of a
   loaded form), the save signs that field, on its own widget, page and
   rectangle unless PDFPagePlaceSignature places it elsewhere; no second
   field of the name is made. The save refuses, writing nothing, a name that
   belongs to a field of another kind or to a node with fields below it
   (0x40011) and a signature field that is already signed (0x40016).
   A save rewrites the whole file, never appending to it: signing a loaded
   file that already holds a signature gives a file whose new signature is
   valid but whose earlier ones no longer match the bytes they signed
   (pdfsig: "Digest Mismatch"). */
ORVO_API void PDFDocAppendSignatureFromFile(TPDFDoc* doc, const char* fileName, const char* fieldName,
                                            const char* reason, int mode, const char* password);
/* The buffer is read in place and stays the caller's. */
ORVO_API void PDFDocAppendSignatureFromBuffer(TPDFDoc* doc, const void* buffer, int32_t size,
                                              const char* fieldName, const char* reason, int mode,
                                              const char* password);
/* Reads the whole stream from its start; the stream stays the caller's. */
ORVO_API void PDFDocAppendSignatureFromStream(TPDFDoc* doc, TULStream* stream, const char* fieldName,
                                              const char* reason, int mode, const char* password);

/* Make the pending signature visible on page `page` (from 0) at `rect`, in
   default user space, and return a paint box on its appearance form, with
   `resolution` units per inch and the origin at the form's top-left corner.
   Draw on it and close it with PBXClose before saving. Raises 0x40015 when
   no signature is pending and 0x00007 for a page that does not exist or a
   resolution of 0; failure returns null. */
ORVO_API TPBX* PDFPagePlaceSignature(TPDFDoc* doc, int32_t page, TPDFRect* rect, uint32_t resolution);

ORVO_EXTERN_C_END

#endif

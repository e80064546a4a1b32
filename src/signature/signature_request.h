// The signature request a document carries until a signed save consumes it:
// the signer's credential (a private copy), the texts and placement of the
// signature, and the value that will fill the signature dictionary's
// Contents, prepared at its final size.
#pragma once

#include <cstdint>

#include "document/document.h"
#include "orvopdf/sign.h"
#include "signature/digital_id.h"
#include "signature/pkcs7.h"

// Raw mode (0): a bare PKCS#1 signature with the certificate beside it;
// any other value: a PKCS#7 SignedData.
typedef uint8_t TPDFSignMode;

struct TPDFSignInfo {
  TPDFLib* lib;
  // A PDF text string (PDFDocEncoding bytes, or UTF-16BE after FE FF), so
  // it may hold zero bytes: kept with its length, plus one zero byte.
  uint8_t* signerName;
  uint32_t signerNameLength;
  char* reason;     // or null
  char* fieldName;  // or null
  int32_t page;
  TPDFRect rect;
  TPDFSignMode mode;
  // Mode non-zero: a TPKCS7ContentInfo whose cache is the Contents buffer;
  // mode 0: a TPDFRawSignature whose DER bytes are.
  void* contents;
  TPDFDigitalID* credential;
  TCosObj* widget;
  TCosObj* signatureDict;
  uint8_t visible;
  TCosObj* appearance;
  // The widget is that of a field the form had before the save, so it is
  // in the form's tree already.
  uint8_t prepared;
  // The page a visible signature was placed on, which it keeps whatever
  // pages leave the list before it: null until placed, the document's
  // null object once that page is deleted.
  TCosObj* pageDict;
};

namespace orvo::signature {

// The request of a document, or null when none is attached.
inline TPDFSignInfo* SignInfoOf(TPDFDoc* doc) { return static_cast<TPDFSignInfo*>(doc->signRequest); }

// Empty signer name, no texts, page 0, zero rectangle, raw mode, no
// prepared contents, an empty credential, invisible, the null object as
// appearance. Not attached to the document.
TPDFSignInfo* PDFSignInfoNew(TPDFDoc* doc);
// Frees the texts, the prepared contents, the credential (all wiped where
// they hold secrets) and the record. The widget, signature dictionary and
// appearance belong to the document and stay. Null-safe.
void PDFSignInfoFree(TPDFLib* lib, TPDFSignInfo* request);

// A null request or text is ignored; otherwise the old text is replaced by
// a copy.
void PDFSignInfoSetName(TPDFSignInfo* request, const char* text);
void PDFSignInfoSetReason(TPDFSignInfo* request, const char* text);
void PDFSignInfoSetFieldName(TPDFSignInfo* request, const char* text);
// The signer name as bytes of a PDF text string.
void PDFSignInfoSetNameBytes(TPDFSignInfo* request, const uint8_t* bytes, uint32_t length);

// Replaces the request's credential by a deep copy of `credential`, and
// takes the signer name from its certificate's first commonName (kept as
// it was when the subject has none). A credential without certificate or
// key raises 0x50002.
void PDFSignInfoSetDigitalID(TPDFLib* lib, TPDFSignInfo* request, TPDFDigitalID* credential);

// The directory string of a commonName as a PDF text string: ASCII stays
// as it is, BMPString, UniversalString and non-ASCII UTF8String become
// UTF-16BE after the FE FF mark, other string types keep their bytes.
ctx::String DirectoryStringToPdfText(TPDFLib* lib, const TASN1String* value);

// What the request does when an object of the table is freed
// (document_hooks.h): a widget or signature dictionary that goes is
// forgotten and made anew by the next signing save; an appearance that
// goes leaves the signature without one; when the page a visible
// signature was placed on goes, a signing save raises 0x00007 until the
// signature is placed again.
void ForgetSignRequest(TPDFDoc* doc, const TCosObj* object);

// Builds the Contents buffer of the request at its final size (after
// freeing earlier prepared contents).
void PDFDocPrepareSignatureContents(TPDFDoc* doc);

// The three ways to attach a request: the credential is loaded with the
// password, copied into a new request that replaces any earlier one, and
// freed again whatever happens. On failure no signature is pending.
void PDFDocAppendSignatureFromStream(TPDFDoc* doc, TULStream* stream, const char* fieldName,
                                     const char* reason, int mode, const char* password);
void PDFDocAppendSignatureFromFile(TPDFDoc* doc, const char* fileName, const char* fieldName,
                                   const char* reason, int mode, const char* password);
void PDFDocAppendSignatureFromBuffer(TPDFDoc* doc, const void* buffer, int32_t size, const char* fieldName,
                                     const char* reason, int mode, const char* password);

// Detaches and frees the document's request and clears the pending flag
// (after a signed save, or when attaching fails).
void PDFDocDropSignatureRequest(TPDFDoc* doc);

// The Contents buffer (its bytes and length) of a prepared request; null
// and 0 when nothing is prepared.
uint8_t* SignatureContentsBuffer(TPDFSignInfo* request, uint32_t* length);

}  // namespace orvo::signature

// The signing facade: two C++ classes for applications that only want to
// sign a PDF file in a few calls.
//
//   Orvo10PdfDoc doc(0);
//   doc.LoadFromFile(input);
//   doc.AppendSignatureFromFile(pfx, field, reason, password);
//   doc.PlaceSignature(0, rect, 0);   // optional: a visible signature
//   doc.SaveToFile(output);
//   doc.Close();
//
// Every object works in the one context of gPdfHelper, made when the
// library is loaded; its error callback discards errors, so no member ever
// ends the process or jumps. A member that fails returns 0 (or null) and
// leaves the code as the context's last error (PPGetLastError(doc.context)).
// All objects share that context: use them from one thread at a time.
//
// The signatures made are SHA-1 signatures (adbe.pkcs7.sha1 for the
// PKCS#7 form these members make); PAdES and SHA-256 signatures are not
// made. SaveToFile rewrites the whole file, never appending to it: signing
// a loaded file that is already signed leaves its earlier signatures no
// longer matching the bytes they signed (pdfsig: "Digest Mismatch"); the
// new signature is valid.
//
// This header is C++ only; orvopdf.h, which it includes, is the C
// interface.
#ifndef ORVOPDF_FACADE_HPP
#define ORVOPDF_FACADE_HPP

#include <cstdint>

#include "orvopdf/orvopdf.h"

// The two halves of a signing credential, as the facade hands them out.
struct TPDFPfx {
  void* certificate;  // TX509Cert*, or null
  void* privateKey;   // TRSAKey*, or null
};

// A signature context: the library context and a credential holder; the
// other fields are zero when it is made.
struct sig_Context {
  TPDFLib* context;
  TPDFPfx* pfx;
  int32_t state;
  int32_t reserved;
};

// Number (-1 for none) and generation of a file's linearization dictionary.
// The name is the one callers compile against.
struct _t_PDFID {  // NOLINT(bugprone-reserved-identifier)
  int32_t number;
  int32_t generation;
};

// Owns the process-wide library context. The destructor does nothing: the
// context lives until the process ends.
class ORVO_API Orvo10PdfHelper {
 public:
  Orvo10PdfHelper();
  ~Orvo10PdfHelper();
  Orvo10PdfHelper& operator=(const Orvo10PdfHelper& other);  // copies the context pointer

  TPDFLib* context;  // null when it could not be made
};

// Formats the code's text and discards it; returns the text's length.
ORVO_API void* PdfHelperErrorCallback(TPDFLib* lib, TPDFErrorCode code, void* userData);

// Built when the library is loaded, before any exported function can run.
extern ORVO_API Orvo10PdfHelper gPdfHelper;

// A document wrapper. It owns nothing by itself: the destructor does
// nothing, and Close must be called to free the document. Assignment
// copies every member (the signer name too), so both objects then refer
// to the same document, streams and paint box; close through one of them
// only. Callers may rely on both behaviours.
class ORVO_API Orvo10PdfDoc {
 public:
  explicit Orvo10PdfDoc(int value);
  // Defined in the library, so that callers link to its exported symbol.
  ~Orvo10PdfDoc();  // NOLINT(performance-trivially-destructible)
  Orvo10PdfDoc& operator=(const Orvo10PdfDoc& other);

  // ---- The signing road ----
  // Loads a file; a document already held is closed first. 1, or 0.
  int LoadFromFile(char* path);
  // 0 without a document.
  int GetPageCount(void);
  // Attaches a PKCS#7 signature made at the next save. 1, or 0.
  int AppendSignatureFromFile(char* pfxPath, char* fieldName, char* reason, char* password);
  // Places the signature on page 0 at resolution 72: the rectangle's
  // left, top, right and bottom are the corners in default user space; the
  // two integers are not used. The paint box goes to `appearance`, which
  // SaveToFile and Close close. 1, or 0.
  int PlaceSignature(int unused1, tagRECT rect, int unused2);
  // Places the signature and returns a paint box on its appearance; the
  // caller closes it with PBXClose before saving. Null when placing or
  // signing is disabled or the placing failed.
  TPBX* PlaceSignature(unsigned long page, TPDFRect rect, unsigned long resolution);
  // Writes the path-closing operator on `appearance`. 1, or 0.
  int ClosePath(void);
  // The signed save; an open `appearance` box is closed first. 1, or 0.
  int SaveToFile(char* path);
  // Frees the document (with the stream it owns) and the open appearance
  // box. 1, or 0 when there was no document.
  int Close(void);

  // ---- Signer and credential ----
  // A credential the caller owns (PDFDigitalIDFree), or null.
  TPDFDigitalID* LoadSignatureFromFile(char* pfxPath, char* password);
  // Takes the credential's commonName as `signerName` (at most 255
  // characters). The copies of certificate and key it makes are wiped
  // and freed before it returns; the pending signature is not changed.
  void AssignDigitalID(void* credential);
  // AssignDigitalID of the credential in a PFX file, which is freed again.
  int UpdateSigner(char* pfxPath, char* password);
  // New records from the context, owned by the caller (ULMemFree).
  TPDFPfx* PDFPfxCreate(void);
  sig_Context* sig_CreateContext(void);
  // Builds the Contents placeholder of the pending signature again. 0 when
  // signing is disabled, nothing is pending, or it failed.
  int CreateSignContents(void);

  // ---- Document structure ----
  // The catalog's AcroForm with its DR, both made when missing. 1, or 0.
  int SetAcroForm(void*& acroForm);
  // The value of an integer object; 0 for anything else.
  int CosIntValue(void* object);
  // Stores `value` under `key` in a dictionary; a null value removes the
  // key. 1, or 0 when refused.
  int CosDictAppendA(void* dict, char* key, void* value);
  // The same with the value behind a pointer; a null pointer is refused.
  int CosDictAppendA(void* dict, char* key, void** value);
  void* CosDictValueByNameA(void* dict, char* key);
  void* CosNameNewA(char* text);

  // ---- Loading pieces ----
  // Opens `path` in `lib` (which must be this object's context) and loads
  // it; the document owns the stream. 1, or 0.
  int PDFDocLoadFromFile(void* lib, char* path);
  // Loads from the caller's stream, which must stay open until Close. 1, or 0.
  int PDFDocLoadFromStream(void* stream);
  // Reads the header line of the read stream into the document; a line
  // without "%PDF-1." is refused. 1, or 0.
  int ULCheckDocumentHeader(void);
  // Fills `id` from the read stream's first object (number -1: not
  // linearized) and sets the document's linearized flag. 1, or 0.
  int ULCheckLinearization(_t_PDFID* id);
  // A line of the stream (the caller frees it through the context), or null.
  char* ULStreamReadLine(void* stream);
  // Of the size stream member; the argument is not used.
  uint32_t ULStreamGetSize(void* unused);
  uint32_t ULStreamGetPosition(void* unused);
  uint32_t ULFileGetSize(void* file);
  uint32_t ULFileGetPosition(void* file);

  // ---- Members, in this order ----
  TPDFDoc* document;
  TPDFLib* context;
  TULStream* readStream;
  int32_t signingEnabled;
  TPDFDoc* workingDocument;
  TULStream* sizeStream;
  int32_t constructionValue;
  int32_t placingEnabled;
  TPBX* appearance;
  char signerName[256];
};

#endif

// Opening existing files: the header, the linearization sniff, the last
// "startxref", the cross-reference chain (xref_reader.h), the trailer and
// the hand-off to the security handler. Objects are read later, on demand,
// by the object table.
#pragma once

#include <cstdint>

#include "document/document.h"

namespace orvo::doc {

// The document does not own `stream`, which must stay open until the
// document is closed.
TPDFDoc* LoadFromStream(TPDFLib* lib, TULStream* stream);
// The document owns the stream made over the file or the caller's buffer
// (the buffer itself stays the caller's and must outlive the document).
TPDFDoc* LoadFromFile(TPDFLib* lib, const char* path);
TPDFDoc* LoadFromBuffer(TPDFLib* lib, const void* buffer, uint32_t size);

// Pieces of loading, for tests.
struct HeaderInfo {
  uint32_t offset;  // of the '%' within the first line
  int32_t minorVersion;
};
HeaderInfo ReadHeader(TPDFDoc* doc);
// The offset the last "startxref" line gives.
int64_t FindStartXRef(TPDFDoc* doc);

// The numbers the kept trailer gives (0 when absent; `encrypt` is 0 also
// for a direct Encrypt dictionary).
struct TrailerRefs {
  uint32_t root;
  uint32_t info;
  uint32_t encrypt;
};
TrailerRefs ReadTrailerRefs(TPDFDoc* doc, TCosObj* trailer);
// Sets Root and Info: resolved for an open file, the null object (with
// their numbers kept) for an encrypted one.
void ResolveTrailerObjects(TPDFDoc* doc, const TrailerRefs& refs);

// The hand-off to the security handler for the trailer's Encrypt: the
// object `encryptNumber` names, or with number 0 a dictionary the trailer
// holds directly (neither: the file is not encrypted). It either accepts
// the handler, filling the security state and leaving the document
// encrypted and not opened, or raises 0x1001A / 0x1001B.
void HandOffEncryption(TPDFDoc* doc, uint32_t encryptNumber, TCosObj* trailer);

}  // namespace orvo::doc

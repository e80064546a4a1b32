// The plain writer: the whole document as a header, every object once, a
// classic cross-reference table and the trailer. The pieces (the output
// sink that counts positions, the framing of one object, the table and
// the trailer) are shared by the other layouts and by a signing pass,
// which writes the tail of the file into a staging buffer to find the
// signature's place before the bytes go out.
#pragma once

#include <cstdint>

#include "core/memory.h"
#include "document/document.h"
#include "document/object_table.h"
#include "document/save_security.h"

namespace orvo::doc {

// What a save asks of the signature subsystem, which comes after the
// document in the build order: installed on the document with a signature
// request. The writer hashes nothing itself; it hands every byte outside
// the tail to `absorb` in output order and the tail, serialised once in
// memory, to `sign`.
struct SaveSignatureOps {
  // Before anything is written (and before renumbering): the signature
  // dictionary, the widget on its page and the form field.
  void (*prepare)(TPDFDoc* doc);
  // The signature dictionary made by prepare; its number is read after
  // renumbering. The null object when nothing is to be signed.
  TCosObj* (*dictionary)(TPDFDoc* doc);
  // A new digest of the signed bytes, released by `release` on every path.
  void* (*begin)(TPDFDoc* doc);
  void (*absorb)(void* state, const void* bytes, uint32_t length);
  // `tail` holds the file from position `tailStart` to its end; the
  // signature dictionary's framed object starts `objectOffset` bytes into
  // it and is `objectLength` bytes long. Writes ByteRange and the signature
  // value over their reserved text in place, after hashing what the
  // signature covers.
  void (*sign)(TPDFDoc* doc, void* state, uint8_t* tail, uint32_t tailLength, uint32_t tailStart,
               uint32_t objectOffset, uint32_t objectLength);
  void (*release)(TPDFDoc* doc, void* state);  // never raises
  // After a signed save has reached its output: the request is consumed.
  void (*finish)(TPDFDoc* doc);
};

// Receives every byte a sink hands on, in output order.
using OutputTap = void (*)(void* user, const void* bytes, uint32_t length);

// Where a writer's bytes go, and the position each one lands at. Writing
// into a caller's memory stream goes straight in; any other output is
// staged in a block of memory and handed on in large writes.
class OutputSink {
 public:
  OutputSink(TPDFLib* lib, TULStream* out);
  // Writes straight into memory stream `out`, whose first byte lands at
  // output position `origin`.
  OutputSink(TPDFLib* lib, TULStream* out, uint64_t origin);
  ~OutputSink();
  OutputSink(const OutputSink&) = delete;
  OutputSink& operator=(const OutputSink&) = delete;

  TPDFLib* Lib() const { return lib_; }
  // The stream the next bytes are written into.
  TULStream* Stream() const { return target_; }
  // The output position of the next byte. Raises 0x0000A once it no
  // longer fits the 32-bit offsets of the object table.
  uint32_t Position();
  void Put(const void* bytes, uint32_t length);
  void Put(const char* text);
  void PutUnsigned(uint64_t value);
  // Copies a stream's whole data; a large one goes out on its own, a
  // staging block at a time.
  void PutData(TULStream* data);
  // Hands staged bytes on once the block is full enough.
  void MaybeFlush();
  void Flush();
  // Every byte from here on goes to `tap` as well (pass null to stop); the
  // output is then always staged, so the tap sees large blocks.
  void SetTap(OutputTap tap, void* user);

 private:
  void HandOn(const void* bytes, uint32_t length);

  TPDFLib* lib_;
  TULStream* out_;
  TULStream* stage_;   // null when writing straight into `out_`
  TULStream* target_;  // `stage_` or `out_`
  uint64_t base_;      // output position of the first staged byte
  uint64_t origin_;    // output position of the direct stream's first byte
  OutputTap tap_ = nullptr;
  void* tapUser_ = nullptr;
};

// What a file holds for an indirect object: the object itself, unless its
// whole value is a reference. Readers take no reference there (qpdf and
// MuPDF read the number alone, poppler a reference it does not follow),
// so the file holds the value that the reference names, found through any
// chain of such objects, or null where the chain ends at nothing or comes
// back on itself. Every object along the chain is left naming that end
// directly, so a save follows each chain once.
TCosObj* FileValue(TPDFDoc* doc, TCosObj* object);

// Writes object `number` with its framing ("N G obj", the text,
// "\nendobj\n"), records its offset in the table, and sets a stream's
// Length to the size of the data written.
void WriteFramedObject(TPDFDoc* doc, OutputSink& sink, uint32_t number, TCosObj* object);
// The same framing for an object that has no entry in the table (made for
// one save only); returns its offset.
uint32_t WriteFramed(OutputSink& sink, uint32_t number, uint16_t generation, TCosObj* object);
// Makes a stream's Length a direct integer equal to its data's size.
// Returns true when an indirect Length was replaced.
bool FixStreamLength(TCosObj* stream);
// The classic cross-reference table for the whole table.
void WriteXRefTable(TPDFDoc* doc, OutputSink& sink);
// "trailer", the dictionary, "startxref", the offset and "%%EOF".
void WriteTrailer(OutputSink& sink, TCosObj* trailer, uint32_t xrefOffset);

// The header line and the binary comment, with the version the save's
// security allows for.
void WriteHeader(OutputSink& sink, const SaveSecurity& security);

// The trailer dictionary of a save: Size, Root, Info, Encrypt, ID.
TCosObj* NewTrailer(TPDFDoc* doc, const SaveSecurity& security);

// Drops unreachable objects and renumbers the rest densely from 1. A
// failure may leave objects dropped and loaded, but never a table half
// renumbered.
void CompactObjects(TPDFDoc* doc);

// Bytes WriteFramedObject writes for `object` as number `number`.
uint32_t FramedLength(TPDFDoc* doc, uint32_t number, TCosObj* object);
// Decimal digits of a value.
uint32_t DecimalDigits(uint64_t value);

// True when the next save writes a signature: a request is pending and the
// signature subsystem installed its save steps.
bool SigningPending(TPDFDoc* doc);

// The plain writer; with a pending signature, in signing mode: everything
// before the signature dictionary streams out through the digest, the tail
// (the dictionary and what follows it, the table and the trailer) is
// serialised once in memory, signed in place and written.
void SavePlain(TPDFDoc* doc, TULStream* out);

}  // namespace orvo::doc

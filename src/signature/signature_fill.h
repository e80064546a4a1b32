// Completing a signature once the signed bytes are known: the ByteRange
// values, the signature value in the reserved Contents, and the same over a
// file serialised in memory.
#pragma once

#include <cstdint>

#include "signature/sha1.h"
#include "signature/signature_request.h"

namespace orvo::signature {

// Sets ByteRange to [0 contentsStart contentsEnd fileLength-contentsEnd]:
// `contentsStart` is the position of the `<` opening the Contents value,
// `contentsEnd` the position just after its `>`. Raises 0x50001 when the
// positions are not in order, a value exceeds the largest PDF integer, or
// the new text would be wider than the reserved width; the array is then
// unchanged. Does nothing without a pending request and its dictionary.
void PDFDocSetSignatureByteRange(TPDFDoc* doc, uint32_t contentsStart, uint32_t contentsEnd,
                                 uint32_t fileLength);

// Completes and signs the prepared value with the 20-byte SHA-1 digest of
// the byte ranges and replaces Contents with its hexadecimal string, of the
// unchanged length. Anything but a 20-byte digest, or a value that would not
// fit its reserved space, raises 0x50001 and changes nothing in the
// dictionary. Does nothing without a pending request and its dictionary.
void PDFDocFillSignatureContents(TPDFDoc* doc, const uint8_t* digest, int32_t digestLength);

// Signs a whole file serialised in memory, in place. `objectOffset` is the
// position of the signature dictionary's object ("N G obj<<..."). Finds the
// reserved Contents and ByteRange inside that object's text, checks that
// they have the widths reserved for them (else 0x50001 before anything is
// written),
// writes ByteRange, hashes every byte outside the Contents value, fills the
// signature and writes its hexadecimal digits over the reserved ones.
void PDFDocSignSerializedFile(TPDFDoc* doc, uint8_t* file, uint32_t length, uint32_t objectOffset);

// The same over the tail of a file: `sha` has absorbed every byte before
// it, `tail` holds the `length` bytes from file position `tailStart` to the
// end, with the signature dictionary's object at `objectOffset` inside it.
// `objectLength` is that framed object's length as written (an encrypted
// copy measures differently from the dictionary), or 0 to measure the
// dictionary itself. Finishes `sha`.
void SignSerializedTail(TPDFDoc* doc, TSHA1Context* sha, uint8_t* tail, uint32_t length, uint32_t tailStart,
                        uint32_t objectOffset, uint32_t objectLength);

}  // namespace orvo::signature

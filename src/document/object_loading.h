// Loading objects from the source: an entry's object read where the
// cross-reference data place it, the members of object streams, the end
// of a stream found by one pass over the source, and the allowances that
// bound what opening a file may decode and make.
#pragma once

#include <cstdint>

#include "core/stream.h"

#include "document/document.h"

namespace orvo::doc {

// The most one decode may produce now: while the file is being opened,
// no more than its load allowance still holds; later the context's limit.
uint32_t LoadDecodeLimit(TPDFDoc* doc);
// Takes `bytes` decoded (or read) while opening from the load allowance;
// false when they are more than it still holds.
bool ChargeLoadDecode(TPDFDoc* doc, uint64_t bytes);
// The bytes of a stream the reader reads itself (an object stream, a
// cross-reference stream): decoded within `limit` and charged to the load
// allowance when it is filtered, else a view of its data, so that reading
// moves nothing of the stream object.
core::StreamPtr ReaderData(TPDFDoc* doc, TCosObj* stream, uint32_t limit);

// The object allowance for a parser reading now: while the file is being
// opened, the reader's; null later.
uint64_t* LoadObjectAllowance(TPDFDoc* doc);

// The reader notes each object stream that the cross-reference data name
// as holding objects: only such a stream is unpacked when it is asked for
// itself, since any other stream may say /Type /ObjStm.
void NoteObjectStream(TPDFDoc* doc, uint32_t number);

// Unpacks every member of an object stream that the table expects there.
// `streamNumber` is the stream's own object number.
void UnpackObjectStream(TPDFDoc* doc, TCosObj* stream, uint32_t streamNumber);

// For the table's own files.

// Raises 0x20003 once the file is read but not opened.
void CheckOpened(TPDFDoc* doc);
// The table's findEndStream (cos::DocOps).
int64_t FindEndStream(TPDFDoc* doc, TULStream* s, uint32_t from);
// Reads an in-use entry from the source stream: "number generation obj"
// and the object after it. An object stream is unpacked (and the null
// object returned) when it is read for a member (`forMember`), or when the
// cross-reference data name it as one.
TCosObj* LoadFromSource(TPDFDoc* doc, uint32_t number, bool forMember);

}  // namespace orvo::doc

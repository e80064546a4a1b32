// Engine streams: a file, memory (growable, or read-only over a caller's
// buffer), or caller callbacks. The internal functions raise; the exported
// ULStream* functions wrap them.
#pragma once

#include <cstdint>

#include "core/api.h"
#include "core/memory.h"
#include "orvopdf/types.h"

struct TULStream {
  uint32_t kind;  // StreamKind
  TPDFLib* lib;
  uint8_t readOnly;
  // file
  TULFile* file;
  uint8_t ownsFile;
  // memory
  uint8_t* buffer;
  uint32_t size;
  uint32_t capacity;
  uint32_t position;
  // The buffer lies in bytes owned elsewhere (a loaded file): it is copied
  // into memory of the stream's own before the first change.
  uint8_t borrowed;
  // custom
  void* handle;
  TULStreamSetPositionProc setPosition;
  TULStreamGetPositionProc getPosition;
  TULStreamGetSizeProc getSize;
  TULStreamReadProc readBuffer;
  TULStreamWriteProc writeBuffer;
  TULStreamReadCharProc readChar;
  TULStreamLookCharProc lookChar;
  // What StreamVersion handed out for the present content, or 0; see there.
  uint64_t version;
  // The buffer was handed to the client, who may change it unseen.
  uint8_t exposed;
};

namespace orvo::core {

enum StreamKind : uint32_t { kStreamFile = 0, kStreamMemory = 1, kStreamCustom = 2 };

TULStream* StreamFileNew(TPDFLib* lib, const char* name, int mode);
TULStream* StreamFileHandleNew(TPDFLib* lib, TULFile* file);
TULStream* StreamMemNew(TPDFLib* lib, uint32_t capacity);
TULStream* StreamMemReadOnlyNew(TPDFLib* lib, const void* buffer, uint32_t size);
TULStream* StreamCustomNew(TPDFLib* lib, TULStreamReadProc readBuffer, TULStreamWriteProc writeBuffer,
                           TULStreamGetPositionProc getPosition, TULStreamSetPositionProc setPosition,
                           TULStreamGetSizeProc getSize, TULStreamReadCharProc readChar,
                           TULStreamLookCharProc lookChar, void* handle);
// Null-safe. Raises 0x0000A (after freeing) when an owned file's last
// write failed.
void StreamClose(TULStream* s);

uint32_t StreamSetCapacity(TULStream* s, uint32_t capacity);
void StreamClear(TULStream* s, uint32_t capacity);
uint32_t StreamSetSize(TULStream* s, uint32_t size);
uint32_t StreamSetPosition(TULStream* s, uint32_t position);
uint32_t StreamGetPosition(TULStream* s);
uint32_t StreamGetSize(TULStream* s);
int StreamReadChar(TULStream* s);
int StreamLookChar(TULStream* s);
// One read: what the stream hands out at once, which a client's routine
// may cut short. This is the exported read; the engine reads with
// StreamReadFully.
uint32_t StreamRead(TULStream* s, void* destination, uint32_t length);
// Reads until `length` bytes arrived or the stream gives nothing more. A
// client's read routine may deliver a request in pieces, as a pipe or a
// socket does, so every read of the engine goes through here; the result is
// short only at the end of the stream.
uint32_t StreamReadFully(TULStream* s, void* destination, uint32_t length);
// The exported write: the bytes the stream took, which is 0 for a
// read-only stream and may be short for a client stream. Raises only on
// allocation and on a failed file write.
uint32_t StreamWriteBuffer(TULStream* s, const void* source, uint32_t length);
// The engine's writers go through these: they write all bytes or raise
// 0x0000A, so a save can never report success after writing less.
uint32_t StreamWrite(TULStream* s, const void* source, uint32_t length);
void StreamWriteChar(TULStream* s, uint8_t byte);
void StreamWriteText(TULStream* s, const char* text);
// Allocated from the context; the caller frees it.
char* StreamReadLine(TULStream* s);
// Copies the whole source to the destination's position; all or 0x0000A.
uint32_t StreamCopy(TULStream* source, TULStream* destination);
// The exported copy: what the destination took (0 for a read-only one).
uint32_t StreamCopyToStream(TULStream* source, TULStream* destination);

inline bool IsWritableMemory(const TULStream* s) { return s->kind == kStreamMemory && !s->readOnly; }

// Whether every read a parser makes can reach the stream's bytes: true for
// memory streams and read-mode files; a client's stream needs its six
// reading routines (block and byte reads, the look ahead, position, seek and
// size), since a missing one reads as the end or as position 0 and would
// give wrong bytes rather than an error.
bool StreamFullyReadable(const TULStream* s);

// The whole content of a stream that holds it in one block (memory
// streams, files read into memory): true with `data` and `size` set; false
// for other streams. The position is neither used nor changed.
bool StreamContiguousView(TULStream* s, const uint8_t** data, uint64_t* size);

// Makes an empty writable memory stream show `size` bytes at `data` without
// copying them. The bytes must outlive the stream, or its first change:
// writing, resizing or handing out its buffer copies them first.
void StreamBorrow(TULStream* s, const uint8_t* data, uint32_t size);
// Copies borrowed bytes into the stream's own memory; no-op otherwise.
void StreamOwn(TULStream* s);

// A writable memory stream for a decoder's output. While the system
// allocates, it starts with the large block a closed stream left with the
// context, if there is one, so that decoding stream after stream reuses
// memory already touched instead of faulting in fresh pages each time.
TULStream* StreamOutputNew(TPDFLib* lib);
// Gives back the room a decoder's output did not use. An output much
// smaller than a kept block it started with is copied into a block of its
// own size, and the kept block goes back to the context.
void StreamFitOutput(TULStream* s);

// The version of the stream's present content: a number of its context,
// handed out on first need from a count that only grows, that no stream
// holds again once the content changes or the stream closes. So a stream
// holding the version that was read with its bytes holds those bytes, and
// what was read from them can be kept under it. 0 for a stream whose
// changes cannot all be seen (not a memory stream, or one whose buffer the
// client was given).
uint64_t StreamVersion(TULStream* s);
// The version handed out for the present content, or 0 when none was:
// equal to a version read before only while the content is the same.
inline uint64_t StreamVersionGiven(const TULStream* s) { return s->version; }
// Marks the content as changing: the one step every write of the content
// takes first. Writers that reach past the stream functions into the
// buffer call it themselves. Dropping a version handed out is an edit of
// the context (edit_version.h).
void StreamTouch(TULStream* s);

// Closes and swallows a failure to flush: for owners on error paths, where
// an error is already on its way.
void StreamCloseQuietly(TULStream* s) noexcept;

// Owning handle for streams on error paths.
struct StreamCloser {
  void operator()(TULStream* s) const { StreamCloseQuietly(s); }
};
using StreamPtr = std::unique_ptr<TULStream, StreamCloser>;

}  // namespace orvo::core

template <>
struct orvo::api::Handle<TULStream> {
  static TPDFLib* Lib(TULStream* s) { return s->lib; }
};

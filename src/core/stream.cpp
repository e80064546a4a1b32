/*
 * Implements the engine's streams over three backings: memory buffers, files, and tables of client
 * callbacks. Each read, write, seek and size query is dispatched on the record's kind. Memory
 * streams carry most of the logic: they grow geometrically with zero-filled gaps, and borrowed
 * bytes are copied by StreamOwn before the first change. They also hold a version that StreamTouch
 * drops before any content change. Decoder outputs share one spare block with the context:
 * StreamOutputNew takes it, and StreamClose and StreamFitOutput offer large blocks back through
 * KeepSpare. The exported C functions at the end run the raising internal functions through
 * api::Call or api::CallOn, each given a fallback result.
 */
#include "core/stream.h"

#include <algorithm>
#include <cstring>

#include "core/api.h"
#include "core/context.h"
#include "core/edit_version.h"
#include "core/file.h"
#include "orvopdf/ul.h"

namespace orvo::core {

namespace {

// Sets only the kind and the context; the constructors below fill in the fields of their own kind.
TULStream* NewRecord(TPDFLib* lib, uint32_t kind) {
  auto* s = AllocRecord<TULStream>(lib);
  s->kind = kind;
  s->lib = lib;
  return s;
}

// Makes room for `end` bytes in a writable memory stream. Capacity grows
// geometrically so a run of small appends costs amortised constant time;
// the bytes between the old size and `end` are zeroed, so no stale heap
// contents ever reach a saved file.
void MemReserve(TULStream* s, uint32_t end) {
  // A borrowed buffer is first replaced by an own copy, so the realloc below never touches memory
  // owned elsewhere.
  StreamOwn(s);
  if (end > s->capacity) {
    // Example: capacity 100 and end 101 give 150; capacity 0 and end 10 give 10, raised to 64.
    // Callers here check their ends with EndOf, so the clamp to kMaxBlock still leaves want at or
    // above end.
    uint64_t want = static_cast<uint64_t>(s->capacity) + s->capacity / 2;
    if (want < end) want = end;
    if (want < 64) want = 64;
    if (want > kMaxBlock) want = kMaxBlock;
    void* p = MemRealloc(s->lib, s->buffer, static_cast<size_t>(want));
    // Buffer and capacity are assigned only after this check, so a raise leaves the stream as it
    // was.
    if (p == nullptr) Raise(s->lib, err::kNotEnoughMemory);
    s->buffer = static_cast<uint8_t*>(p);
    s->capacity = static_cast<uint32_t>(want);
  }
}

// Extends the content to `end`, zero-filling any gap past the old size
// up to `written`, where bytes about to be written begin (they need no
// zeros first).
void MemExtend(TULStream* s, uint32_t end, uint32_t written = UINT32_MAX) {
  if (end <= s->size) return;
  // The size changes below, so the content's version is dropped first.
  StreamTouch(s);
  MemReserve(s, end);
  // Example: size 10, end 20, written 15 gives fillTo 15; bytes 10 to 14 are zeroed and 15 to 19
  // are left for the caller. With the default `written`, the whole gap up to `end` is zeroed. When
  // writing starts inside the content, the max makes fillTo equal the size, so nothing is zeroed.
  const uint32_t fillTo = std::min(end, std::max(written, s->size));
  std::memset(s->buffer + s->size, 0, fillTo - s->size);
  s->size = end;
}

// Calls one of a client stream's routines with the context and handle
// first; `absent` when the stream has no such routine.
template <class R, class Fn, class... A>
R CallStreamClient(TULStream* s, Fn fn, R absent, A... args) {
  // A missing routine is never called; its fallback is returned as is.
  if (fn == nullptr) return absent;
  // The context and handle are read into locals so the lambda captures plain values, not the
  // stream record.
  TPDFLib* lib = s->lib;
  void* h = s->handle;
  return api::CallClient(lib, [fn, lib, h, args...] { return fn(lib, h, args...); });
}

// Blocks kept for decoder outputs: smaller ones come from the allocator's
// reused memory anyway; larger ones would hold much memory for the
// context's lifetime.
constexpr uint32_t kSmallestSpare = 128u << 10;
constexpr uint32_t kLargestSpare = 8u << 20;
// An output below this share of the kept block it started in is copied
// out, so the block is not held by a stream it far exceeds.
constexpr uint32_t kSpareShare = 4;

// Offers a closing stream's block to the context; true when it was kept
// (the block is then the context's).
bool KeepSpare(TPDFLib* lib, uint8_t* block, uint32_t size) {
  // The context keeps at most one block, and only a larger one replaces it. Example: the context
  // holds 1 MiB and is offered 4 MiB, so the 1 MiB block is freed and the 4 MiB one kept. On
  // false, the caller still owns the block and must free it.
  if (block == nullptr || size < kSmallestSpare || size > kLargestSpare || !SystemAllocates(lib) ||
      size <= lib->spareBlockSize)
    return false;
  MemFree(lib, lib->spareBlock);
  lib->spareBlock = block;
  lib->spareBlockSize = size;
  return true;
}

uint32_t EndOf(TULStream* s, uint32_t position, uint32_t length) {
  // The sum is taken in 64 bits so that position plus length cannot wrap around to a small end. An
  // end past kMaxBlock raises instead.
  const uint64_t end = static_cast<uint64_t>(position) + length;
  if (end > kMaxBlock) Raise(s->lib, err::kNotEnoughMemory);
  return static_cast<uint32_t>(end);
}

}  // namespace

TULStream* StreamFileNew(TPDFLib* lib, const char* name, int mode) {
  // A null name returns null without raising.
  if (name == nullptr) return nullptr;
  // Nothing is written yet, so closing the file on the error path cannot
  // fail: the allocation's error is the one reported.
  FilePtr file(FileOpen(lib, name, mode));
  // Until release, FilePtr closes the file if allocating the record raises.
  TULStream* s = NewRecord(lib, kStreamFile);
  s->file = file.release();
  // With ownsFile set, StreamClose also closes the file; mode 0 makes the stream read-only.
  s->ownsFile = 1;
  s->readOnly = mode == 0 ? 1 : 0;
  return s;
}

// The caller's file is wrapped without ownsFile, so closing the stream leaves the file open.
TULStream* StreamFileHandleNew(TPDFLib* lib, TULFile* file) {
  if (file == nullptr) Raise(lib, err::kInvalidObject);
  TULStream* s = NewRecord(lib, kStreamFile);
  s->file = file;
  s->readOnly = file->mode == 0 ? 1 : 0;
  return s;
}

TULStream* StreamMemNew(TPDFLib* lib, uint32_t capacity) {
  // StreamPtr closes the record if the buffer allocation below raises.
  StreamPtr s(NewRecord(lib, kStreamMemory));
  // A capacity of 0 leaves no buffer; the first write grows one.
  if (capacity > 0) {
    void* p = MemAlloc(lib, capacity);
    if (p == nullptr) Raise(lib, err::kNotEnoughMemory);
    s->buffer = static_cast<uint8_t*>(p);
    s->capacity = capacity;
  }
  return s.release();
}

TULStream* StreamOutputNew(TPDFLib* lib) {
  TULStream* s = NewRecord(lib, kStreamMemory);
  // The stream now owns the spare block. The context's slot is cleared so that no second stream is
  // handed the same block.
  if (lib->spareBlock != nullptr && SystemAllocates(lib)) {
    s->buffer = lib->spareBlock;
    s->capacity = lib->spareBlockSize;
    lib->spareBlock = nullptr;
    lib->spareBlockSize = 0;
  }
  return s;
}

void StreamFitOutput(TULStream* s) {
  // Read-only, borrowed and already exact buffers are left alone.
  if (!IsWritableMemory(s) || s->borrowed || s->capacity == s->size) return;
  TPDFLib* lib = s->lib;
  // Example: capacity 4 MiB holding 100 KiB. 100 KiB is under the 1 MiB share, the capacity lies
  // within the kept-block range and exceeds the context's spare, so the output moves to a 100 KiB
  // block and the 4 MiB block goes to the context. This test repeats KeepSpare's size and
  // allocator checks.
  if (s->capacity >= kSmallestSpare && s->size < s->capacity / kSpareShare && SystemAllocates(lib) &&
      s->capacity > lib->spareBlockSize && s->capacity <= kLargestSpare) {
    uint8_t* own = nullptr;
    // An empty output ends with a null buffer and capacity 0.
    if (s->size > 0) {
      own = static_cast<uint8_t*>(MemAlloc(lib, s->size));
      if (own == nullptr) Raise(lib, err::kNotEnoughMemory);
      std::memcpy(own, s->buffer, s->size);
    }
    KeepSpare(lib, s->buffer, s->capacity);
    s->buffer = own;
    s->capacity = s->size;
    return;
  }
  // Otherwise the buffer shrinks to the size unless it is a large block mostly in use. For
  // example, 4 MiB holding 3 MiB stays as it is, ready to be offered on close.
  if (s->capacity < kSmallestSpare || s->size < s->capacity / kSpareShare || !SystemAllocates(lib))
    StreamSetCapacity(s, s->size);
}

TULStream* StreamMemReadOnlyNew(TPDFLib* lib, const void* buffer, uint32_t size) {
  // A null buffer is accepted only for empty content.
  if (buffer == nullptr && size > 0) Raise(lib, err::kInvalidObject);
  TULStream* s = NewRecord(lib, kStreamMemory);
  // Being read-only keeps every writer off the caller's bytes, and StreamClose never frees them.
  s->readOnly = 1;
  s->buffer = static_cast<uint8_t*>(const_cast<void*>(buffer));
  s->size = s->capacity = size;
  return s;
}

TULStream* StreamCustomNew(TPDFLib* lib, TULStreamReadProc readBuffer, TULStreamWriteProc writeBuffer,
                           TULStreamGetPositionProc getPosition, TULStreamSetPositionProc setPosition,
                           TULStreamGetSizeProc getSize, TULStreamReadCharProc readChar,
                           TULStreamLookCharProc lookChar, void* handle) {
  // Any routine may be null; calls through a null one return 0 or -1 from CallStreamClient.
  TULStream* s = NewRecord(lib, kStreamCustom);
  s->readBuffer = readBuffer;
  s->writeBuffer = writeBuffer;
  s->getPosition = getPosition;
  s->setPosition = setPosition;
  s->getSize = getSize;
  s->readChar = readChar;
  s->lookChar = lookChar;
  s->handle = handle;
  return s;
}

void StreamClose(TULStream* s) {
  if (s == nullptr) return;
  // Dropping a handed-out version on close counts as an edit, like any other change.
  StreamTouch(s);
  TPDFLib* lib = s->lib;
  // The file is taken from the record before the record is freed.
  TULFile* file = (s->kind == kStreamFile && s->ownsFile) ? s->file : nullptr;
  // Only an own, writable buffer is freed or offered as the spare; read-only and borrowed bytes
  // belong elsewhere.
  if (IsWritableMemory(s) && !s->borrowed && !KeepSpare(lib, s->buffer, s->capacity)) MemFree(lib, s->buffer);
  MemFree(lib, s);
  // Closed last, so a failure it raises comes after all memory is released.
  if (file != nullptr) FileClose(file);
}

void StreamCloseQuietly(TULStream* s) noexcept {
  try {
    StreamClose(s);
  } catch (const EngineError&) {  // an error is already being reported
  }
}

bool StreamFullyReadable(const TULStream* s) {
  if (s->kind == kStreamMemory) return true;
  if (s->kind == kStreamFile) return s->file->mode == 0;
  return s->readBuffer != nullptr && s->readChar != nullptr && s->lookChar != nullptr &&
         s->getPosition != nullptr && s->setPosition != nullptr && s->getSize != nullptr;
}

bool StreamContiguousView(TULStream* s, const uint8_t** data, uint64_t* size) {
  if (s->kind == kStreamMemory) {
    *data = s->buffer;
    *size = s->size;
    return true;
  }
  if (s->kind == kStreamFile && s->file->mode == 0) {
    *data = s->file->view;
    *size = s->file->size;
    return true;
  }
  return false;
}

void StreamBorrow(TULStream* s, const uint8_t* data, uint32_t size) {
  // Only an empty writable stream may borrow, so no content is lost.
  if (!IsWritableMemory(s) || s->size != 0) Raise(s->lib, err::kInvalidObject);
  StreamTouch(s);
  // The old buffer is freed unless it was itself borrowed.
  if (!s->borrowed) MemFree(s->lib, s->buffer);
  s->buffer = const_cast<uint8_t*>(data);
  s->size = s->capacity = size;
  s->position = 0;
  s->borrowed = 1;
}

uint64_t StreamVersion(TULStream* s) {
  if (s->kind != kStreamMemory || s->readOnly || s->exposed) return 0;
  // Pre-increment makes the first version 1, leaving 0 to mean none.
  if (s->version == 0) s->version = ++s->lib->lastStreamVersion;
  return s->version;
}

void StreamTouch(TULStream* s) {
  // Only data given a version can be part of what was kept: dropping that
  // version is an edit.
  if (s->version == 0) return;
  // NoteEdit runs only when a version was handed out; a stream never asked for one changes without
  // counting as an edit.
  s->version = 0;
  NoteEdit(s->lib);
}

void StreamOwn(TULStream* s) {
  if (!s->borrowed) return;
  // Empty borrowed content becomes a null buffer. Afterwards capacity equals size, so any growth
  // reallocates.
  uint8_t* copy = nullptr;
  if (s->size > 0) {
    copy = static_cast<uint8_t*>(MemAlloc(s->lib, s->size));
    if (copy == nullptr) Raise(s->lib, err::kNotEnoughMemory);
    std::memcpy(copy, s->buffer, s->size);
  }
  s->buffer = copy;
  s->capacity = s->size;
  s->borrowed = 0;
}

uint32_t StreamSetCapacity(TULStream* s, uint32_t capacity) {
  if (!IsWritableMemory(s)) return 0;
  // Only cutting below the size changes content; growing keeps the version.
  if (s->size > capacity) StreamTouch(s);
  StreamOwn(s);
  // Capacity 0 frees the buffer. The size is clamped below, but the position is not.
  if (capacity == 0) {
    MemFree(s->lib, s->buffer);
    s->buffer = nullptr;
  } else if (capacity != s->capacity) {
    void* p = MemRealloc(s->lib, s->buffer, capacity);
    if (p == nullptr) Raise(s->lib, err::kNotEnoughMemory);
    s->buffer = static_cast<uint8_t*>(p);
  }
  s->capacity = capacity;
  if (s->size > capacity) s->size = capacity;
  return capacity;
}

void StreamClear(TULStream* s, uint32_t capacity) {
  if (s->kind != kStreamMemory) return;
  StreamTouch(s);
  if (!s->readOnly) {
    // Borrowed bytes are dropped without a copy; StreamSetCapacity then sizes a buffer of the
    // stream's own.
    if (s->borrowed) {  // nothing of the old content is kept: nothing to copy
      s->buffer = nullptr;
      s->size = s->capacity = 0;
      s->borrowed = 0;
    }
    StreamSetCapacity(s, capacity);
  } else if (capacity == 0) {
    s->buffer = nullptr;
    s->capacity = 0;
  }
  s->size = 0;
  s->position = 0;
}

uint32_t StreamSetSize(TULStream* s, uint32_t size) {
  if (!IsWritableMemory(s)) return 0;
  StreamTouch(s);
  StreamOwn(s);
  const uint32_t old = s->size;
  // The capacity becomes exactly the size, with no slack.
  StreamSetCapacity(s, size);
  // Example: size 10 to 16 zeroes bytes 10 to 15.
  if (size > old) std::memset(s->buffer + old, 0, size - old);
  s->size = size;
  if (s->position > size) s->position = size;
  return size;
}

uint32_t StreamSetPosition(TULStream* s, uint32_t position) {
  switch (s->kind) {
    case kStreamMemory:
      // Any position is accepted, even past the size. Reads there give 0 or -1, and a write there
      // zero-fills the gap through MemExtend.
      s->position = position;
      return position;
    case kStreamFile:
      return FileSetPosition(s->file, position);
    default:
      return CallStreamClient(s, s->setPosition, 0u, position);
  }
}

uint32_t StreamGetPosition(TULStream* s) {
  switch (s->kind) {
    case kStreamMemory:
      return s->position;
    case kStreamFile:
      return FileGetPosition(s->file);
    default:
      return CallStreamClient(s, s->getPosition, 0u);
  }
}

uint32_t StreamGetSize(TULStream* s) {
  switch (s->kind) {
    case kStreamMemory:
      return s->size;
    case kStreamFile:
      return FileGetSize(s->file);
    default:
      return CallStreamClient(s, s->getSize, 0u);
  }
}

int StreamReadChar(TULStream* s) {
  switch (s->kind) {
    case kStreamMemory:
      // Bytes come back as 0 to 255 because the buffer is uint8_t; -1 marks the end of the
      // content.
      return s->position < s->size ? s->buffer[s->position++] : -1;
    case kStreamFile:
      return FileGetChar(s->file);
    default:
      return CallStreamClient(s, s->readChar, -1);
  }
}

int StreamLookChar(TULStream* s) {
  switch (s->kind) {
    case kStreamMemory:
      return s->position < s->size ? s->buffer[s->position] : -1;
    case kStreamFile:
      return FileLookChar(s->file);
    default:
      return CallStreamClient(s, s->lookChar, -1);
  }
}

uint32_t StreamRead(TULStream* s, void* destination, uint32_t length) {
  // A zero length returns before any client routine is called.
  if (length == 0) return 0;
  switch (s->kind) {
    case kStreamMemory: {
      if (s->position >= s->size) return 0;
      const uint32_t n = std::min(length, s->size - s->position);
      std::memcpy(destination, s->buffer + s->position, n);
      s->position += n;
      return n;
    }
    case kStreamFile:
      return FileRead(s->file, destination, length);
    default:
      // A client claiming more than asked read no more than that.
      return std::min(CallStreamClient(s, s->readBuffer, 0u, destination, length), length);
  }
}

uint32_t StreamWriteBuffer(TULStream* s, const void* source, uint32_t length) {
  // A read-only stream takes nothing and returns 0 without raising.
  if (length == 0 || s->readOnly) return 0;
  switch (s->kind) {
    case kStreamMemory: {
      // Checked before the touch, so a write whose end overflows raises while the version is still
      // intact.
      const uint32_t end = EndOf(s, s->position, length);
      StreamTouch(s);
      StreamOwn(s);  // the source may be the borrowed bytes: they stay valid
      if (end > s->size) {
        // The source may lie inside our own buffer, which can move.
        if (source >= s->buffer && source < s->buffer + s->capacity && end > s->capacity) {
          auto tmp = ctx::MakeVector<uint8_t>(s->lib, length);
          std::memcpy(tmp.data(), source, length);
          // `written` is the position, so only the gap between the old size and the position is
          // zeroed.
          MemExtend(s, end, s->position);
          std::memcpy(s->buffer + s->position, tmp.data(), length);
          s->position = end;
          return length;
        }
        MemExtend(s, end, s->position);
      }
      std::memmove(s->buffer + s->position, source, length);
      s->position = end;
      return length;
    }
    case kStreamFile:
      return FileWrite(s->file, source, length);
    default:
      // A client claiming more than given wrote no more than that.
      return std::min(CallStreamClient(s, s->writeBuffer, 0u, source, length), length);
  }
}

uint32_t StreamWrite(TULStream* s, const void* source, uint32_t length) {
  // A short write becomes a raise. This includes a client routine returning less, since
  // StreamWriteBuffer clamps its claim.
  if (StreamWriteBuffer(s, source, length) != length) Raise(s->lib, err::kCannotSaveBufferToFile);
  return length;
}

void StreamWriteChar(TULStream* s, uint8_t byte) {
  // Fast path: the byte fits in the capacity and leaves no gap. Example: size 5, capacity 8,
  // position 5 gives size 6. Growth, borrowed bytes, gaps, files and clients go through
  // StreamWrite.
  if (IsWritableMemory(s) && !s->borrowed && s->position <= s->size && s->position < s->capacity) {
    StreamTouch(s);
    if (s->position >= s->size) s->size = s->position + 1;
    s->buffer[s->position++] = byte;
    return;
  }
  StreamWrite(s, &byte, 1);
}

void StreamWriteText(TULStream* s, const char* text) {
  // The text must be NUL-terminated; the terminator itself is not written.
  StreamWrite(s, text, static_cast<uint32_t>(std::strlen(text)));
}

uint32_t StreamReadFully(TULStream* s, void* destination, uint32_t length) {
  auto* to = static_cast<uint8_t*>(destination);
  uint32_t got = 0;
  while (got < length) {
    const uint32_t n = StreamRead(s, to + got, length - got);
    // A read of 0 means the end, so the loop cannot spin on an exhausted stream.
    if (n == 0) break;
    got += n;
  }
  return got;
}

char* StreamReadLine(TULStream* s) {
  // Two passes: count the bytes up to the first CR or LF, then seek back and read exactly that
  // many. Example: "ab\r\ncd" gives "ab" and leaves the position at 'c'. A lone CR or a lone LF
  // also ends a line.
  const uint32_t p = StreamGetPosition(s);
  const uint32_t n = StreamGetSize(s);
  uint32_t count = 0;
  int terminator = -1;
  // The sum is taken in 64 bits so that a position near the top cannot wrap and bypass the size
  // limit.
  while (p + static_cast<uint64_t>(count) < n) {
    const int c = StreamReadChar(s);
    if (c < 0) break;
    if (c == '\r' || c == '\n') {
      terminator = c;
      break;
    }
    ++count;
  }
  auto* line = static_cast<char*>(MemAlloc(s->lib, static_cast<size_t>(count) + 1));
  if (line == nullptr) Raise(s->lib, err::kNotEnoughMemory);
  // Frees the line if a later read raises.
  auto owner = MakeCtxPtr(s->lib, line);
  StreamSetPosition(s, p);
  const uint32_t got = StreamReadFully(s, line, count);
  // Terminates at what the second pass delivered, even if that is less than count.
  line[got] = '\0';
  if (terminator < 0) return owner.release();
  StreamReadChar(s);  // the terminator
  if (terminator == '\r' && StreamLookChar(s) == '\n') StreamReadChar(s);
  return owner.release();
}

namespace {

// Copies the whole source to the destination's position. With `whole`
// set, anything short of all bytes raises 0x0000A; else the count the
// destination took is returned.
uint32_t Copy(TULStream* source, TULStream* destination, bool whole) {
  // The source's position is restored afterwards, and a memory source's position is never used at
  // all.
  TPDFLib* lib = destination->lib;
  auto write = [&](const void* data, uint32_t n) {
    return whole ? StreamWrite(destination, data, n) : StreamWriteBuffer(destination, data, n);
  };
  if (source->kind == kStreamMemory) {
    if (source->size == 0) return 0;
    // Copying a stream onto itself goes through a temporary.
    if (source == destination) {
      // Copy through a temporary: the write may move the buffer.
      auto tmp = ctx::MakeVector<uint8_t>(lib, source->size);
      std::memcpy(tmp.data(), source->buffer, source->size);
      return write(tmp.data(), static_cast<uint32_t>(tmp.size()));
    }
    return write(source->buffer, source->size);
  }
  // A file opened for writing yields nothing to copy.
  if (source->kind == kStreamFile && source->file->mode != 0) return 0;
  const uint32_t saved = StreamGetPosition(source);
  StreamSetPosition(source, 0);
  const uint32_t size = StreamGetSize(source);
  uint32_t copied = 0;
  // A read-only destination raises in whole mode and takes 0 bytes otherwise.
  if (size > 0 && destination->readOnly) {
    if (whole) Raise(lib, err::kCannotSaveBufferToFile);
  } else if (size > 0) {
    // A writable memory destination is read into directly after extending it. The default
    // `written` zero-fills the whole range up to `end` first.
    if (IsWritableMemory(destination) && destination != source) {
      const uint32_t start = destination->position;
      const uint32_t oldSize = destination->size;
      const uint32_t end = EndOf(destination, start, size);
      StreamTouch(destination);
      MemExtend(destination, end);
      copied = StreamReadFully(source, destination->buffer + start, size);
      destination->position = start + copied;
      // A source holding less than its size claimed adds only what it gave,
      // not a zero-filled tail.
      if (start + copied < end) destination->size = std::max(oldSize, start + copied);
    } else {
      // Any other destination receives only the bytes actually read, through a temporary.
      auto tmp = ctx::MakeVector<uint8_t>(lib, size);
      copied = write(tmp.data(), StreamReadFully(source, tmp.data(), size));
    }
  }
  StreamSetPosition(source, saved);
  return copied;
}

}  // namespace

// StreamCopy writes through StreamWrite and raises on a short write, while StreamCopyToStream
// passes the destination's count back.
uint32_t StreamCopy(TULStream* source, TULStream* destination) { return Copy(source, destination, true); }

uint32_t StreamCopyToStream(TULStream* source, TULStream* destination) {
  return Copy(source, destination, false);
}

}  // namespace orvo::core

using namespace orvo;

extern "C" {

ORVO_API TULStream* ULStreamFileNew(TPDFLib* lib, const char* name, int mode) {
  // The file stream is created with null as the fallback result.
  return api::Call<TULStream*>(lib, nullptr, [&] { return core::StreamFileNew(lib, name, mode); });
}
ORVO_API TULStream* ULStreamFileHandleNew(TPDFLib* lib, TULFile* file) {
  return api::Call<TULStream*>(lib, nullptr, [&] { return core::StreamFileHandleNew(lib, file); });
}
ORVO_API TULStream* ULStreamMemNew(TPDFLib* lib, uint32_t capacity) {
  return api::Call<TULStream*>(lib, nullptr, [&] { return core::StreamMemNew(lib, capacity); });
}
ORVO_API TULStream* ULStreamMemReadOnlyNew(TPDFLib* lib, const void* buffer, uint32_t size) {
  return api::Call<TULStream*>(lib, nullptr, [&] { return core::StreamMemReadOnlyNew(lib, buffer, size); });
}
ORVO_API TULStream* ULStreamCustomNew(TPDFLib* lib, TULStreamReadProc readBuffer,
                                      TULStreamWriteProc writeBuffer, TULStreamGetPositionProc getPosition,
                                      TULStreamSetPositionProc setPosition, TULStreamGetSizeProc getSize,
                                      TULStreamReadCharProc readChar, TULStreamLookCharProc lookChar,
                                      void* handle) {
  return api::Call<TULStream*>(lib, nullptr, [&] {
    return core::StreamCustomNew(lib, readBuffer, writeBuffer, getPosition, setPosition, getSize, readChar,
                                 lookChar, handle);
  });
}
ORVO_API void ULStreamClose(TULStream* s) {
  api::CallOnVoid(s, [&] { core::StreamClose(s); });
}
ORVO_API uint32_t ULStreamSetCapacity(TULStream* s, uint32_t capacity) {
  return api::CallOn<TULStream, uint32_t>(s, 0, [&] { return core::StreamSetCapacity(s, capacity); });
}
ORVO_API void ULStreamClear(TULStream* s, uint32_t capacity) {
  api::CallOnVoid(s, [&] { core::StreamClear(s, capacity); });
}
ORVO_API uint32_t ULStreamSetSize(TULStream* s, uint32_t size) {
  return api::CallOn<TULStream, uint32_t>(s, 0, [&] { return core::StreamSetSize(s, size); });
}
ORVO_API uint32_t ULStreamSetPosition(TULStream* s, uint32_t position) {
  return api::CallOn<TULStream, uint32_t>(s, 0, [&] { return core::StreamSetPosition(s, position); });
}
ORVO_API uint32_t ULStreamGetPosition(TULStream* s) {
  return api::CallOn<TULStream, uint32_t>(s, 0, [&] { return core::StreamGetPosition(s); });
}
ORVO_API uint32_t ULStreamGetSize(TULStream* s) {
  return api::CallOn<TULStream, uint32_t>(s, 0, [&] { return core::StreamGetSize(s); });
}
ORVO_API int ULStreamReadChar(TULStream* s) {
  return api::CallOn<TULStream, int>(s, -1, [&] { return core::StreamReadChar(s); });
}
ORVO_API int ULStreamLookChar(TULStream* s) {
  return api::CallOn<TULStream, int>(s, -1, [&] { return core::StreamLookChar(s); });
}
ORVO_API uint32_t ULStreamReadBuffer(TULStream* s, void* destination, uint32_t length) {
  return api::CallOn<TULStream, uint32_t>(s, 0, [&] { return core::StreamRead(s, destination, length); });
}
ORVO_API uint32_t ULStreamWriteBuffer(TULStream* s, const void* source, uint32_t length) {
  return api::CallOn<TULStream, uint32_t>(s, 0, [&] { return core::StreamWriteBuffer(s, source, length); });
}
ORVO_API void ULStreamWriteChar(TULStream* s, uint8_t byte) {
  // Goes through StreamWriteBuffer, so a read-only stream or a short client write is ignored
  // rather than raised.
  api::CallOnVoid(s, [&] { core::StreamWriteBuffer(s, &byte, 1); });
}
ORVO_API char* ULStreamReadLine(TULStream* s) {
  return api::CallOn<TULStream, char*>(s, nullptr, [&] { return core::StreamReadLine(s); });
}
ORVO_API uint32_t ULStreamCopyToStream(TULStream* source, TULStream* destination) {
  // CallOn is handed only the destination, so the source is checked here.
  if (source == nullptr) return 0;
  return api::CallOn<TULStream, uint32_t>(destination, 0,
                                          [&] { return core::StreamCopyToStream(source, destination); });
}
ORVO_API void* ULStreamGetBuffer(TULStream* s) {
  if (s == nullptr || s->kind != core::kStreamMemory) return nullptr;
  // From now on the bytes may change behind the stream's back.
  core::StreamTouch(s);
  // This flag is never cleared, so StreamVersion returns 0 for this stream from now on.
  s->exposed = 1;
  // The caller may write through the pointer: never into borrowed bytes.
  if (s->borrowed)
    return api::CallOn<TULStream, void*>(s, nullptr, [&] {
      core::StreamOwn(s);
      return static_cast<void*>(s->buffer);
    });
  return s->buffer;
}

}  // extern "C"

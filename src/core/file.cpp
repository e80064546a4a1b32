#include "core/file.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "core/api.h"
#include "core/context.h"
#include "core/memory.h"
#include "core/system.h"
#include "orvopdf/ul.h"

namespace orvo::core {

namespace {

constexpr uint64_t kMaxFileSize = std::numeric_limits<uint32_t>::max();
// From this size a file read whole is worth memory of its own, in huge
// pages: read into heap memory, each 4 KB of it would cost a page fault.
// Mapping the file instead would fault far less too, but a file that
// another process truncates while mapped faults the reader (SIGBUS); a
// copy read at open cannot.
constexpr uint32_t kLargeFile = uint32_t{256} << 10;

bool SystemAllocates(const TPDFLib* lib) {
  return lib->allocate == nullptr && lib->reallocate == nullptr && lib->free == nullptr;
}

// Hands `length` bytes to the file; raises 0x0000A on a failed or short
// write, or when the file would pass the 32-bit size limit.
void WriteOut(TULFile* f, const void* data, size_t length) {
  if (length == 0) return;
  if (f->flushed + length > kMaxFileSize || !kSystemOps.writeAll(f->fd, data, length))
    Raise(f->lib, err::kCannotSaveBufferToFile);
  f->flushed += length;
}

void FlushPending(TULFile* f) {
  if (f->pending == 0) return;
  const uint32_t n = f->pending;
  f->pending = 0;  // dropped on failure: the error is raised either way
  WriteOut(f, f->writeBuffer, n);
}

}  // namespace

TULFile* FileOpen(TPDFLib* lib, const char* name, int mode) {
  if (name == nullptr) return nullptr;
  if (mode != 0 && mode != 1) Raise(lib, err::kCannotOpenFile);
  auto* f = AllocRecord<TULFile>(lib);
  f->lib = lib;
  f->mode = mode;
  f->fd = -1;
  auto record = MakeCtxPtr(lib, f);

  if (mode == 0) {
    const int fd = kSystemOps.openForRead(name);
    if (fd < 0) Raise(lib, err::kCannotOpenFile);
    struct FdCloser {
      int fd;
      ~FdCloser() { kSystemOps.close(fd); }
    } closer{fd};
    const int64_t size = kSystemOps.fileSize(fd);
    if (size <= 0 || static_cast<uint64_t>(size) > kMaxFileSize) Raise(lib, err::kCannotReceiveFileSize);
    f->size = static_cast<uint32_t>(size);
    // A context that leaves allocation to the system gets a large file in
    // bulk memory of the system's, which fills with far fewer page faults;
    // a client allocator sees every block, the file's too.
    if (SystemAllocates(lib) && f->size >= kLargeFile) {
      f->view = static_cast<uint8_t*>(kSystemOps.bulkMemory(f->size));
      if (f->view == nullptr) Raise(lib, err::kNotEnoughMemory);
      f->viewMapped = 1;
      struct ViewOwner {
        TULFile* f;
        ~ViewOwner() {
          if (f != nullptr) kSystemOps.releaseBulkMemory(f->view, f->size);
        }
      } viewOwner{f};
      if (!kSystemOps.readWhole(fd, f->view, f->size)) Raise(lib, err::kCannotCreateMapFile);
      viewOwner.f = nullptr;
      return record.release();
    }
    auto* view = static_cast<uint8_t*>(MemAlloc(lib, static_cast<size_t>(size)));
    if (view == nullptr) Raise(lib, err::kNotEnoughMemory);
    auto viewOwner = MakeCtxPtr(lib, view);
    if (!kSystemOps.readWhole(fd, view, static_cast<size_t>(size))) Raise(lib, err::kCannotCreateMapFile);
    f->view = viewOwner.release();
    return record.release();
  }

  auto* buffer = static_cast<uint8_t*>(MemAlloc(lib, kFileBufferSize));
  if (buffer == nullptr) Raise(lib, err::kNotEnoughMemory);
  auto bufferOwner = MakeCtxPtr(lib, buffer);
  const int fd = kSystemOps.createForWrite(name);
  if (fd < 0) Raise(lib, err::kCannotCreateFile);
  f->fd = fd;
  f->writeBuffer = bufferOwner.release();
  return record.release();
}

void FileClose(TULFile* f) {
  if (f == nullptr) return;
  TPDFLib* lib = f->lib;
  bool failed = false;
  if (f->mode == 1) {
    try {
      FlushPending(f);
    } catch (const EngineError&) {
      failed = true;  // release everything first, then report
    }
    if (f->fd >= 0 && !kSystemOps.close(f->fd)) failed = true;
    MemFree(lib, f->writeBuffer);
  } else if (f->viewMapped) {
    kSystemOps.releaseBulkMemory(f->view, f->size);
  } else {
    MemFree(lib, f->view);
  }
  MemFree(lib, f);
  if (failed) Raise(lib, err::kCannotSaveBufferToFile);
}

void FileCloseQuietly(TULFile* f) noexcept {
  try {
    FileClose(f);
  } catch (const EngineError&) {  // an error is already being reported
  }
}

uint32_t FileRead(TULFile* f, void* destination, uint32_t length) {
  if (f->mode != 0 || length == 0 || f->readPosition >= f->size) return 0;
  const uint32_t n = std::min(length, f->size - f->readPosition);
  std::memcpy(destination, f->view + f->readPosition, n);
  f->readPosition += n;
  return n;
}

uint32_t FileWrite(TULFile* f, const void* source, uint32_t length) {
  if (f->mode != 1 || length == 0) return 0;
  const auto* src = static_cast<const uint8_t*>(source);
  if (length > kFileBufferSize) {
    FlushPending(f);
    WriteOut(f, src, length);
    return length;
  }
  if (f->pending + length >= kFileBufferSize) {
    const uint32_t head = kFileBufferSize - f->pending;
    std::memcpy(f->writeBuffer + f->pending, src, head);
    f->pending = kFileBufferSize;
    FlushPending(f);
    std::memcpy(f->writeBuffer, src + head, length - head);
    f->pending = length - head;
    return length;
  }
  std::memcpy(f->writeBuffer + f->pending, src, length);
  f->pending += length;
  return length;
}

int FileGetChar(TULFile* f) {
  if (f->mode != 0 || f->readPosition >= f->size) return -1;
  return f->view[f->readPosition++];
}

int FileLookChar(TULFile* f) {
  if (f->mode != 0 || f->readPosition >= f->size) return -1;
  return f->view[f->readPosition];
}

uint32_t FileGetPosition(TULFile* f) {
  if (f->mode == 0) return f->readPosition;
  return static_cast<uint32_t>(f->flushed + f->pending);
}

uint32_t FileSetPosition(TULFile* f, uint32_t position) {
  if (f->mode == 0) {
    f->readPosition = position;
    return position;
  }
  // Pending bytes belong at the old position: write them before moving.
  FlushPending(f);
  const int64_t r = kSystemOps.seekTo(f->fd, position);
  if (r < 0) return std::numeric_limits<uint32_t>::max();
  f->flushed = static_cast<uint64_t>(r);
  return static_cast<uint32_t>(r);
}

uint32_t FileGetSize(TULFile* f) {
  if (f->mode == 0) return f->size;
  const int64_t s = kSystemOps.fileSize(f->fd);
  return s < 0 ? 0 : static_cast<uint32_t>(s);
}

}  // namespace orvo::core

using namespace orvo;

extern "C" {

ORVO_API TULFile* ULFileOpen(TPDFLib* lib, const char* name, int mode) {
  return api::Call<TULFile*>(lib, nullptr, [&] { return core::FileOpen(lib, name, mode); });
}

ORVO_API void ULFileClose(TULFile* file) {
  api::CallOnVoid(file, [&] { core::FileClose(file); });
}

ORVO_API uint32_t ULFileRead(TULFile* file, void* destination, uint32_t length) {
  return file == nullptr ? 0 : core::FileRead(file, destination, length);
}

ORVO_API uint32_t ULFileWrite(TULFile* file, const void* source, uint32_t length) {
  return api::CallOn<TULFile, uint32_t>(file, 0, [&] { return core::FileWrite(file, source, length); });
}

ORVO_API int ULFileGetChar(TULFile* file) { return file == nullptr ? -1 : core::FileGetChar(file); }
ORVO_API int ULFileLookChar(TULFile* file) { return file == nullptr ? -1 : core::FileLookChar(file); }
ORVO_API uint32_t ULFileGetPosition(TULFile* file) {
  return file == nullptr ? 0 : core::FileGetPosition(file);
}
ORVO_API uint32_t ULFileSetPosition(TULFile* file, uint32_t position) {
  return api::CallOn<TULFile, uint32_t>(file, 0, [&] { return core::FileSetPosition(file, position); });
}
ORVO_API uint32_t ULFileGetSize(TULFile* file) { return file == nullptr ? 0 : core::FileGetSize(file); }

}  // extern "C"

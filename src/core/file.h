// Engine files: read mode holds the whole file in memory (read once at
// open, so a file truncated later cannot fault the process); write mode
// batches writes through a 16 KB buffer.
#pragma once

#include <cstdint>
#include <memory>

#include "core/api.h"
#include "orvopdf/types.h"

struct TULFile {
  TPDFLib* lib;
  int32_t mode;          // 0 read, 1 write
  uint8_t* writeBuffer;  // kFileBufferSize bytes in write mode
  uint64_t flushed;      // bytes handed to the file (write mode)
  uint32_t pending;      // bytes waiting in the buffer (write mode)
  uint8_t* view;         // the file's content (read mode)
  uint32_t size;         // content size (read mode)
  uint8_t viewMapped;    // view is the system's bulk memory, not the context's
  uint32_t readPosition;
  int fd;  // open file (write mode), -1 otherwise
};

namespace orvo::core {

constexpr uint32_t kFileBufferSize = 16384;

// Null for a null name.
TULFile* FileOpen(TPDFLib* lib, const char* name, int mode);
// Flushes and frees; raises 0x0000A after releasing everything when the
// final write failed.
void FileClose(TULFile* file);
// The same, swallowing a failed final write: for owners on error paths,
// where an error is already on its way.
void FileCloseQuietly(TULFile* file) noexcept;

// Owning handle for files on error paths.
struct FileCloser {
  void operator()(TULFile* f) const { FileCloseQuietly(f); }
};
using FilePtr = std::unique_ptr<TULFile, FileCloser>;
uint32_t FileRead(TULFile* file, void* destination, uint32_t length);
uint32_t FileWrite(TULFile* file, const void* source, uint32_t length);
int FileGetChar(TULFile* file);
int FileLookChar(TULFile* file);
uint32_t FileGetPosition(TULFile* file);
uint32_t FileSetPosition(TULFile* file, uint32_t position);
uint32_t FileGetSize(TULFile* file);

}  // namespace orvo::core

template <>
struct orvo::api::Handle<TULFile> {
  static TPDFLib* Lib(TULFile* f) { return f->lib; }
};

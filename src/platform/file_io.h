// Plain POSIX file access for the engine's files: open, read whole, write
// fully, seek, size; and large blocks of private memory in huge pages.
// Failures are reported as false / -1 / null; the caller maps them to
// engine error codes. The core reaches these through core/system.h.
#pragma once

#include <cstddef>
#include <cstdint>

namespace orvo::platform {

// -1 on failure.
int OpenForRead(const char* path);
int CreateForWrite(const char* path);
// Size of an open file, -1 on failure.
int64_t FileSize(int fd);
// Reads exactly `size` bytes from offset 0 (pread, looping on short reads
// and EINTR). False when the file ended early or a read failed.
bool ReadWhole(int fd, void* destination, size_t size);
// Private anonymous memory for large blocks that the system, not a
// client allocator, is to provide (a file read whole, object slabs): the
// block is placed on a 2 MB boundary and mapped in whole huge pages, which
// the kernel is asked to use, so filling it costs a page fault per 2 MB
// instead of one per 4 KB. Null on failure. Release with ReleaseBulkMemory
// and the same size.
void* BulkMemory(size_t size);
void ReleaseBulkMemory(void* block, size_t size);
// Writes all bytes at the current offset, looping on short writes and EINTR.
bool WriteAll(int fd, const void* source, size_t size);
// Moves to `position` from the start; the new offset or -1.
int64_t SeekTo(int fd, uint64_t position);
bool Close(int fd);

}  // namespace orvo::platform

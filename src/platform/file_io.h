// Plain POSIX file access for the engine's files: open, read whole, write
// fully, seek, size. Failures are reported as false / -1; the caller maps
// them to engine error codes.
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
// Private anonymous memory to read a whole file into, for contexts that
// leave allocation to the system: large blocks are placed on 2 MB
// boundaries and asked for in huge pages, so filling them costs a few page
// faults instead of one per 4 KB. Null on failure. Release with
// ReleaseFileMemory and the same size.
void* FileMemory(size_t size);
void ReleaseFileMemory(void* block, size_t size);
// Writes all bytes at the current offset, looping on short writes and EINTR.
bool WriteAll(int fd, const void* source, size_t size);
// Moves to `position` from the start; the new offset or -1.
int64_t SeekTo(int fd, uint64_t position);
bool Close(int fd);

}  // namespace orvo::platform

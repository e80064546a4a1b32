// What the core asks of the operating system: files and large blocks of
// memory. The platform layer comes after the core in the build order, so
// the core knows it only through this table, which the platform defines.
// Failures are reported as false / -1 / null; the core maps them to engine
// error codes.
#pragma once

#include <cstddef>
#include <cstdint>

namespace orvo::core {

struct SystemOps {
  // An open descriptor, or -1 (directories are refused).
  int (*openForRead)(const char* path);
  // Creates or truncates; -1 on failure.
  int (*createForWrite)(const char* path);
  // Size of an open file, -1 on failure.
  int64_t (*fileSize)(int fd);
  // Exactly `size` bytes from offset 0; false when the file ended early or
  // a read failed.
  bool (*readWhole)(int fd, void* destination, size_t size);
  // Private memory for a large block that is written once and kept (a
  // file read whole), in whole huge pages where the system has them, which
  // fill with a page fault each instead of one per small page; null on
  // failure. Released with the same size.
  void* (*bulkMemory)(size_t size);
  void (*releaseBulkMemory)(void* block, size_t size);
  // All bytes at the current offset, or false.
  bool (*writeAll)(int fd, const void* source, size_t size);
  // The new offset, or -1.
  int64_t (*seekTo)(int fd, uint64_t position);
  bool (*close)(int fd);
};

// Defined by the platform layer and resolved when the library is linked.
extern const SystemOps kSystemOps;

}  // namespace orvo::core

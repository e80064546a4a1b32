#include "platform/file_io.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "core/system.h"

namespace orvo::platform {

int OpenForRead(const char* path) {
  int fd;
  do {
    fd = ::open(path, O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd >= 0) {
    struct stat st;
    // Directories open fine on Linux but are not files to read.
    if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
      ::close(fd);
      return -1;
    }
  }
  return fd;
}

int CreateForWrite(const char* path) {
  int fd;
  do {
    fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

int64_t FileSize(int fd) {
  struct stat st;
  if (::fstat(fd, &st) != 0) return -1;
  return static_cast<int64_t>(st.st_size);
}

bool ReadWhole(int fd, void* destination, size_t size) {
  auto* p = static_cast<unsigned char*>(destination);
  size_t done = 0;
  while (done < size) {
    const ssize_t n = ::pread(fd, p + done, size - done, static_cast<off_t>(done));
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) return false;  // truncated under us
    done += static_cast<size_t>(n);
  }
  return true;
}

namespace {

constexpr size_t kHugePage = size_t{2} << 20;

// The size of the mapping for a block of `size` bytes: whole huge pages, so
// the kernel can back every part of it with them (a mapping that ends
// inside a huge page gets small pages there).
size_t MappedSize(size_t size) { return (size + kHugePage - 1) & ~(kHugePage - 1); }

}  // namespace

void* BulkMemory(size_t size) {
  if (size == 0 || size > SIZE_MAX - 2 * kHugePage) return nullptr;
  const size_t mapped = MappedSize(size);
  // Room to slide the block to a huge-page boundary; the slack on either
  // side is given back at once.
  void* raw = ::mmap(nullptr, mapped + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (raw == MAP_FAILED) return nullptr;
  auto* const base = static_cast<unsigned char*>(raw);
  const size_t lead = (kHugePage - reinterpret_cast<uintptr_t>(raw) % kHugePage) % kHugePage;
  unsigned char* const block = base + lead;
  if (lead > 0) ::munmap(base, lead);
  ::munmap(block + mapped, kHugePage - lead);
  // Advice only: without it the block works the same, in small pages.
  ::madvise(block, mapped, MADV_HUGEPAGE);
  return block;
}

void ReleaseBulkMemory(void* block, size_t size) {
  if (block != nullptr) ::munmap(block, MappedSize(size));
}

bool WriteAll(int fd, const void* source, size_t size) {
  const auto* p = static_cast<const unsigned char*>(source);
  while (size > 0) {
    const ssize_t n = ::write(fd, p, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) return false;
    p += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

int64_t SeekTo(int fd, uint64_t position) {
  const off_t r = ::lseek(fd, static_cast<off_t>(position), SEEK_SET);
  return r < 0 ? -1 : static_cast<int64_t>(r);
}

bool Close(int fd) { return ::close(fd) == 0 || errno == EINTR; }

}  // namespace orvo::platform

const orvo::core::SystemOps orvo::core::kSystemOps = {
    &platform::OpenForRead, &platform::CreateForWrite, &platform::FileSize,
    &platform::ReadWhole,   &platform::BulkMemory,     &platform::ReleaseBulkMemory,
    &platform::WriteAll,    &platform::SeekTo,         &platform::Close,
};

#include "platform/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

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

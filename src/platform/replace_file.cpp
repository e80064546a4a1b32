/*
 * Replaces a file in steps the caller orders, with the Replacement record carrying state between
 * them. PrepareReplacement resolves the target and records whether it exists, its permission bits,
 * and whether it must be written in place. CreateTemporary then opens a new sibling named from the
 * target and a tag. The caller writes that file, and SyncFile can flush it. CommitReplacement
 * renames it over the target, or DiscardTemporary removes it.
 */
#include "platform/replace_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace orvo::platform {

namespace {

// Copies `text` with its terminator only when it fits in `room` bytes; otherwise nothing is
// written and false is returned.
bool Copy(char* out, size_t room, const char* text) {
  const size_t n = std::strlen(text);
  if (n >= room) return false;
  std::memcpy(out, text, n + 1);
  return true;
}

// The directory part of `path` ("." for a bare name), into `out`.
bool DirectoryOf(const char* path, char* out, size_t room) {
  const char* slash = std::strrchr(path, '/');
  if (slash == nullptr) return Copy(out, room, ".");
  // A slash at the start keeps the root, so "/x" gives "/" (n = 1), while "dir/f" gives "dir" (n =
  // 3).
  const size_t n = slash == path ? 1 : static_cast<size_t>(slash - path);
  if (n >= room) return false;
  std::memcpy(out, path, n);
  out[n] = '\0';
  return true;
}

int OpenDirectory(const char* path) {
  char directory[PATH_MAX];
  if (!DirectoryOf(path, directory, sizeof directory)) return -1;
  int fd;
  // Retried while a signal interrupts the open; -1 also when the directory part does not fit
  // PATH_MAX.
  do {
    fd = ::open(directory, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

}  // namespace

bool PrepareReplacement(const char* path, Replacement* r) {
  // Zeroed first, so a failed call leaves exists and direct false and temporary empty, which
  // DiscardTemporary checks.
  std::memset(r, 0, sizeof *r);
  if (path == nullptr || *path == '\0') return false;
  struct stat st;
  if (::lstat(path, &st) == 0 && S_ISLNK(st.st_mode)) {
    // Replace the file the link points at, not the link.
    char resolved[PATH_MAX];
    // A link that cannot be resolved, such as a dangling one, keeps the link path itself as the
    // target.
    if (::realpath(path, resolved) != nullptr) {
      if (!Copy(r->target, sizeof r->target, resolved)) return false;
    } else if (!Copy(r->target, sizeof r->target, path)) {
      return false;
    }
  } else if (!Copy(r->target, sizeof r->target, path)) {
    return false;
  }
  // When stat fails the target counts as new, and a temporary file is used; the mask keeps the
  // permission, setuid, setgid and sticky bits.
  if (::stat(r->target, &st) == 0) {
    if (S_ISDIR(st.st_mode)) return false;
    r->exists = true;
    r->direct = !S_ISREG(st.st_mode);
    r->mode = static_cast<uint32_t>(st.st_mode & 07777);
  }
  // Devices, pipes and the like get no temporary file and no directory check.
  if (r->direct) return true;
  // The directory must exist for the temporary file to go beside the target.
  const int dir = OpenDirectory(r->target);
  if (dir < 0) return false;
  ::close(dir);
  return true;
}

int CreateTemporary(Replacement* r, const char* tag) {
  const int n = std::snprintf(r->temporary, sizeof r->temporary, "%s.%s.tmp", r->target, tag);
  if (n < 0 || static_cast<size_t>(n) >= sizeof r->temporary) {
    errno = ENAMETOOLONG;
    return -1;
  }
  int fd;
  do {
    // O_EXCL makes creation fail when the name already exists, so no existing file of that name is
    // truncated; 0666 is reduced by the umask.
    fd = ::open(r->temporary, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    // Cleared so DiscardTemporary never unlinks a file this call did not create.
    r->temporary[0] = '\0';
    return -1;
  }
  // An existing target's bits replace the umask-reduced ones; a failed fchmod is ignored.
  if (r->exists) (void)::fchmod(fd, static_cast<mode_t>(r->mode));
  return fd;
}

bool SyncFile(const char* path) {
  int fd;
  do {
    fd = ::open(path, O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return false;
  const bool ok = ::fsync(fd) == 0;
  ::close(fd);
  return ok;
}

bool CommitReplacement(const Replacement& r) {
  // rename replaces the target in one step within the directory, so readers see the old file or
  // the new one.
  if (::rename(r.temporary, r.target) != 0) return false;
  // The rename itself reaches the disk with its directory.
  const int dir = OpenDirectory(r.target);
  if (dir >= 0) {
    (void)::fsync(dir);
    ::close(dir);
  }
  return true;
}

void DiscardTemporary(const Replacement& r) {
  if (r.temporary[0] != '\0') ::unlink(r.temporary);
}

}  // namespace orvo::platform

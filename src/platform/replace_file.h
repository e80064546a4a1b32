// Replacing a file safely: the new content goes into a temporary file in
// the same directory, which is synced and renamed over the target only
// once it is complete. Targets that are not regular files (devices, pipes)
// cannot be replaced and are written in place.
#pragma once

#include <climits>
#include <cstdint>

namespace orvo::platform {

struct Replacement {
  char target[PATH_MAX];  // the path written, a symbolic link resolved
  char temporary[PATH_MAX + 32];
  bool direct;  // the target itself is written
  bool exists;
  uint32_t mode;  // permission bits of an existing target
};

// Fills `r` for `path`. False when the path names a directory, its
// directory does not exist, or it is too long.
bool PrepareReplacement(const char* path, Replacement* r);
// Creates the temporary file, named with `tag` (hex digits), with the
// target's permissions (or the default ones, less the umask, for a new
// file). The open descriptor, or -1 (errno EEXIST when the name is taken).
int CreateTemporary(Replacement* r, const char* tag);
// Flushes a written file's data to the device.
bool SyncFile(const char* path);
// Moves the temporary file over the target and syncs the directory.
bool CommitReplacement(const Replacement& r);
void DiscardTemporary(const Replacement& r);

}  // namespace orvo::platform

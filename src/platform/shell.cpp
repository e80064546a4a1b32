#include "platform/shell.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "core/context.h"
#include "platform/seams.h"

extern char** environ;

namespace orvo::platform {

bool OpenWithShell(TPDFLib* lib, const char* path) {
  if (path == nullptr) return false;
  if (lib->seams != nullptr && lib->seams->openWithShell != nullptr)
    return lib->seams->openWithShell(lib->seams->user, path);
  // An absolute path, so that a name starting with '-' is never read as an
  // option of the opener.
  char absolute[PATH_MAX];
  if (::realpath(path, absolute) == nullptr) return false;
  char program[] = "xdg-open";
  char* argv[] = {program, absolute, nullptr};
  pid_t pid;
  if (::posix_spawnp(&pid, program, nullptr, nullptr, argv, environ) != 0) return false;
  // xdg-open hands the file on and exits; reap it so no zombie is left.
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return false;
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace orvo::platform

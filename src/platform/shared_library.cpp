#include "platform/shared_library.h"

#include <dlfcn.h>

namespace orvo::platform {

void* OpenLibrary(const char* soname) {
  // RTLD_LOCAL keeps the library's symbols out of the program's scope, as
  // they would be for a library the engine had linked.
  return dlopen(soname, RTLD_NOW | RTLD_LOCAL);
}

void* FindFunction(void* library, const char* name) { return dlsym(library, name); }

}  // namespace orvo::platform

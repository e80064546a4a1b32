#include "platform/random.h"

#include <sys/random.h>

#include <cerrno>
#include <cstdint>

#include "core/error.h"

namespace orvo::platform {

void RandomBytes(TPDFLib* lib, void* out, size_t n) {
  auto* p = static_cast<uint8_t*>(out);
  while (n > 0) {
    // Requests above 256 bytes may return short even from the pool; the
    // loop takes what came and asks again.
    const ssize_t got = getrandom(p, n, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      Raise(lib, err::kOtherError);
    }
    if (got == 0) Raise(lib, err::kOtherError);
    p += got;
    n -= static_cast<size_t>(got);
  }
}

}  // namespace orvo::platform

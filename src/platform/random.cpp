#include "platform/random.h"

#include <sys/random.h>

#include <cerrno>

#include "core/context.h"
#include "core/error.h"
#include "platform/seams.h"

namespace orvo::platform {

void RandomBytes(TPDFLib* lib, void* out, size_t size) {
  if (lib->seams != nullptr && lib->seams->random != nullptr) {
    lib->seams->random(lib->seams->user, out, size);
    return;
  }
  auto* p = static_cast<unsigned char*>(out);
  while (size > 0) {
    // getrandom may return fewer bytes than asked (above 256 bytes, or when
    // a signal arrives); loop until all are there.
    const ssize_t n = ::getrandom(p, size, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      Raise(lib, err::kOtherError);
    }
    if (n == 0) Raise(lib, err::kOtherError);
    p += n;
    size -= static_cast<size_t>(n);
  }
}

}  // namespace orvo::platform

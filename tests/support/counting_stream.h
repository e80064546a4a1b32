// A client stream over bytes in memory that counts what the engine asks of
// it, so that a test can bound the work of reading an input by the input's
// size instead of by the time it takes.
#pragma once

#include <cstdint>
#include <string>

#include "orvopdf/types.h"

namespace orvo::test {

struct CountingSource {
  std::string data;
  uint32_t pos = 0;
  uint64_t bytesRead = 0;  // bytes handed out by block reads, character reads and looks
  uint64_t calls = 0;      // callbacks of any kind
  uint64_t seeks = 0;      // position changes
  // The most one block read hands out, as a pipe or a socket does; 0 for
  // no limit.
  uint32_t mostPerRead = 0;
};

// A stream reading `source` through the client-callback path; the caller
// closes it and keeps `source` alive until then.
TULStream* NewCountingStream(TPDFLib* lib, CountingSource* source);

}  // namespace orvo::test

// What every fuzz target shares: one context for the whole run and the
// report of a driver's verdict.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/context.h"
#include "orvopdf/pp.h"

namespace orvo::fuzz {

// A few bytes may legitimately describe an image or a stream of up to the
// context's decoding limit (a BMP's pixels that the file leaves out read as
// black). At the default limit one such input, with its XObject copy and
// the check's decode, passes the fuzzer's memory cap under the sanitizer,
// and tens of megabytes take it seconds; a smaller limit runs the same
// checks against the same bound.
constexpr uint32_t kFuzzDecodeLimit = 8u << 20;

inline TPDFLib* FuzzContext() {
  static TPDFLib* lib = [] {
    TPDFLib* made = InitPDFLibrary();
    made->decodeLimit = kFuzzDecodeLimit;
    return made;
  }();
  return lib;
}

// What a target returns for an input: an abort, which libFuzzer records as
// a finding, when the driver found an invariant broken.
inline int Report(bool ok, const std::string& why) {
  if (!ok) {
    std::fprintf(stderr, "invariant broken: %s\n", why.c_str());
    std::abort();
  }
  return 0;
}

}  // namespace orvo::fuzz

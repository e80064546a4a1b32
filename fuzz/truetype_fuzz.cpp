// libFuzzer target over the TrueType reader and subsetter.
#include <cstdio>
#include <cstdlib>

#include "orvopdf/pp.h"
#include "truetype_fuzz_driver.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static TPDFLib* lib = InitPDFLibrary();
  std::string why;
  if (!orvo::fuzz::RunTrueType(lib, data, size, &why)) {
    std::fprintf(stderr, "invariant broken: %s\n", why.c_str());
    std::abort();
  }
  return 0;
}

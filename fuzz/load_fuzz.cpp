// libFuzzer target over the file reader: a buffer opened as a PDF file,
// every object read, every stream decoded, the page tree walked.
#include <cstdio>
#include <cstdlib>

#include "load_fuzz_driver.h"
#include "orvopdf/pp.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static TPDFLib* lib = InitPDFLibrary();
  std::string why;
  if (!orvo::fuzz::RunLoad(lib, data, size, &why)) {
    std::fprintf(stderr, "invariant broken: %s\n", why.c_str());
    std::abort();
  }
  return 0;
}

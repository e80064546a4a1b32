// libFuzzer target over the image loaders (BMP, JPEG, PNG, TIFF) and the
// Flate and DCT image XObjects made from what they load.
#include <cstdio>
#include <cstdlib>

#include "image_fuzz_driver.h"
#include "orvopdf/pp.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static TPDFLib* lib = InitPDFLibrary();
  std::string why;
  if (!orvo::fuzz::RunImageLoaders(lib, data, size, &why)) {
    std::fprintf(stderr, "invariant broken: %s\n", why.c_str());
    std::abort();
  }
  return 0;
}

// libFuzzer target over the image loaders (BMP, JPEG, PNG, TIFF) and the
// Flate and DCT image XObjects made from what they load.
#include "fuzz_entry.h"
#include "image_fuzz_driver.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string why;
  return orvo::fuzz::Report(orvo::fuzz::RunImageLoaders(orvo::fuzz::FuzzContext(), data, size, &why), why);
}

// libFuzzer target over encrypted files: a buffer opened as a PDF file, its
// user password (known to the seed corpus) checked, then every object read
// and decrypted, every stream decoded and every object written.
#include <cstdio>
#include <cstdlib>

#include "encrypted_load_fuzz_driver.h"
#include "orvopdf/pp.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static TPDFLib* lib = InitPDFLibrary();
  std::string why;
  if (!orvo::fuzz::RunEncryptedLoad(lib, data, size, &why)) {
    std::fprintf(stderr, "invariant broken: %s\n", why.c_str());
    std::abort();
  }
  return 0;
}

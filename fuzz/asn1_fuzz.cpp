// libFuzzer target over the certificate, CRL, PFX and related decoders.
#include <cstdio>
#include <cstdlib>

#include "asn1_fuzz_driver.h"
#include "orvopdf/pp.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static TPDFLib* lib = InitPDFLibrary();
  std::string why;
  if (!orvo::fuzz::RunAsn1Decoders(lib, data, size, &why)) {
    std::fprintf(stderr, "invariant broken: %s\n", why.c_str());
    std::abort();
  }
  return 0;
}

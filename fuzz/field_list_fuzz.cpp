// libFuzzer target over the form-field list: a buffer opened as a PDF file,
// its fields listed, read, set, renamed, saved and listed again.
#include <cstdio>
#include <cstdlib>

#include "field_list_fuzz_driver.h"
#include "orvopdf/pp.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static TPDFLib* lib = InitPDFLibrary();
  std::string why;
  if (!orvo::fuzz::RunFields(lib, data, size, &why)) {
    std::fprintf(stderr, "invariant broken: %s\n", why.c_str());
    std::abort();
  }
  return 0;
}

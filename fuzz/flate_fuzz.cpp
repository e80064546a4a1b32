// libFuzzer target over Flate decoding and encoding: libdeflate's road and
// zlib's must agree on every stream.
#include "flate_fuzz_driver.h"
#include "fuzz_entry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string why;
  return orvo::fuzz::Report(orvo::fuzz::RunFlate(orvo::fuzz::FuzzContext(), data, size, &why), why);
}

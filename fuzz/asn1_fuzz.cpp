// libFuzzer target over the certificate, CRL, PFX and related decoders.
#include "asn1_fuzz_driver.h"
#include "fuzz_entry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string why;
  return orvo::fuzz::Report(orvo::fuzz::RunAsn1Decoders(orvo::fuzz::FuzzContext(), data, size, &why), why);
}

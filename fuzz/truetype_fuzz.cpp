// libFuzzer target over the TrueType reader and subsetter.
#include "fuzz_entry.h"
#include "truetype_fuzz_driver.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string why;
  return orvo::fuzz::Report(orvo::fuzz::RunTrueType(orvo::fuzz::FuzzContext(), data, size, &why), why);
}

// libFuzzer target over the file reader: a buffer opened as a PDF file,
// every object read, every stream decoded, the page tree walked.
#include "fuzz_entry.h"
#include "load_fuzz_driver.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string why;
  return orvo::fuzz::Report(orvo::fuzz::RunLoad(orvo::fuzz::FuzzContext(), data, size, &why), why);
}

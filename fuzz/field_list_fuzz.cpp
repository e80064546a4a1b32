// libFuzzer target over the form-field list: a buffer opened as a PDF file,
// its fields listed, read, set, renamed, saved and listed again.
#include "field_list_fuzz_driver.h"
#include "fuzz_entry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string why;
  return orvo::fuzz::Report(orvo::fuzz::RunFields(orvo::fuzz::FuzzContext(), data, size, &why), why);
}

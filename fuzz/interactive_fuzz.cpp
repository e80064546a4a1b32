// libFuzzer target over the interactive calls: a byte script of thread,
// bead, destination, action, annotation, page-copy, save and deletion
// calls run over a generated or damaged document.
#include "fuzz_entry.h"
#include "interactive_fuzz_driver.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string why;
  return orvo::fuzz::Report(orvo::fuzz::RunInteractive(orvo::fuzz::FuzzContext(), data, size, &why), why);
}

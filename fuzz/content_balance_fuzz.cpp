// libFuzzer target over the counter of what content leaves open (q and Q,
// text objects, marked sequences, inline images), which reads the content
// of any page a paint box draws on.
#include "content_balance_fuzz_driver.h"
#include "fuzz_entry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string why;
  return orvo::fuzz::Report(orvo::fuzz::RunContentBalance(data, size, &why), why);
}

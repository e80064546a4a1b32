// libFuzzer target over metafile loading and playback.
#include "fuzz_entry.h"
#include "metafile_fuzz_driver.h"

// The context lives across inputs and keeps the font configuration it
// loaded, which fontconfig links partly through offsets rather than
// pointers: the leak checker run after an input would take those blocks
// for lost. They are released when the context ends.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string why;
  return orvo::fuzz::Report(orvo::fuzz::RunMetafile(orvo::fuzz::FuzzContext(), data, size, &why), why);
}

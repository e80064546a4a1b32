// libFuzzer target over encrypted files: a buffer opened as a PDF file, its
// user password (known to the seed corpus) checked, then every object read
// and decrypted, every stream decoded and every object written.
#include "encrypted_load_fuzz_driver.h"
#include "fuzz_entry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string why;
  return orvo::fuzz::Report(orvo::fuzz::RunEncryptedLoad(orvo::fuzz::FuzzContext(), data, size, &why), why);
}

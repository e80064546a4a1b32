// The encrypted-file fuzz target's body over its seed corpus, made at test
// time by the corpus script, and over truncated and byte-changed copies of
// every seed (the uncompressed seeds put the changes into cipher text).
// Each input must load or fail cleanly, keep the invariants and leak
// nothing; every seed itself opens with its user password.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <random>

#include "../../fuzz/encrypted_load_fuzz_driver.h"
#include "support/counting_alloc.h"
#include "support/tools.h"

namespace orvo::test {
namespace {

void RunOne(TPDFLib* lib, const std::string& input, const std::string& what, int32_t* result = nullptr) {
  // An exact-size heap copy, so the sanitizers see any read past it.
  std::unique_ptr<uint8_t[]> exact(new uint8_t[input.size() + 1]);
  std::memcpy(exact.get(), input.data(), input.size());
  std::string why;
  EXPECT_TRUE(fuzz::RunEncryptedLoad(lib, exact.get(), input.size(), &why, result)) << what << ": " << why;
  const int64_t live = Stats().liveBlocks;
  fuzz::RunEncryptedLoad(lib, exact.get(), input.size(), &why);
  EXPECT_EQ(Stats().liveBlocks, live) << what << ": leak";
}

TEST(EncryptedFuzzCorpus, SeedsAndTheirMutationsLoadOrFailCleanly) {
  for (const char* tool : {"qpdf", "ps2pdf", "mutool", "/usr/bin/python3"}) ORVO_REQUIRE_TOOL(tool);
  const std::string dir = MakeScratchDir("encryptedcorpus");
  const CommandResult made = RunCommand("bash '" + std::string(ORVO_TEST_SOURCE_DIR) +
                                        "/fuzz/encrypted_load_fuzz_corpus.sh' '" + dir + "/corpus' 2>&1");
  ASSERT_EQ(made.status, 0) << made.output;
  CountingLib lib;
  std::mt19937 random(20261216);
  int seeds = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir + "/corpus")) {
    const std::string name = entry.path().filename().string();
    const std::string bytes = ReadFileText(entry.path().string());
    ++seeds;
    int32_t result = -1;
    RunOne(lib, bytes, name, &result);
    EXPECT_EQ(result, 1) << name << " opens with its user password";
    const size_t size = bytes.size();
    for (int i = 1; i < 8; ++i) RunOne(lib, bytes.substr(0, size * i / 8), name + " cut");
    for (int i = 0; i < 24; ++i) {
      std::string changed = bytes;
      const size_t at = random() % size;
      changed[at] = static_cast<char>(random());
      RunOne(lib, changed, name + " byte " + std::to_string(at));
    }
  }
  EXPECT_GE(seeds, 30);
  EXPECT_EQ(lib.Done(), 0);
  RunCommand("rm -rf '" + dir + "'");
}

}  // namespace
}  // namespace orvo::test

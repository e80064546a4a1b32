// The TrueType fuzz target's body over its seed corpus (made at test time
// from the installed fonts) and over truncated and byte-changed copies of
// every seed: each input is refused cleanly or read and subset, its subsets
// read back, and nothing leaks.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <random>

#include "../../fuzz/truetype_fuzz_driver.h"
#include "support/counting_alloc.h"
#include "support/tools.h"

namespace orvo::test {
namespace {

void RunOne(TPDFLib* lib, const std::vector<uint8_t>& input, const std::string& what) {
  // A heap copy of exactly the input's size, so the sanitizers see any
  // read past it.
  std::unique_ptr<uint8_t[]> exact(new uint8_t[input.size() + 1]);
  if (!input.empty()) std::memcpy(exact.get(), input.data(), input.size());
  const int64_t live = Stats().liveBlocks;
  std::string why;
  EXPECT_TRUE(fuzz::RunTrueType(lib, exact.get(), input.size(), &why)) << what << ": " << why;
  EXPECT_EQ(Stats().liveBlocks, live) << what;
}

TEST(TrueTypeFuzzCorpus, SeedsAndTheirMutationsKeepTheInvariants) {
  const std::string dir = MakeScratchDir("ttf_corpus");
  const CommandResult made = RunCommand("bash '" + std::string(ORVO_TEST_SOURCE_DIR) +
                                        "/fuzz/truetype_fuzz_corpus.sh' '" + dir + "'");
  ASSERT_EQ(made.status, 0) << made.output;
  CountingLib lib;
  std::mt19937 random(20261216);
  uint32_t seeds = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    const std::vector<uint8_t> seed = ReadFileBytes(entry.path().string());
    const std::string name = entry.path().filename().string();
    ++seeds;
    RunOne(lib, seed, name);
    for (size_t cut = 0; cut < seed.size(); cut += seed.size() / 16 + 1)
      RunOne(lib, std::vector<uint8_t>(seed.begin(), seed.begin() + cut),
             name + " cut at " + std::to_string(cut));
    for (int i = 0; i < 200; ++i) {
      std::vector<uint8_t> changed = seed;
      for (int k = 0; k < 4; ++k) changed[random() % changed.size()] = static_cast<uint8_t>(random());
      RunOne(lib, changed, name + " changed #" + std::to_string(i));
    }
  }
  EXPECT_GE(seeds, 6u);
  EXPECT_EQ(lib.Done(), 0);
}

}  // namespace
}  // namespace orvo::test

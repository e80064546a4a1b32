// The image fuzz target's body over every loader fixture and damaged forms
// of each: cut at many lengths and with bytes flipped through the headers.
// Under the sanitizers this is where overruns in the loaders show.
#include <gtest/gtest.h>

#include <set>

#include "../../fuzz/image_fuzz_driver.h"
#include "core/context.h"
#include "resources/image_fixture.h"
#include "support/counting_alloc.h"

namespace orvo::test {
namespace {

TEST(ImageFuzzCorpus, FixturesAndTheirDamagedFormsKeepTheInvariants) {
  const ImageFixtures& f = GetImageFixtures();
  ORVO_REQUIRE_FIXTURES(f.files.error);
  CountingLib lib;
  // Damaged headers claim sizes up to the decoding limit; a small limit
  // keeps each refusal or decode cheap without changing what is checked.
  lib.get()->decodeLimit = 1u << 22;
  std::set<std::string> seen;
  int64_t runs = 0;
  for (const ImageCase& c : f.cases) {
    if (!seen.insert(c.file).second) continue;
    const Bytes data = f.files.Read(c.file);
    auto run = [&](const Bytes& bytes, const std::string& what) {
      std::string why;
      ++runs;
      EXPECT_TRUE(fuzz::RunImageLoaders(lib, bytes.data(), bytes.size(), &why))
          << c.file << " " << what << ": " << why;
    };
    run(data, "whole");
    for (size_t cut = 1; cut < data.size(); cut += 1 + data.size() / 24)
      run(Bytes(data.begin(), data.begin() + cut), "cut at " + std::to_string(cut));
    // Flip bytes through the first 64, where the headers and their sizes
    // are, and a few after.
    for (size_t at = 0; at < data.size() && at < 96; at += (at < 64 ? 1 : 8)) {
      Bytes bad = data;
      bad[at] ^= 0xA5;
      run(bad, "flip at " + std::to_string(at));
    }
  }
  EXPECT_GT(runs, 0);
  EXPECT_EQ(lib.Done(), 0);
}

}  // namespace
}  // namespace orvo::test

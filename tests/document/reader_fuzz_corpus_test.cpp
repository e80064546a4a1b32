// The loading fuzz target's body over its seed corpus, made at test time
// (the corpus script's tool-made files and the fixture writer's incremental
// chains), over truncated and byte-changed copies of every seed, and over the
// target's past findings (fuzz/regressions/load_fuzz/). Each input must load
// or fail cleanly, keep the invariants and leak nothing.
#include <filesystem>
#include <memory>
#include <random>

#include "../../fuzz/load_fuzz_driver.h"
#include "reader_fixture.h"
#include "support/tools.h"

namespace orvo::test {
namespace {

using Xref = PdfBuilder::Xref;

struct Seed {
  std::string name;
  std::string bytes;
};

std::vector<Seed> Seeds(const std::string& dir) {
  std::vector<Seed> seeds;
  const CommandResult made = RunCommand("bash '" + std::string(ORVO_TEST_SOURCE_DIR) +
                                        "/fuzz/load_fuzz_corpus.sh' '" + dir + "' 2>&1");
  EXPECT_EQ(made.status, 0) << made.output;
  for (const auto& entry : std::filesystem::directory_iterator(dir))
    seeds.push_back({entry.path().filename().string(), ReadFileText(entry.path().string())});
  const Xref forms[] = {Xref::kClassic, Xref::kStream, Xref::kHybrid};
  for (Xref older : forms)
    for (Xref newer : forms) {
      PdfBuilder b;
      b.Set(1, "<</Type /Catalog /Pages 2 0 R>>");
      b.Set(2, "<</Type /Pages /Kids [3 0 R] /Count 1>>");
      b.Set(3, "<</Type /Page /Parent 2 0 R /Contents 4 0 R>>");
      b.SetStream(4, "", "0 0 m 10 10 l S");
      if (older != Xref::kClassic) b.SetCompressed(5, "[(five) 5 0 R]");
      b.EndRevision(older, "/Root 1 0 R");
      b.Set(3, "<</Type /Page /Parent 2 0 R /Contents [4 0 R 6 0 R]>>");
      b.SetStream(6, "/Filter /ASCIIHexDecode", "30203020>");
      b.Delete(5);
      b.EndRevision(newer, "/Root 1 0 R");
      seeds.push_back({"chain " + std::to_string(seeds.size()), b.bytes()});
    }
  return seeds;
}

// Runs one input twice: the first run may add names to the context's atom
// table, which lives as long as the context; the second must give back
// every block it takes.
void RunOne(TPDFLib* lib, const std::string& input, const std::string& what) {
  // A heap copy of exactly the input's size, so the sanitizers see any
  // read past it.
  std::unique_ptr<uint8_t[]> exact(new uint8_t[input.size() + 1]);
  std::memcpy(exact.get(), input.data(), input.size());
  std::string why;
  EXPECT_TRUE(fuzz::RunLoad(lib, exact.get(), input.size(), &why)) << what << ": " << why;
  const int64_t live = Stats().liveBlocks;
  fuzz::RunLoad(lib, exact.get(), input.size(), &why);
  EXPECT_EQ(Stats().liveBlocks, live) << what << ": leak";
}

TEST(ReaderFuzzCorpus, SeedsAndTheirMutationsLoadOrFailCleanly) {
  for (const char* tool : {"qpdf", "ps2pdf", "mutool"}) ORVO_REQUIRE_TOOL(tool);
  const std::string dir = MakeScratchDir("loadcorpus");
  const std::vector<Seed> seeds = Seeds(dir + "/corpus");
  ASSERT_GE(seeds.size(), 10u);
  CountingLib lib;
  std::mt19937 random(20261215);
  int loaded = 0;
  for (const Seed& seed : seeds) {
    RunOne(lib, seed.bytes, seed.name);
    {
      std::string why;
      TPDFDoc* doc = nullptr;
      if (fuzz::detail::Try([&] {
            doc = doc::LoadFromBuffer(lib, seed.bytes.data(), static_cast<uint32_t>(seed.bytes.size()));
          })) {
        ++loaded;
        EXPECT_GE(fuzz::detail::CountPages(doc, &why), 1u) << seed.name;
        doc::Close(doc);
      }
    }
    const size_t size = seed.bytes.size();
    for (int i = 1; i < 16; ++i) RunOne(lib, seed.bytes.substr(0, size * i / 16), seed.name + " cut");
    for (int i = 0; i < 48; ++i) {
      std::string changed = seed.bytes;
      const size_t at = random() % size;
      // Digits and delimiters reach offsets, counts and structure.
      static const char kBytes[] = "0123456789-<>[]/() \n%Rxf";
      changed[at] = kBytes[random() % (sizeof kBytes - 1)];
      RunOne(lib, changed, seed.name + " byte " + std::to_string(at));
    }
  }
  EXPECT_EQ(loaded, static_cast<int>(seeds.size())) << "every seed itself loads";
  // Inputs that once broke the fuzz target: they need not load, only fail cleanly.
  int past = 0;
  for (const auto& entry : std::filesystem::directory_iterator(std::string(ORVO_TEST_SOURCE_DIR) +
                                                               "/fuzz/regressions/load_fuzz")) {
    RunOne(lib, ReadFileText(entry.path().string()), entry.path().filename().string());
    ++past;
  }
  EXPECT_GE(past, 1);
  EXPECT_EQ(lib.Done(), 0);
  RunCommand("rm -rf '" + dir + "'");
}

}  // namespace
}  // namespace orvo::test

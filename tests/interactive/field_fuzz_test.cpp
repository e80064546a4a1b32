// The form-field fuzz target's body over the generated forms, damaged
// copies of them and the target's past findings, and the interactive
// target's body over its seeds and findings: each must work or fail
// cleanly with its invariants intact, and leak nothing.
#include <filesystem>

#include "../../fuzz/field_list_fuzz_driver.h"
#include "../../fuzz/interactive_fuzz_driver.h"
#include "field_fixture.h"

namespace orvo::test {
namespace {

void ExpectFuzzBodyHolds(const Bytes& input, const std::string& what) {
  CountingLib lib;
  std::string why;
  EXPECT_TRUE(fuzz::RunFields(lib, input.data(), input.size(), &why)) << what << ": " << why;
  EXPECT_EQ(lib.Done(), 0) << what;
}

TEST(FieldFuzzBody, HoldsOnEveryGeneratedForm) {
  ASSERT_TRUE(Forms().error.empty()) << Forms().error;
  for (const char* file : {"form.pdf", "cycles.pdf", "deep.pdf", "wide.pdf", "gs.pdf", "mu.pdf"})
    ExpectFuzzBodyHolds(Forms().Read(file), file);
}

TEST(FieldFuzzBody, HoldsOnDamagedForms) {
  ASSERT_TRUE(Forms().error.empty()) << Forms().error;
  const Bytes form = Forms().Read("form.pdf");
  // Cut short, and with bytes of the field dictionaries overwritten: the
  // reader falls back or refuses, the list copes with what is left.
  for (size_t keep = form.size() / 8; keep < form.size(); keep += form.size() / 8)
    ExpectFuzzBodyHolds(Bytes(form.begin(), form.begin() + static_cast<ptrdiff_t>(keep)), "cut");
  for (const char* from : {"/Kids", "/FT", "/T ", "/Ff", "/Opt", "/AS"}) {
    Bytes damaged = form;
    const std::string needle = from;
    for (size_t at = 0; at + needle.size() <= damaged.size(); ++at)
      if (std::equal(needle.begin(), needle.end(), damaged.begin() + static_cast<ptrdiff_t>(at)))
        damaged[at + 1] = 'Q';
    ExpectFuzzBodyHolds(damaged, from);
  }
}

TEST(FieldFuzzBody, HoldsOnPastFindings) {
  const std::filesystem::path dir =
      std::filesystem::path(ORVO_TEST_SOURCE_DIR) / "fuzz/regressions/field_list_fuzz";
  ASSERT_TRUE(std::filesystem::is_directory(dir));
  for (const auto& file : std::filesystem::directory_iterator(dir))
    ExpectFuzzBodyHolds(ReadFileBytes(file.path().string()), file.path().filename().string());
}

// Both with the pooled objects of the default context and with the
// counting one, whose blocks the sanitizer watches one by one.
TEST(InteractiveFuzzBody, HoldsOnSeedsAndPastFindings) {
  ORVO_REQUIRE_TOOL("qpdf");
  TempDir seeds;
  const CommandResult made = RunCommand(
      "bash " + ShellQuote(std::string(ORVO_TEST_SOURCE_DIR) + "/fuzz/interactive_fuzz_corpus.sh") + " " +
      ShellQuote(seeds.path()));
  ASSERT_EQ(made.status, 0) << made.output;
  const std::filesystem::path past =
      std::filesystem::path(ORVO_TEST_SOURCE_DIR) / "fuzz/regressions/interactive_fuzz";
  ASSERT_TRUE(std::filesystem::is_directory(past));
  int inputs = 0;
  for (const std::filesystem::path& dir : {past, std::filesystem::path(seeds.path())})
    for (const auto& file : std::filesystem::directory_iterator(dir)) {
      const Bytes input = ReadFileBytes(file.path().string());
      const std::string what = file.path().filename().string();
      std::string why;
      {
        CountingLib lib;
        EXPECT_TRUE(fuzz::RunInteractive(lib, input.data(), input.size(), &why)) << what << ": " << why;
        EXPECT_EQ(lib.Done(), 0) << what;
      }
      TPDFLib* pooled = InitPDFLibrary();
      EXPECT_TRUE(fuzz::RunInteractive(pooled, input.data(), input.size(), &why)) << what << ": " << why;
      DonePDFLibrary(&pooled);
      ++inputs;
    }
  EXPECT_GT(inputs, 3);
}

}  // namespace
}  // namespace orvo::test

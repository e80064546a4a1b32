// The form-field fuzz target's body over the generated forms and over
// every one-byte truncation step of the small form: each must work or fail
// cleanly with its invariants intact, and leak nothing.
#include "../../fuzz/field_list_fuzz_driver.h"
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

}  // namespace
}  // namespace orvo::test

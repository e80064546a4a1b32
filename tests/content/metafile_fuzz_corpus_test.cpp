// The metafile fuzz target's body over generated seeds (every kind of
// record the player handles) and over truncated and byte-changed copies
// of them: each input is refused cleanly or played, the page saves, and
// nothing leaks. The seeds are left in the build tree as the fuzzer's
// starting corpus (scratch/emf_corpus).
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <random>

#include "../../fuzz/metafile_fuzz_driver.h"
#include "support/counting_alloc.h"
#include "support/emf_writer.h"
#include "support/tools.h"

namespace orvo::test {
namespace {

std::vector<uint8_t> Pixels(int n) {
  std::vector<uint8_t> rgb;
  for (int i = 0; i < n * 3; ++i) rgb.push_back(uint8_t(i * 37));
  return rgb;
}

std::vector<std::vector<uint8_t>> Seeds() {
  std::vector<std::vector<uint8_t>> seeds;
  {
    EmfWriter w(8);
    w.CreatePen(0, 0x2201, 3, 0x336699).Select(0).CreateBrush(1, 0, 0x00FF00).Select(1);
    w.Poly(3, {{0, 0}, {50, 0}, {25, 40}})
        .Poly(4, {{0, 0}, {50, 50}})
        .Poly(2, {{0, 0}, {1, 5}, {9, 5}, {10, 0}});
    w.MoveTo(5, 5).Poly(5, {{1, 1}, {2, 2}, {3, 3}}).Poly(6, {{9, 9}, {20, 5}});
    w.Poly16(86, {{0, 0}, {5, 0}, {5, 5}}).Poly16(87, {{0, 0}, {5, 5}});
    w.PolyPoly(8, {{{0, 0}, {9, 0}, {9, 9}}, {{1, 1}, {2, 1}, {2, 2}}}).PolyPoly(7, {{{0, 0}, {3, 3}}});
    w.PolyDraw({{0, 0}, {9, 0}, {9, 9}, {0, 9}, {4, 4}}, {6, 2, 4, 5, 3});
    w.Ellipse(0, 0, 30, 20).Rectangle(1, 1, 9, 9).Record(44, {0, 0, 40, 40, 8, 8});
    w.Record(45, {0, 0, 40, 40, 40, 20, 20, 0}).Record(46, {0, 0, 40, 40, 40, 20, 20, 0});
    w.Record(47, {0, 0, 40, 40, 40, 20, 20, 0}).Record(57, {2}).Record(55, {0, 0, 40, 40, 40, 20, 20, 0});
    w.Record(41, {20, 20, 10, 0, 0x42B40000}).Record(15, {3, 3, 0xFF}).LineTo(7, 7);
    w.BeginPath().Poly(3, {{0, 0}, {9, 0}, {9, 9}}).Record(61, {}).EndPath().Record(63, {0, 0, 0, 0});
    w.BeginPath().Poly(4, {{0, 0}, {9, 9}}).EndPath().StrokePath().BeginPath().Record(68, {});
    w.SelectStock(5).SelectStock(7).SelectStock(8).SelectStock(0).Delete(0).Delete(1);
    seeds.push_back(w.Finish());
  }
  {
    EmfWriter w(4);
    const float m[6] = {0.5f, 0.2f, -0.2f, 0.5f, 10, 20};
    w.SetMapMode(8).SetWindowExt(100, 100).SetViewportExt(200, -200).SetWindowOrg(5, 5).SetViewportOrg(10,
                                                                                                       190);
    w.SaveDC().SetWorldTransform(m).IntersectClip(0, 0, 50, 50).Rectangle(0, 0, 80, 80);
    w.ModifyWorldTransform(m, 2).SaveDC().RestoreDC(1).RestoreDC(-1);
    w.BeginPath().Poly(3, {{0, 0}, {60, 0}, {0, 60}}).EndPath().SelectClipPath();
    std::vector<uint32_t> region = {32, 1, 2, 32, 0, 0, 20, 20, 0, 0, 10, 10, 10, 10, 20, 20};
    std::vector<uint8_t> body;
    auto put = [&](uint32_t v) {
      for (int i = 0; i < 4; ++i) body.push_back(uint8_t(v >> (8 * i)));
    };
    put(uint32_t(region.size() * 4));
    put(1);
    for (uint32_t v : region) put(v);
    w.Raw(75, body);
    body.clear();
    for (int i = 0; i < 4; ++i) put(0);
    put(uint32_t(region.size() * 4));
    put(0);
    for (uint32_t v : region) put(v);
    w.Raw(71, body);
    w.SetMapMode(3).Rectangle(0, 0, 1000, -1000).SetMapMode(6);
    w.StretchDIBits(0, 0, 30, 30, 3, 2, Pixels(6)).Blt(76, 5, 5, 4, 4, 4, 4, Pixels(16), 0x00660046);
    w.Blt(77, 5, 5, 8, 8, 2, 2, Pixels(4), 0x008800C6).Blt(114, 0, 0, 9, 9, 2, 2, Pixels(4), 0x01FF0000);
    w.CreateDibPatternBrush(0, 4, 4, Pixels(16))
        .Select(0)
        .Rectangle(0, 0, 20, 20)
        .BitBltPattern(0, 0, 5, 5, 0xF00021);
    seeds.push_back(w.Finish());
  }
  {
    EmfWriter w(4);
    w.CreateFont(0, 14, u"DejaVu Sans", 700, 1, 450)
        .Select(0)
        .SetTextColor(0xFF)
        .SetTextAlign(0x1 | 0x6 | 0x18);
    w.TextOut(10, 10, u"Tilted", 0x6, {8, 8, 8, 8, 8, 8}, false, {0, 0, 40, 20});
    w.CreateFont(1, -12, u"Symbol").Select(1).TextOut(10, 40, u"\xF061\xF062", 0x10).SetTextAlign(8);
    w.TextOut(10, 60, u"Bytes", 0x4, {}, true, {0, 50, 90, 70});
    w.Record(108, {10, 80, 3, 0x200, 1, 0, 0, 0x00636261});
    w.Record(108, {10, 90, 2, 0, 1, 0, 0, 0, 0, 50, 50, 0x00420041});
    seeds.push_back(w.Finish());
  }
  {
    // Positions computed past the 32-bit range: an arc from the range's
    // corner with the largest radius leaves the current point at its end.
    EmfWriter w(4);
    w.Record(41, {0x7FFFFFFF, 0x80000000, 0xFFFFFFFF, 0, 0}).LineTo(0, 0);
    w.Record(41, {0x80000000, 0x7FFFFFFF, 0xFFFFFFFF, 0x43340000, 0x42B40000}).LineTo(0, 0);
    // A font whose ascent and descent each fit 32 bits but whose sum does
    // not; its width makes the player measure it. The height stops at the
    // range's end.
    w.CreateFont(0, -1900000000, u"DejaVu Sans", 400, 0, 0, 5).Select(0).SetTextAlign(0x1 | 0x18);
    w.TextOut(10, 10, u"Big", 0x4, {}, false, {0, 0, 40, 20});
    seeds.push_back(w.Finish());
  }
  return seeds;
}

// Each input on a context of its own, so that names it interns count as
// its blocks: the context must end with none left.
void RunOne(const std::vector<uint8_t>& input, const std::string& what, bool whole = false) {
  CountingLib lib;
  // A heap copy of exactly the input's size, so the sanitizers see any
  // read past it.
  std::unique_ptr<uint8_t[]> exact(new uint8_t[input.size() + 1]);
  if (!input.empty()) std::memcpy(exact.get(), input.data(), input.size());
  std::string why;
  TPDFErrorCode stopped = 0;
  EXPECT_TRUE(fuzz::RunMetafile(lib, exact.get(), input.size(), &why, &stopped)) << what << ": " << why;
  if (whole) {
    EXPECT_EQ(stopped, 0u) << what;
  }
  EXPECT_EQ(lib.Done(), 0) << what;
}

TEST(MetafileFuzzCorpus, SeedsAndTheirMutationsKeepTheInvariants) {
  const std::string dir = std::string(ORVO_TEST_BINARY_DIR) + "/scratch/emf_corpus";
  RunCommand("mkdir -p '" + dir + "'");
  std::mt19937 random(20261216);
  const auto seeds = Seeds();
  for (size_t s = 0; s < seeds.size(); ++s) {
    const std::vector<uint8_t>& seed = seeds[s];
    WriteFileBytes(dir + "/seed" + std::to_string(s) + ".emf", seed);
    RunOne(seed, "seed " + std::to_string(s), true);
    for (size_t cut = 1; cut < seed.size(); cut += seed.size() / 23 + 1) {
      std::vector<uint8_t> shorter(seed.begin(), seed.begin() + cut);
      RunOne(shorter, "seed " + std::to_string(s) + " cut at " + std::to_string(cut));
    }
    for (int round = 0; round < 40; ++round) {
      std::vector<uint8_t> changed = seed;
      // Bytes past the header, where the record sizes, counts and offsets lie.
      for (int k = 0; k < 4; ++k) {
        const size_t at = 108 + random() % (changed.size() - 108);
        const uint8_t values[] = {0x00, 0xFF, 0x7F, 0x80, uint8_t(random())};
        changed[at] = values[random() % 5];
      }
      RunOne(changed, "seed " + std::to_string(s) + " round " + std::to_string(round));
    }
  }
}

// Inputs that once broke the fuzz target (raw files it kept): each plays
// or is refused cleanly, leaking nothing.
TEST(MetafileFuzzCorpus, PastFindingsPlayCleanly) {
  int past = 0;
  for (const auto& entry : std::filesystem::directory_iterator(std::string(ORVO_TEST_SOURCE_DIR) +
                                                               "/fuzz/regressions/metafile_fuzz")) {
    const std::string bytes = ReadFileText(entry.path().string());
    RunOne(std::vector<uint8_t>(bytes.begin(), bytes.end()), entry.path().filename().string());
    ++past;
  }
  EXPECT_GE(past, 1);
}

}  // namespace
}  // namespace orvo::test

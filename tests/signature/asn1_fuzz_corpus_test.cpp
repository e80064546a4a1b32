// The fuzz target's body over a seed corpus made at test time: openssl
// certificates, a CRL and PFX files, their BER forms, and truncated and
// bit-flipped copies of them. Every decoder must fail cleanly (a level-5
// code, nothing leaked, nothing read outside the input) or re-encode
// consistently.
#include <gtest/gtest.h>

#include "../../fuzz/asn1_fuzz_driver.h"
#include "signature/asn1_fixtures.h"
#include "support/counting_alloc.h"

namespace orvo::signature {
namespace {

using test::asn1::Bytes;
using test::asn1::GetFixtures;

std::vector<test::asn1::Named> Seeds() {
  const auto& f = GetFixtures();
  std::vector<test::asn1::Named> seeds = f.certs;
  seeds.push_back({"crl", f.crl});
  for (const auto& p : f.pfx) seeds.push_back(p);
  const size_t plain = seeds.size();
  for (size_t i = 0; i < plain; ++i)
    seeds.push_back({seeds[i].name + " (BER)", test::asn1::ToBer(seeds[i].der)});
  return seeds;
}

// Runs one input on a counting context; every block it allocates must be
// freed again.
void RunOne(TPDFLib* lib, const Bytes& input, const std::string& what) {
  const int64_t live = test::Stats().liveBlocks;
  std::string why;
  // A heap copy of exactly the input's size, so the sanitizers see any read past it.
  std::unique_ptr<uint8_t[]> exact(new uint8_t[input.size() + (input.empty() ? 1 : 0)]);
  if (!input.empty()) std::memcpy(exact.get(), input.data(), input.size());
  EXPECT_TRUE(fuzz::RunAsn1Decoders(lib, exact.get(), input.size(), &why)) << what << ": " << why;
  EXPECT_EQ(test::Stats().liveBlocks, live) << what << ": leak";
}

TEST(Asn1FuzzCorpus, SeedsDecodeAndReencode) {
  if (!GetFixtures().error.empty()) GTEST_FAIL() << GetFixtures().error;
  test::CountingLib lib;
  for (const auto& s : Seeds()) RunOne(lib, s.der, s.name);
  EXPECT_EQ(lib.Done(), 0);
}

TEST(Asn1FuzzCorpus, TruncatedSeedsFailCleanly) {
  if (!GetFixtures().error.empty()) GTEST_FAIL() << GetFixtures().error;
  test::CountingLib lib;
  for (const auto& s : Seeds()) {
    for (size_t n = 0; n < s.der.size(); n += (n < 64 || n + 64 > s.der.size()) ? 1 : 9) {
      RunOne(lib, Bytes(s.der.begin(), s.der.begin() + static_cast<long>(n)),
             s.name + " cut at " + std::to_string(n));
      if (HasFailure()) return;
    }
  }
}

TEST(Asn1FuzzCorpus, BitFlippedSeedsFailCleanly) {
  if (!GetFixtures().error.empty()) GTEST_FAIL() << GetFixtures().error;
  test::CountingLib lib;
  for (const auto& s : Seeds()) {
    const size_t stride = s.der.size() > 2000 ? 5 : 2;
    for (size_t at = 0; at < s.der.size(); at += stride) {
      Bytes mutated = s.der;
      mutated[at] ^= static_cast<uint8_t>(1u << (at % 8));
      RunOne(lib, mutated, s.name + " bit flip at " + std::to_string(at));
      if (HasFailure()) return;
    }
  }
}

TEST(Asn1FuzzCorpus, HostileShapesFailCleanly) {
  const std::vector<Bytes> inputs = {
      Bytes(4000, 0x30),  // nested definite SEQUENCEs, lengths 0x30
      [] {
        Bytes b;
        for (int i = 0; i < 3000; ++i) b.insert(b.end(), {0x30, 0x80});
        return b;
      }(),
      [] {
        Bytes b;
        for (int i = 0; i < 3000; ++i) b.insert(b.end(), {0x24, 0x80});
        return b;
      }(),
      test::asn1::Hex("30 84 7F FF FF FF 02 01 00"),
      test::asn1::Hex("30 88 FF FF FF FF FF FF FF FF"),
      test::asn1::Hex("30 06 02 01 03 30 80"),
      test::asn1::Hex("30 80 02 01 03 30 80 06 09 2A 86 48 86 F7 0D 01 07 01 A0 80 04 80 00 00"),
      test::asn1::Hex("30 0A 02 01 03 30 05 06 03 2A 03 04"),
      test::asn1::Hex("1F FF FF FF FF 7F 00"),
  };
  test::CountingLib lib;
  for (size_t i = 0; i < inputs.size(); ++i) RunOne(lib, inputs[i], "hostile input " + std::to_string(i));
  EXPECT_EQ(lib.Done(), 0);
}

}  // namespace
}  // namespace orvo::signature

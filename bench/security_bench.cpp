// Throughput of the security primitives over 16 KB blocks, in both forms
// (processor instructions where present, and portable), for comparison with
// `openssl speed -bytes 16384 -evp ...`; bench/compare_crypto.sh runs both.
#include <benchmark/benchmark.h>

#include <vector>

#include "core/md5.h"
#include "security/aes.h"
#include "security/rc4.h"
#include "security/sha256.h"

namespace {

using namespace orvo::security;
using orvo::core::Md5Digest;

constexpr size_t kBlock = 16384;

void BM_MD5(benchmark::State& state) {
  std::vector<uint8_t> data(kBlock, 0x5A);
  uint8_t digest[16];
  for (auto _ : state) {
    Md5Digest(data.data(), data.size(), digest);
    benchmark::DoNotOptimize(digest);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kBlock));
}
BENCHMARK(BM_MD5);

// This times only the compression function: 16384 / 64 = 256 blocks per call, with no padding or
// final step. The state starts at zero and chains from one iteration into the next.
void BM_SHA256(benchmark::State& state) {
  std::vector<uint8_t> data(kBlock, 0x5A);
  uint32_t h[8] = {};
  const bool hardware = state.range(0) != 0;
  for (auto _ : state) {
    SHA256CompressBlocks(h, data.data(), kBlock / 64, hardware);
    benchmark::DoNotOptimize(h);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kBlock));
}
BENCHMARK(BM_SHA256)->Arg(1)->Arg(0);

// The keystream state carries across iterations and the buffer is overwritten in place, so each
// pass works on the previous ciphertext. The byte count per pass stays the same.
void BM_RC4(benchmark::State& state) {
  std::vector<uint8_t> data(kBlock, 0x5A);
  const uint8_t key[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  Rc4 rc4;
  Rc4Init(&rc4, key, sizeof key);
  for (auto _ : state) {
    Rc4Crypt(&rc4, data.data(), data.size());
    benchmark::DoNotOptimize(data.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kBlock));
}
BENCHMARK(BM_RC4);

// range(0): key bits; range(1): 1 encrypt, 0 decrypt; range(2): hardware.
void BM_AESCBC(benchmark::State& state) {
  std::vector<uint8_t> data(kBlock, 0x5A);
  uint8_t key[32] = {7};
  TAESContext c;
  AESSetKey(nullptr, &c, key, int32_t(state.range(0)), state.range(2) != 0);
  uint8_t iv[16] = {};
  for (auto _ : state) {
    if (state.range(1))
      AESCBCEncrypt(&c, iv, data.data(), data.data(), data.size());
    else
      AESCBCDecrypt(&c, iv, data.data(), data.data(), data.size());
    benchmark::DoNotOptimize(data.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kBlock));
}
// The product gives 2 × 2 × 2 = 8 runs: each key size in each direction, with and without
// processor instructions.
BENCHMARK(BM_AESCBC)->ArgsProduct({{128, 256}, {1, 0}, {1, 0}});

}  // namespace

BENCHMARK_MAIN();

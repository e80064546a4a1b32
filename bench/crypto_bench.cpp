// SHA-1 throughput and RSA-2048 signatures per second, for comparison with
// `openssl speed -seconds 3 sha1 rsa2048` on the same machine; the PKCS#12
// key derivation and the load of a whole PFX file (the fixed cost of
// signing). The RSA key and the PFX are made with the openssl command-line
// tool when the benchmark starts.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "orvopdf/pp.h"
#include "signature/digital_id.h"
#include "signature/pkcs12_kdf.h"
#include "signature/rsa.h"
#include "signature/sha1.h"

namespace {

using orvo::signature::TRSAInteger;
using orvo::signature::TRSAKeyIntegers;

// Hashes range(0) bytes of one repeated byte per iteration, so the bytes-processed rate is SHA-1
// throughput; the sizes from 64 bytes to 1 MiB separate the fixed cost of a call from the cost per
// byte.
void BM_SHA1(benchmark::State& state) {
  std::vector<uint8_t> data(size_t(state.range(0)), 0x5A);
  uint8_t digest[20];
  for (auto _ : state) {
    orvo::signature::SHA1(data.data(), data.size(), digest);
    benchmark::DoNotOptimize(digest);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(BM_SHA1)->Arg(64)->Arg(1024)->Arg(8192)->Arg(16384)->Arg(1 << 20);

// Times block compression alone: 16384 bytes are 256 blocks of 64, with no padding or final
// digest. The state h starts from the standard SHA-1 initial values and is chained from one
// iteration to the next, which leaves the work per iteration unchanged.
void BM_SHA1Portable(benchmark::State& state) {
  std::vector<uint8_t> data(size_t(state.range(0)), 0x5A);
  uint32_t h[5] = {0x67452301u, 0xEFCDAB89u, 0x98BADCFEu, 0x10325476u, 0xC3D2E1F0u};
  for (auto _ : state) {
    orvo::signature::SHA1CompressBlocks(h, data.data(), data.size() / 64, false);
    benchmark::DoNotOptimize(h);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(BM_SHA1Portable)->Arg(16384);

// The nine integers of a PKCS#1 RSAPrivateKey (a SEQUENCE of INTEGERs).
std::vector<std::vector<uint8_t>> ParseKey(const std::vector<uint8_t>& der) {
  std::vector<std::vector<uint8_t>> ints;
  size_t pos = 0;
  // Reads a DER length: a first byte below 0x80 is the length itself; otherwise its low seven bits
  // count the big-endian length bytes that follow, so 0x82 0x01 0x01 gives 257.
  auto readLength = [&](size_t& len) {
    len = der[pos++];
    if (len & 0x80) {
      const size_t n = len & 0x7F;
      len = 0;
      for (size_t i = 0; i < n; ++i) len = (len << 8) | der[pos++];
    }
  };
  size_t len = 0;
  // Needs the outer SEQUENCE tag 0x30. Its length is read only to step past it, and the loop then
  // takes INTEGER (0x02) elements until another tag or the end of the data.
  if (der.size() < 2 || der[pos++] != 0x30) return ints;
  readLength(len);
  while (pos < der.size() && der[pos] == 0x02) {
    ++pos;
    readLength(len);
    // An element that claims more bytes than remain ends the walk, so a short key yields fewer
    // than nine integers and the benchmark skips itself.
    if (pos + len > der.size()) break;
    // The content bytes are copied as they stand, including any leading zero byte.
    ints.emplace_back(der.begin() + long(pos), der.begin() + long(pos + len));
    pos += len;
  }
  return ints;
}

std::vector<uint8_t> MakeKeyDer() {
  // The rsa -traditional step writes the PKCS#1 RSAPrivateKey that ParseKey expects. When openssl
  // is missing, the pipe yields nothing and the result is empty.
  FILE* p = popen("openssl genrsa 2048 2>/dev/null | openssl rsa -traditional -outform DER 2>/dev/null", "r");
  std::vector<uint8_t> der;
  if (p == nullptr) return der;
  int ch;
  while ((ch = fgetc(p)) != EOF) der.push_back(static_cast<uint8_t>(ch));
  pclose(p);
  return der;
}

void BM_RSA2048Sign(benchmark::State& state) {
  // Static, so the key is generated once per process and shared by every run of this benchmark.
  static const std::vector<std::vector<uint8_t>> ints = ParseKey(MakeKeyDer());
  if (ints.size() != 9) {
    state.SkipWithError("cannot make an RSA key with openssl");
    return;
  }
  auto at = [&](size_t i) { return TRSAInteger{ints[i].data(), ints[i].size()}; };
  // The integers are passed in DER order; index 0 is the version field.
  const TRSAKeyIntegers key{at(0), at(1), at(2), at(3), at(4), at(5), at(6), at(7), at(8)};
  TPDFLib* lib = InitPDFLibrary();
  // Twenty bytes, the size of a SHA-1 digest. Bumping digest[0] after each signature gives every
  // iteration a different input.
  uint8_t digest[20] = {1, 2, 3};
  // A 2048-bit key gives a 256-byte signature, so this buffer has room for it.
  uint8_t out[257];
  int32_t len = 0;
  for (auto _ : state) {
    orvo::signature::RSASignSHA1(lib, digest, sizeof digest, out, &len, key);
    benchmark::DoNotOptimize(out);
    digest[0]++;
  }
  DonePDFLibrary(&lib);
  // kIsRate divides the iteration count by the elapsed time, which gives signatures per second.
  state.counters["sign/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_RSA2048Sign)->Unit(benchmark::kMicrosecond);

// A 24-byte key at openssl's 2,048 iterations: two output blocks.
void BM_PKCS12KeyDerive(benchmark::State& state) {
  TPDFLib* lib = InitPDFLibrary();
  const uint8_t salt[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  uint8_t key[24];
  for (auto _ : state) {
    // Uses ID 1, the key-material diversifier of PKCS#12 derivation.
    orvo::signature::PKCS12PasswordKeyDerive(lib, "password", -1, salt, sizeof salt, 1, 2048, key,
                                             sizeof key);
    benchmark::DoNotOptimize(key);
  }
  DonePDFLibrary(&lib);
}
BENCHMARK(BM_PKCS12KeyDerive)->Unit(benchmark::kMicrosecond);

std::vector<uint8_t> MakePfx() {
  // Makes a self-signed certificate and key in a temporary directory and exports them with -legacy
  // encryption under the password "b", which BM_PFXLoad passes back. The PFX is read from stdout,
  // and the rm after ";" runs even when a step fails.
  FILE* p = popen(
      "d=$(mktemp -d) && openssl req -x509 -newkey rsa:2048 -nodes -keyout $d/k.pem -subj /CN=Bench -days 30 "
      "-out $d/c.pem 2>/dev/null && openssl pkcs12 -export -legacy -inkey $d/k.pem -in $d/c.pem -passout "
      "pass:b 2>/dev/null; rm -rf $d",
      "r");
  std::vector<uint8_t> pfx;
  if (p == nullptr) return pfx;
  int ch;
  while ((ch = fgetc(p)) != EOF) pfx.push_back(static_cast<uint8_t>(ch));
  pclose(p);
  return pfx;
}

void BM_PFXLoad(benchmark::State& state) {
  static const std::vector<uint8_t> pfx = MakePfx();
  if (pfx.empty()) {
    state.SkipWithError("cannot make a PFX with openssl");
    return;
  }
  TPDFLib* lib = InitPDFLibrary();
  for (auto _ : state) {
    // Each iteration parses and decrypts the whole PFX and then frees it, so the time is the full
    // fixed cost of loading an identity.
    TPDFDigitalID* id =
        orvo::signature::DigitalIDLoadFromBuffer(lib, pfx.data(), static_cast<uint32_t>(pfx.size()), "b");
    benchmark::DoNotOptimize(id);
    orvo::signature::DigitalIDFree(lib, id);
  }
  DonePDFLibrary(&lib);
}
BENCHMARK(BM_PFXLoad)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();

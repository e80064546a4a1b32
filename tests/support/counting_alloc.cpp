/*
 * Counts the context's memory use through three callbacks that InitPDFLibraryWithParams receives,
 * all writing to one global AllocStats, and makes a chosen allocation fail. Each block carries a
 * 16-byte header in front holding its requested size, so reallocate and free can adjust the byte
 * totals. CountingLib and each sweep run reset the shared statistics before creating a context.
 * SweepAllocationFailures runs a scenario once to count its allocations, then reruns it with each
 * allocation failing in turn, and checks that only kNotEnoughMemory is raised and that no block
 * outlives the context.
 */
#include "support/counting_alloc.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "core/error.h"
#include "orvopdf/pp.h"

namespace orvo::test {

namespace {

// One set of statistics shared by every counting context in the process.
AllocStats g_stats;

// Every block carries its size in front so frees can be counted in bytes.
constexpr size_t kHeader = 16;

bool ShouldFail() {
  ++g_stats.calls;
  // The counter is raised first, so failAt is 1-based and 0 never matches.
  if (g_stats.failAt != 0 && g_stats.calls == g_stats.failAt) {
    g_stats.failed = true;
    return true;
  }
  return false;
}

void* CountingAlloc(uint32_t size) {
  if (ShouldFail()) return nullptr;
  // Offsetting by 16 bytes keeps the returned pointer as aligned as malloc's; the size occupies
  // the first 4 bytes.
  auto* p = static_cast<uint8_t*>(std::malloc(size + kHeader));
  if (p == nullptr) return nullptr;
  std::memcpy(p, &size, sizeof size);
  ++g_stats.liveBlocks;
  g_stats.liveBytes += size;
  g_stats.requestedBytes += size;
  if (g_stats.liveBytes > g_stats.peakBytes) g_stats.peakBytes = g_stats.liveBytes;
  return p + kHeader;
}

void* CountingRealloc(void* block, uint32_t size) {
  // Sizes are recorded before the failure check, so failed calls appear too.
  if (g_stats.recordReallocs) g_stats.reallocSizes.push_back(size);
  // A null block goes to CountingAlloc, which counts the call once there.
  if (block == nullptr) return CountingAlloc(size);
  if (ShouldFail()) return nullptr;
  auto* base = static_cast<uint8_t*>(block) - kHeader;
  uint32_t old;
  std::memcpy(&old, base, sizeof old);
  auto* p = static_cast<uint8_t*>(std::realloc(base, size + kHeader));
  // On failure the old block and its counts are left as they were.
  if (p == nullptr) return nullptr;
  std::memcpy(p, &size, sizeof size);
  // Adds the signed difference: shrinking from 100 to 40 bytes subtracts 60.
  g_stats.liveBytes += static_cast<int64_t>(size) - old;
  g_stats.requestedBytes += size;
  if (g_stats.liveBytes > g_stats.peakBytes) g_stats.peakBytes = g_stats.liveBytes;
  return p + kHeader;
}

void CountingFree(void* block) {
  // Freeing null counts nothing.
  if (block == nullptr) return;
  auto* base = static_cast<uint8_t*>(block) - kHeader;
  uint32_t old;
  std::memcpy(&old, base, sizeof old);
  --g_stats.liveBlocks;
  g_stats.liveBytes -= old;
  std::free(base);
}

}  // namespace

AllocStats& Stats() { return g_stats; }
void ResetStats() { g_stats = AllocStats{}; }

TPDFLib* NewCountingLib(TPDFErrorProc callback, void* userData) {
  return InitPDFLibraryWithParams(nullptr, nullptr, CountingAlloc, CountingRealloc, CountingFree, callback,
                                  userData);
}

CountingLib::CountingLib(TPDFErrorProc callback, void* userData) {
  ResetStats();
  lib_ = NewCountingLib(callback, userData);
}

CountingLib::~CountingLib() {
  if (lib_ != nullptr) DonePDFLibrary(&lib_);
}

int64_t CountingLib::Done() {
  if (lib_ != nullptr) DonePDFLibrary(&lib_);
  // Read after the context ends, so blocks it frees on shutdown are not counted.
  return g_stats.liveBlocks;
}

int64_t SweepAllocationFailures(const std::function<void(TPDFLib*)>& scenario) {
  // Part 0 of 1 covers every allocation.
  return SweepAllocationFailures(scenario, 0, 1);
}

int64_t SweepAllocationFailures(const std::function<void(TPDFLib*)>& scenario, int part, int parts) {
  auto runOnce = [&](int64_t failAt) {
    ResetStats();
    TPDFLib* lib = NewCountingLib();
    EXPECT_NE(lib, nullptr);
    if (lib == nullptr) return int64_t{0};
    // Calls made while creating the context come before `before`, so failAt counts from the
    // scenario's own first allocation: with 5 setup calls, failAt 3 fails call 8.
    const int64_t before = g_stats.calls;
    g_stats.failAt = failAt == 0 ? 0 : before + failAt;
    try {
      scenario(lib);
    } catch (const EngineError& e) {
      EXPECT_TRUE(g_stats.failed) << "raised 0x" << std::hex << e.code << " with no injected failure";
      EXPECT_EQ(e.code, err::kNotEnoughMemory) << "at allocation " << std::dec << failAt;
    }
    // The first run's count sets how many runs follow.
    const int64_t made = g_stats.calls - before;
    // Cleared so no allocation during teardown is failed.
    g_stats.failAt = 0;
    DonePDFLibrary(&lib);
    EXPECT_EQ(g_stats.liveBlocks, 0) << "leak with allocation " << failAt << " failing";
    return made;
  };
  const int64_t total = runOnce(0);
  // Steps by `parts`: part 1 of 4 fails allocations 2, 6, 10 and so on.
  for (int64_t i = 1 + part; i <= total; i += parts) {
    runOnce(i);
    // Stops at the first failing run rather than repeating the report for every later allocation.
    if (::testing::Test::HasFailure()) break;
  }
  return total;
}

// Stores the last code, counts the call, and returns null.
void* RecordError(TPDFLib*, TPDFErrorCode code, void* user) {
  auto* r = static_cast<Recorder*>(user);
  r->code = code;
  ++r->calls;
  return nullptr;
}

}  // namespace orvo::test

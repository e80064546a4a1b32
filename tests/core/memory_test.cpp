// Context creation and end, the memory routines, the growth rule as seen by
// the reallocate callback, and allocation-failure sweeps.
#include "core/memory.h"

#include <gtest/gtest.h>

#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/context.h"
#include "core/error.h"
#include "core/list.h"
#include "orvopdf/orvopdf.h"
#include "support/counting_alloc.h"

namespace {

using orvo::EngineError;
using orvo::test::CountingLib;
using orvo::test::ResetStats;
using orvo::test::Stats;

TEST(Context, FreshContextAndDoneFreesEverything) {
  CountingLib lib;
  ASSERT_NE(lib.get(), nullptr);
  EXPECT_EQ(PPGetLastError(lib), 0u);
  EXPECT_EQ(ULGetAtomCount(lib), 0u);
  // Context record, name cache, and the frame array the callbacks ran under.
  EXPECT_EQ(Stats().liveBlocks, 3);
  for (uint32_t i = 0; i < 401; ++i) EXPECT_EQ(lib.get()->nameCache[i], -1);
  if (setjmp(*PPPushExceptionBuffer(lib)) == 0) PPCallException(lib, 7);
  ULStringToAtom(lib, "Type");
  EXPECT_EQ(lib.Done(), 0);
  TPDFLib* none = nullptr;
  DonePDFLibrary(&none);  // ignored
  DonePDFLibrary(nullptr);
}

TEST(Context, DoneSetsTheHandleToNull) {
  TPDFLib* lib = InitPDFLibrary();
  ASSERT_NE(lib, nullptr);
  DonePDFLibrary(&lib);
  EXPECT_EQ(lib, nullptr);
}

TEST(Context, InitFailingOnTheNameCacheReturnsNullAndLeaksNothing) {
  // The record, the frame array, the name cache.
  for (int64_t failAt = 1; failAt <= 3; ++failAt) {
    ResetStats();
    Stats().failAt = failAt;
    EXPECT_EQ(orvo::test::NewCountingLib(), nullptr) << failAt;
    EXPECT_EQ(Stats().liveBlocks, 0) << failAt;
  }
}

TEST(Memory, ZeroSizesAndRealloc) {
  CountingLib lib;
  EXPECT_EQ(ULMemAlloc(lib, 0), nullptr);
  EXPECT_EQ(PPGetLastError(lib), 0u);
  const int64_t base = Stats().liveBytes;
  void* p = ULMemAlloc(lib, 10);
  ASSERT_NE(p, nullptr);
  p = ULMemRealloc(lib, p, 100);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(Stats().liveBytes - base, 100);
  EXPECT_EQ(ULMemRealloc(lib, p, 0), nullptr);  // frees
  EXPECT_EQ(lib.Done(), 0);
}

TEST(Memory, RequestsAbove32BitsRaiseInsteadOfTruncating) {
  CountingLib lib;
  const int64_t before = Stats().calls;
  if (setjmp(*PPPushExceptionBuffer(lib)) == 0) {
    ULMemAlloc(lib, (size_t{1} << 32) + 16);
    ADD_FAILURE() << "no raise";
  }
  EXPECT_EQ(PPGetLastError(lib), 0x00002u);
  EXPECT_EQ(Stats().calls, before);  // the callback never saw a truncated size
  EXPECT_THROW(orvo::CheckedMul(lib, size_t{1} << 20, size_t{1} << 20), EngineError);
  EXPECT_THROW(orvo::CheckedAdd(lib, 0xFFFFFFF0u, 0x20u), EngineError);
}

TEST(Memory, FlagClearReturnsNullWithoutRaising) {
  CountingLib lib;
  lib.get()->raiseOnAllocFailure = 0;
  lib.get()->lastError = 0x00007;  // an earlier error, which must stay
  Stats().failAt = Stats().calls + 1;
  EXPECT_EQ(ULMemAlloc(lib, 64), nullptr);
  EXPECT_EQ(PPGetLastError(lib), 0x00007u);
  lib.get()->raiseOnAllocFailure = 1;
}

// Pushes client frames until only the spare slot is left, so that the next
// push of any kind has to grow the array.
void FillFrames(TPDFLib* lib) {
  while (lib->frameDepth + 1 < lib->frameCapacity) PPPushExceptionBuffer(lib);
}

TEST(Memory, FreeingNeedsNoMemoryEvenWithTheFrameArrayFull) {
  CountingLib lib;
  void* p = ULMemAlloc(lib, 16);
  FillFrames(lib);
  const int64_t blocks = Stats().liveBlocks;
  Stats().failAt = Stats().calls + 1;  // growing the frame array fails
  ULMemFree(lib, p);
  EXPECT_EQ(Stats().liveBlocks, blocks - 1);
  EXPECT_EQ(PPGetLastError(lib), 0u);
  Stats().failAt = 0;
  while (PPPopExceptionBuffer(lib) != 0) {
  }
  EXPECT_EQ(lib.Done(), 0);
}

// A reallocate routine that raises through the exported call, as a client
// may from any callback, when asked to grow the frame array.
TPDFLib* g_raisingLib = nullptr;
void* PlainAlloc(uint32_t size) { return std::malloc(size); }
void PlainFree(void* block) { std::free(block); }
void* RaisingRealloc(void* block, uint32_t size) {
  if (g_raisingLib != nullptr && block == g_raisingLib->frames) PPCallException(g_raisingLib, 0x00016);
  return std::realloc(block, size);
}

TEST(Frames, GrowingTheArrayUnderEngineWorkRaisesTheClientsCodeIntoTheClientsFrame) {
  TPDFLib* lib =
      InitPDFLibraryWithParams(nullptr, nullptr, PlainAlloc, RaisingRealloc, PlainFree, nullptr, nullptr);
  ASSERT_NE(lib, nullptr);
  void* block = ULMemAlloc(lib, 8);
  FillFrames(lib);
  const uint32_t depth = lib->frameDepth;
  g_raisingLib = lib;
  // The engine's own push needs the growth; the raise reaches the client's
  // innermost frame instead of unwinding through the callback.
  volatile bool jumped = false;
  if (setjmp(lib->frames[depth - 1]) == 0) {
    TULStream* s = ULStreamMemNew(lib, 4);
    ULStreamClose(s);
  } else {
    jumped = true;
  }
  EXPECT_TRUE(jumped);
  EXPECT_EQ(PPGetLastError(lib), 0x00016u);
  EXPECT_EQ(lib->frameDepth, depth - 1);
  EXPECT_EQ(lib->apiNesting, 0u);
  // Freeing still works, under the spare slot, and reports nothing.
  PPPushExceptionBuffer(lib);
  lib->lastError = 0;
  ULMemFree(lib, block);
  EXPECT_EQ(PPGetLastError(lib), 0u);
  EXPECT_EQ(lib->frameDepth, depth);
  g_raisingLib = nullptr;
  while (PPPopExceptionBuffer(lib) != 0) {
  }
  DonePDFLibrary(&lib);
}

TEST(Growth, RuleAndSequences) {
  std::vector<uint32_t> seq;
  uint32_t c = 0;
  for (int i = 0; i < 9; ++i) seq.push_back(c = orvo::GrowCapacity(c));
  EXPECT_EQ(seq, (std::vector<uint32_t>{4, 8, 12, 28, 44, 60, 76, 95, 118}));
  EXPECT_EQ(orvo::GrowCapacity(64), 80u);
  EXPECT_EQ(orvo::GrowCapacity(80), 100u);
  EXPECT_EQ(orvo::GrowCapacity(100), 125u);
}

TEST(Growth, FrameArrayGrowthSeenByTheReallocateCallback) {
  CountingLib lib;
  Stats().recordReallocs = true;
  for (int i = 0; i < 81; ++i) PPPushExceptionBuffer(lib);
  const uint32_t frame = sizeof(TPDFExceptionBuffer);
  // The first block comes from allocate; the reallocate callback sees the rest.
  EXPECT_EQ(Stats().reallocSizes, (std::vector<uint32_t>{8 * frame, 12 * frame, 28 * frame, 44 * frame,
                                                         60 * frame, 76 * frame, 95 * frame}));
  EXPECT_EQ(lib.get()->frameCapacity, 95u);
  while (PPPopExceptionBuffer(lib) != 0) {
  }
  EXPECT_EQ(lib.Done(), 0);
}

TEST(Lists, GrowthAndCapacityChanges) {
  CountingLib lib;
  TPDFList* list = PDFListNew(lib, 0);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->items, nullptr);
  std::vector<uint32_t> caps;
  for (uintptr_t i = 0; i < 29; ++i) {
    EXPECT_EQ(PDFListAppend(list, reinterpret_cast<void*>(i + 1)), i);
    if (caps.empty() || caps.back() != list->capacity) caps.push_back(list->capacity);
  }
  EXPECT_EQ(caps, (std::vector<uint32_t>{4, 8, 12, 28, 44}));
  EXPECT_EQ(list->items[28], reinterpret_cast<void*>(29));

  // Same capacity: nothing happens; below the count: 0x00008, list intact.
  const int64_t calls = Stats().calls;
  PDFListSetCapacity(list, 44);
  EXPECT_EQ(Stats().calls, calls);
  if (setjmp(*PPPushExceptionBuffer(lib)) == 0) {
    PDFListSetCapacity(list, 10);
    ADD_FAILURE();
  }
  EXPECT_EQ(PPGetLastError(lib), 0x00008u);
  EXPECT_EQ(list->count, 29u);
  EXPECT_EQ(list->capacity, 44u);
  EXPECT_EQ(list->items[0], reinterpret_cast<void*>(1));
  PDFListFree(list);

  // A list at 64 grows to 80, then 100, then 125.
  list = PDFListNew(lib, 64);
  std::vector<uint32_t> big;
  for (uintptr_t i = 0; i < 101; ++i) {
    PDFListAppend(list, nullptr);
    if (big.empty() || big.back() != list->capacity) big.push_back(list->capacity);
  }
  EXPECT_EQ(big, (std::vector<uint32_t>{64, 80, 100, 125}));
  PDFListSetCapacity(list, 200);
  EXPECT_EQ(list->capacity, 200u);
  PDFListFree(list);
  EXPECT_EQ(lib.Done(), 0);
}

TEST(Lists, RecordListAllocatesOnFirstAppend) {
  CountingLib lib;
  TPDFRecordList* list = PDFRecordListNew(lib, 24, 0);
  ASSERT_NE(list, nullptr);
  const int64_t bytes = Stats().liveBytes;
  const char record[24] = "abcdefghijklmnopqrstuvw";
  EXPECT_EQ(PDFRecordListAppend(list, record), 0u);
  EXPECT_EQ(Stats().liveBytes - bytes, 96);
  EXPECT_EQ(std::memcmp(list->items, record, 24), 0);
  PDFRecordListFree(list);
  EXPECT_EQ(lib.Done(), 0);
}

TEST(Lists, FailedGrowthKeepsTheOldStorage) {
  CountingLib lib;
  TPDFList* list = PDFListNew(lib, 0);
  for (int i = 0; i < 4; ++i) PDFListAppend(list, nullptr);
  Stats().failAt = Stats().calls + 1;
  if (setjmp(*PPPushExceptionBuffer(lib)) == 0) {
    PDFListAppend(list, nullptr);
    ADD_FAILURE();
  }
  EXPECT_EQ(PPGetLastError(lib), 0x00002u);
  EXPECT_EQ(list->count, 4u);
  EXPECT_EQ(list->capacity, 4u);
  PDFListFree(list);
  EXPECT_EQ(lib.Done(), 0);
}

TEST(Lists, AllocationFailureSweep) {
  orvo::test::SweepAllocationFailures([](TPDFLib* lib) {
    TPDFList* list = orvo::core::ListNew(lib, 2);
    try {
      for (uintptr_t i = 0; i < 70; ++i) orvo::core::ListAppend(list, nullptr);
    } catch (...) {
      orvo::core::ListFree(list);
      throw;
    }
    orvo::core::ListFree(list);
  });
}

}  // namespace

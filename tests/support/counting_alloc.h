// A context whose memory callbacks count live blocks and bytes and can be
// told to fail the Nth allocation, for leak and allocation-failure tests.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "orvopdf/types.h"

namespace orvo::test {

struct AllocStats {
  int64_t liveBlocks = 0;
  int64_t liveBytes = 0;
  int64_t calls = 0;                   // allocate + reallocate calls that asked for memory
  int64_t requestedBytes = 0;          // sum of the sizes those calls asked for
  int64_t peakBytes = 0;               // most live bytes at any one time
  int64_t failAt = 0;                  // fail the call with this 1-based number (0: never)
  bool failed = false;                 // a failure was injected
  std::vector<uint32_t> reallocSizes;  // sizes seen by the reallocate callback
  bool recordReallocs = false;
};

AllocStats& Stats();
void ResetStats();

TPDFLib* NewCountingLib(TPDFErrorProc callback = nullptr, void* userData = nullptr);

// Owns a counting context; its destructor ends the context.
class CountingLib {
 public:
  explicit CountingLib(TPDFErrorProc callback = nullptr, void* userData = nullptr);
  ~CountingLib();
  CountingLib(const CountingLib&) = delete;
  CountingLib& operator=(const CountingLib&) = delete;
  TPDFLib* get() const { return lib_; }
  operator TPDFLib*() const { return lib_; }
  // Ends the context now and returns the blocks still live (0 when clean).
  int64_t Done();

 private:
  TPDFLib* lib_;
};

// Runs `scenario` once to count its allocations, then once per allocation
// with that allocation failing. Every run must either succeed or fail with
// 0x00002, and leave no live block once the context is ended. The scenario
// uses engine functions that throw; it must free what it made on success.
// Returns the number of allocations the scenario made.
int64_t SweepAllocationFailures(const std::function<void(TPDFLib*)>& scenario);

// One of `parts` shares of that sweep: the failures of allocations `part`
// + 1, `part` + 1 + `parts`, ... A long sweep is split so among cases that
// run side by side; together its shares fail every allocation once.
int64_t SweepAllocationFailures(const std::function<void(TPDFLib*)>& scenario, int part, int parts);

// How many shares a long sweep is split into (::testing::Range(0, kSweepParts)).
constexpr int kSweepParts = 4;

// What a context's error callback was told: give RecordError and the
// recorder to CountingLib (or InitPDFLibraryWithParams).
struct Recorder {
  TPDFErrorCode code = 0;  // the last code delivered
  int calls = 0;
};
void* RecordError(TPDFLib* lib, TPDFErrorCode code, void* user);

}  // namespace orvo::test

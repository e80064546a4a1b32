// Helpers for the filter tests: run a decoding step over bytes. The
// independent tools (python3, gs) run through support/tools.h.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/stream.h"
#include "cos/filters.h"
#include "support/tools.h"

namespace orvo::test {

inline Bytes ToBytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

inline Bytes RandomBytes(size_t n, uint32_t seed, int range = 256) {
  std::mt19937 rng(seed);
  Bytes b(n);
  for (auto& x : b) x = static_cast<uint8_t>(rng() % range);
  return b;
}

inline Bytes StreamBytes(TULStream* s) {
  return s->size == 0 ? Bytes{} : Bytes(s->buffer, s->buffer + s->size);
}

using Step = std::function<void(TULStream* source, TULStream* output)>;

// Runs `step` over `input` (a read-only memory stream) into a fresh memory
// stream. Returns the output, or sets `*code` to the raised error.
inline Bytes RunStep(TPDFLib* lib, const Bytes& input, const Step& step, TPDFErrorCode* code = nullptr) {
  core::StreamPtr in(core::StreamMemReadOnlyNew(lib, input.empty() ? "" : (const void*)input.data(),
                                                static_cast<uint32_t>(input.size())));
  core::StreamPtr out(core::StreamMemNew(lib, 0));
  if (code != nullptr) *code = 0;
  try {
    step(in.get(), out.get());
  } catch (const EngineError& e) {
    if (code == nullptr) throw;
    *code = e.code;
    return {};
  }
  return StreamBytes(out.get());
}

// Raised code of `step` over `input` (0 when it succeeds).
inline TPDFErrorCode StepError(TPDFLib* lib, const Bytes& input, const Step& step) {
  TPDFErrorCode code = 0;
  RunStep(lib, input, step, &code);
  return code;
}

}  // namespace orvo::test

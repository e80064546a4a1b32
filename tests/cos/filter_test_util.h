// Helpers for the filter tests: run a decoding step over bytes, and run
// independent tools (python3, gs) over files.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/stream.h"
#include "cos/filters.h"

namespace orvo::test {

using Bytes = std::vector<uint8_t>;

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

class TempDir {
 public:
  TempDir() {
    std::string tmpl = ::testing::TempDir() + "orvo-filter-XXXXXX";
    char* made = mkdtemp(tmpl.data());
    if (made != nullptr) path_ = made;
  }
  ~TempDir() {
    if (!path_.empty()) std::system(("rm -rf '" + path_ + "'").c_str());
  }
  std::string File(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

inline void WriteFile(const std::string& path, const Bytes& b) {
  std::ofstream f(path, std::ios::binary);
  f.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

inline Bytes ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// Runs a shell command; the test fails when the tool is missing or fails.
inline bool RunTool(const std::string& command) {
  const int rc = std::system(command.c_str());
  EXPECT_EQ(rc, 0) << "tool failed (is it installed?): " << command;
  return rc == 0;
}

// Runs python3 `script` with stdin from `input` and returns its stdout.
inline Bytes Python(const std::string& script, const Bytes& input = {}) {
  TempDir dir;
  WriteFile(dir.File("script.py"), ToBytes(script));
  WriteFile(dir.File("in"), input);
  if (!RunTool("python3 '" + dir.File("script.py") + "' < '" + dir.File("in") + "' > '" + dir.File("out") +
               "'"))
    return {};
  return ReadFile(dir.File("out"));
}

}  // namespace orvo::test

// A document on a counting context, and small helpers for COS tests.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "core/atoms.h"
#include "core/stream.h"
#include "cos/cos_object.h"
#include "cos/serializer.h"
#include "document/document.h"
#include "support/counting_alloc.h"

namespace orvo::test {

// "prefix" n "suffix", built by appending (GCC 12 warns falsely on
// temporary concatenations with a literal in front).
inline std::string Joined(const char* prefix, long long n, const char* suffix = "") {
  std::string s(prefix);
  s += std::to_string(n);
  s += suffix;
  return s;
}

// Runs `f`; the code it raised, or 0.
inline TPDFErrorCode CodeOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const EngineError& e) {
    return e.code;
  }
  return 0;
}

// The text an object writes; checks that its measured length agrees.
inline std::string TextOf(TCosObj* o) {
  TPDFLib* lib = cos::LibOf(o);
  core::StreamPtr s(core::StreamMemNew(lib, 0));
  cos::WriteToStream(o, s.get());
  std::string text(reinterpret_cast<const char*>(s->buffer), s->size);
  EXPECT_EQ(cos::SerializedLength(o), text.size()) << text;
  return text;
}

class DocTest : public ::testing::Test {
 protected:
  void SetUp() override { doc = doc::Create(lib); }
  void TearDown() override {
    doc::Close(doc);
    EXPECT_EQ(lib.Done(), 0) << "blocks left after closing the document";
  }
  TULAtom A(const char* name) { return core::StringToAtom(lib, name); }
  TCosObj* Int(int32_t v) { return cos::IntNew(doc, false, v); }
  TCosObj* Name(const char* n) { return cos::NameNew(doc, false, A(n)); }
  TCosObj* Str(const std::string& s) {
    return cos::StringNew(doc, false, s.data(), static_cast<uint32_t>(s.size()));
  }

  CountingLib lib;
  TPDFDoc* doc = nullptr;
};

}  // namespace orvo::test

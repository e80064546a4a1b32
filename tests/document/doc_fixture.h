// Documents on a counting context for the document tests: a new one, or
// one "being loaded" from bytes whose table the test fills itself.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "core/atoms.h"
#include "core/stream.h"
#include "cos/cos_fixture.h"
#include "cos/cos_object.h"
#include "cos/serializer.h"
#include "document/document.h"
#include "document/object_table.h"
#include "support/counting_alloc.h"

namespace orvo::test {

// A document record as a loader leaves it before the cross-reference data
// are in: entry 0 only, the bytes as its own source.
inline TPDFDoc* NewLoadingDoc(TPDFLib* lib, const std::string& bytes) {
  Owned<TPDFDoc> doc(lib, AllocRecord<TPDFDoc>(lib), [](TPDFLib*, TPDFDoc* d) { doc::Close(d); });
  doc::InitRecord(doc.get(), lib);
  doc::InitTable(doc.get());
  doc->source = core::StreamMemNew(lib, 0);
  doc->ownsSource = 1;
  core::StreamWrite(doc->source, bytes.data(), static_cast<uint32_t>(bytes.size()));
  return doc.release();
}

inline void SetEntry(TPDFDoc* doc, uint32_t number, uint32_t kind, uint32_t offset, uint16_t generation = 0) {
  TXRefEntry& e = doc::MakeEntry(doc, number);
  e.kind = kind;
  e.offset = offset;
  e.generation = generation;
}

// Offset of "N G obj" in a file written by hand.
inline uint32_t OffsetOf(const std::string& bytes, uint32_t number) {
  const std::string head = std::to_string(number) + " 0 obj";
  size_t at = bytes.find("\n" + head);
  if (at == std::string::npos) return bytes.rfind(head, 0) == 0 ? 0 : UINT32_MAX;
  return static_cast<uint32_t>(at + 1);
}

class DocumentTest : public ::testing::Test {
 protected:
  void TearDown() override {
    doc::Close(doc);
    EXPECT_EQ(lib.Done(), 0) << "blocks left after closing the document";
  }
  TULAtom A(const char* name) { return core::StringToAtom(lib, name); }

  CountingLib lib;
  TPDFDoc* doc = nullptr;
};

}  // namespace orvo::test

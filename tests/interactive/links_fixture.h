// A new document of three pages on a counting context whose error callback
// records the code, saved in each of the three layouts for the independent
// readers.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "core/atoms.h"
#include "core/stream.h"
#include "cos/serializer.h"
#include "document/document.h"
#include "document/object_table.h"
#include "document/pages.h"
#include "document/reader.h"
#include "document/save.h"
#include "orvopdf/doc.h"
#include "orvopdf/page.h"
#include "support/counting_alloc.h"
#include "support/tools.h"

namespace orvo::test::links {

inline void* RecordLinkCode(TPDFLib*, TPDFErrorCode code, void* userData) {
  *static_cast<TPDFErrorCode*>(userData) = code;
  return nullptr;
}

inline std::string TextOf(TCosObj* o) {
  core::StreamPtr s(core::StreamMemNew(cos::LibOf(o), 0));
  cos::WriteToStream(o, s.get());
  return std::string(reinterpret_cast<const char*>(s->buffer), s->size);
}

// The three ways a document is written.
enum class Layout { kLinearized, kPlain, kPacked };
inline const char* LayoutName(Layout l) {
  return l == Layout::kLinearized ? "linearized" : l == Layout::kPlain ? "plain" : "packed";
}

inline std::string SaveAs(TPDFDoc* doc, Layout layout) {
  doc->linearized = layout == Layout::kLinearized;
  doc->packed = layout == Layout::kPacked;
  uint32_t size = 0;
  void* buffer = PDFDocSaveToBuffer(doc, &size);
  if (buffer == nullptr) return std::string();
  std::string bytes(static_cast<const char*>(buffer), size);
  MemFree(doc::LibOf(doc), buffer);
  return bytes;
}

// qpdf --check passes without a warning (and the linearization check for
// a linearized file).
inline void ExpectCleanCheck(const std::string& path, Layout layout) {
  const std::string q = ShellQuote(path);
  const CommandResult check = RunCommand("qpdf --check " + q);
  EXPECT_EQ(check.status, 0) << check.output;
  EXPECT_EQ(check.output.find("WARNING"), std::string::npos) << check.output;
  if (layout == Layout::kLinearized) {
    const CommandResult lin = RunCommand("qpdf --check-linearization " + q);
    EXPECT_EQ(lin.status, 0) << lin.output;
  }
}

class LinksTest : public ::testing::Test {
 protected:
  void SetUp() override {
    doc = PDFDocCreate(lib);
    for (int i = 0; i < 3; ++i) PDFDocAppendPage(doc, 612, 792);
  }
  void TearDown() override {
    PDFDocClose(doc);
    EXPECT_EQ(lib.Done(), 0) << "blocks left after closing the document";
  }
  TULAtom A(const char* name) { return core::StringToAtom(lib, name); }
  TCosObj* Value(TCosObj* dict, const char* key) { return cos::DictValueByName(dict, A(key)); }
  std::string Text(TCosObj* dict, const char* key) { return TextOf(cos::DictValueByNameRaw(dict, A(key))); }
  TCosObj* Page(uint32_t i) { return doc::PageEntry(doc, i)->page; }
  // The code the last exported call delivered, cleared.
  TPDFErrorCode Delivered() { return std::exchange(code, 0); }

  // Writes the document in every layout into `dir`; returns the paths in
  // the order linearized, plain, packed, each checked by qpdf.
  std::vector<std::string> SaveEveryLayout(const TempDir& dir) {
    std::vector<std::string> paths;
    for (Layout l : {Layout::kLinearized, Layout::kPlain, Layout::kPacked}) {
      const std::string path = dir.File(std::string(LayoutName(l)) + ".pdf");
      WriteFileBytes(path, SaveAs(doc, l));
      EXPECT_EQ(Delivered(), 0u) << LayoutName(l);
      ExpectCleanCheck(path, l);
      paths.push_back(path);
    }
    return paths;
  }

  TPDFErrorCode code = 0;
  CountingLib lib{&RecordLinkCode, &code};
  TPDFDoc* doc = nullptr;
};

}  // namespace orvo::test::links

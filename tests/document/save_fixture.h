// Documents with pages made from COS calls, fixed clock and random seams,
// and the independent checks every saved file must pass.
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <sstream>
#include <string>

#include "doc_fixture.h"
#include "document/info.h"
#include "document/reader.h"
#include "document/save.h"
#include "orvopdf/doc.h"
#include "platform/seams.h"
#include "support/tools.h"

namespace orvo::test {

// A fixed time and random bytes 0, 1, 2, ... for reproducible files.
inline const platform::Seams* FixedSeams() {
  static const platform::Seams seams{[](void*) -> int64_t { return 1700000000; },
                                     [](void*, void* out, size_t size) {
                                       auto* p = static_cast<uint8_t*>(out);
                                       for (size_t i = 0; i < size; ++i) p[i] = static_cast<uint8_t>(i);
                                     },
                                     nullptr, nullptr};
  return &seams;
}

inline void PutIn(TCosObj* dict, const char* key, TCosObj* value) {
  cos::CosPtr owner(value);
  cos::DictAppend(dict, core::StringToAtom(cos::LibOf(dict), key), value);
  owner.release();
}

inline TCosObj* RectArray(TPDFDoc* doc, double x0, double y0, double x1, double y1) {
  cos::CosPtr a(cos::ArrayNew(doc, false, 4));
  for (double v : {x0, y0, x1, y1}) {
    cos::CosPtr item(cos::RealNew(doc, false, v));
    cos::ArrayAppend(a.get(), item.get());
    item.release();
  }
  return a.release();
}

// Appends a page with a MediaBox, a CropBox, a rotation and a content
// stream that writes text in Helvetica and draws a box.
inline TCosObj* AddPage(TPDFDoc* doc, double width, double height, int rotate, const std::string& text) {
  TPDFLib* lib = doc::LibOf(doc);
  TCosObj* pages = cos::DictValueByName(doc->root, core::StringToAtom(lib, "Pages"));
  TCosObj* page = cos::DictNew(doc, true, 6);
  PutIn(page, "Type", cos::NameNew(doc, false, core::StringToAtom(lib, "Page")));
  cos::DictAppend(page, core::StringToAtom(lib, "Parent"), pages);
  PutIn(page, "MediaBox", RectArray(doc, 0, 0, width, height));
  PutIn(page, "CropBox", RectArray(doc, 10, 10, width - 10, height - 10));
  if (rotate != 0) PutIn(page, "Rotate", cos::IntNew(doc, false, rotate));
  TCosObj* font = cos::DictNew(doc, true, 4);
  PutIn(font, "Type", cos::NameNew(doc, false, core::StringToAtom(lib, "Font")));
  PutIn(font, "Subtype", cos::NameNew(doc, false, core::StringToAtom(lib, "Type1")));
  PutIn(font, "BaseFont", cos::NameNew(doc, false, core::StringToAtom(lib, "Helvetica")));
  TCosObj* resources = cos::DictNew(doc, false, 1);
  PutIn(page, "Resources", resources);
  TCosObj* fonts = cos::DictNew(doc, false, 1);
  PutIn(resources, "Font", fonts);
  cos::DictAppend(fonts, core::StringToAtom(lib, "F1"), font);
  TCosObj* content = cos::StreamNew(doc, true, 1);
  const std::string ops = "BT /F1 24 Tf 72 700 Td (" + text + ") Tj ET\n72 72 200 100 re S\n";
  core::StreamWrite(content->stm.data, ops.data(), static_cast<uint32_t>(ops.size()));
  cos::DictAppend(page, core::StringToAtom(lib, "Contents"), content);
  cos::ArrayAppend(cos::DictValueByName(pages, core::StringToAtom(lib, "Kids")), page);
  TCosObj* count = cos::DictValueByName(pages, core::StringToAtom(lib, "Count"));
  count->intValue += 1;
  return page;
}

inline std::string BufferOf(TPDFLib* lib, void* buffer, uint32_t size) {
  std::string bytes(static_cast<const char*>(buffer), size);
  MemFree(lib, buffer);
  return bytes;
}

inline std::string SaveBytes(TPDFDoc* doc) {
  uint32_t size = 0;
  void* buffer = doc::SaveToBuffer(doc, &size);
  return BufferOf(doc::LibOf(doc), buffer, size);
}

// A writer and its options, as a save chooses them.
struct WriterLayout {
  const char* kind;
  bool linearized, packed, keepUnused;
};

inline void ApplyLayout(TPDFDoc* doc, const WriterLayout& layout) {
  doc->linearized = layout.linearized ? 1 : 0;
  doc->removeUnused = layout.keepUnused ? 0 : 1;
  doc::SetPacked(doc, layout.packed);
}

// Every writer, and the plain one keeping what nothing uses, as a caller
// chooses them through the public calls (ChooseLayout).
inline constexpr WriterLayout kCallerLayouts[] = {{"plain, unused kept", false, false, true},
                                                  {"plain", false, false, false},
                                                  {"packed", false, true, false},
                                                  {"linearized", true, false, false}};

inline void ChooseLayout(TPDFDoc* doc, const WriterLayout& layout) {
  PDFDocSetLinearized(doc, layout.linearized ? 1 : 0);
  PDFDocSetPacked(doc, layout.packed ? 1 : 0);
  PDFDocSetRemoveUnUsed(doc, layout.keepUnused ? 0 : 1);
}

// qpdf --check must pass without a single warning, and poppler and MuPDF
// must open and render the file when it has pages.
inline void ExpectValidPdf(const std::string& path) {
  const std::string q = ShellQuote(path);
  const CommandResult check = RunCommand("qpdf --check " + q);
  EXPECT_EQ(check.status, 0) << check.output;
  EXPECT_EQ(check.output.find("WARNING"), std::string::npos) << check.output;
  // poppler and MuPDF refuse a file without pages, however well formed.
  if (RunCommand("qpdf --show-npages " + q).output == "0\n") return;
  EXPECT_EQ(RunCommand("pdfinfo " + q + " >/dev/null").status, 0) << path;
  EXPECT_EQ(RunCommand("mutool info " + q + " >/dev/null").status, 0) << path;
  EXPECT_EQ(RunCommand("pdftoppm -r 10 -png " + q + " >/dev/null").status, 0) << path;
}

// qpdf's linearization check and its plain check pass without a single
// warning (`password` opens an encrypted file).
inline void ExpectLinearized(const std::string& path, const std::string& password = "") {
  const std::string q = ShellQuote(path);
  const std::string pw = password.empty() ? "" : " --password=" + ShellQuote(password);
  const CommandResult lin = RunCommand("qpdf" + pw + " --check-linearization " + q);
  EXPECT_EQ(lin.status, 0) << path << "\n" << lin.output;
  EXPECT_EQ(lin.output.find("WARNING"), std::string::npos) << lin.output;
  EXPECT_NE(lin.output.find("no linearization errors"), std::string::npos) << lin.output;
  const CommandResult check = RunCommand("qpdf" + pw + " --check " + q);
  EXPECT_EQ(check.status, 0) << check.output;
  EXPECT_EQ(check.output.find("WARNING"), std::string::npos) << check.output;
}

// The errors and warnings that poppler (pdfinfo, pdftotext) and MuPDF
// (mutool draw) print while reading every page of a file, one per line
// (ToolComplaints); empty for a sound file. MuPDF draws at a low
// resolution: what it reports comes from reading each page (its content,
// fonts and images), which it does whatever the resolution; the
// rasterizing that a higher one costs says nothing more.
inline std::string ReaderComplaints(const std::string& path) {
  const std::string q = ShellQuote(path);
  std::string all;
  for (const std::string& line :
       ToolComplaints({"pdfinfo " + q + " 2>&1 >/dev/null", "pdftotext " + q + " /dev/null 2>&1",
                       "mutool draw -r 10 -o /dev/null " + q + " 2>&1 >/dev/null"}))
    all += line + "\n";
  return all;
}

inline void RequireCheckTools() {
  for (const char* tool : {"qpdf", "pdfinfo", "pdftotext", "mutool", "pdftoppm"}) ORVO_REQUIRE_TOOL(tool);
}

}  // namespace orvo::test

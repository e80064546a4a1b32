// Loading documents from bytes for the reader tests.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "doc_fixture.h"
#include "document/reader.h"
#include "platform/device_context.h"
#include "support/pdf_builder.h"

namespace orvo::test {

// The text in `bytes` replaced once; the test fails when it is absent.
inline std::string Patch(std::string bytes, const std::string& from, const std::string& to) {
  const size_t at = bytes.find(from);
  EXPECT_NE(at, std::string::npos) << "no '" << from << "' to patch";
  if (at != std::string::npos) bytes.replace(at, from.size(), to);
  return bytes;
}

// The same, at the last occurrence.
inline std::string PatchLast(std::string bytes, const std::string& from, const std::string& to) {
  const size_t at = bytes.rfind(from);
  EXPECT_NE(at, std::string::npos) << "no '" << from << "' to patch";
  if (at != std::string::npos) bytes.replace(at, from.size(), to);
  return bytes;
}

// A ten-digit offset, so that patching it in keeps every other offset.
inline std::string Padded(uint64_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "%010llu", static_cast<unsigned long long>(value));
  return text;
}

// One page whose content stream, drawing "Far", is object `far`: the
// catalog, the page tree, the page and its font are 1 to 4, and nothing
// lies between them and `far` (a stream section numbers itself far + 1).
inline std::string FarNumberedFile(PdfBuilder::Xref form, uint32_t far) {
  PdfBuilder b;
  b.Set(1, "<</Type /Catalog /Pages 2 0 R>>");
  b.Set(2, "<</Type /Pages /Kids [3 0 R] /Count 1>>");
  b.Set(3,
        "<</Type /Page /Parent 2 0 R /MediaBox [0 0 200 80] /Resources <</Font <</F1 4 0 R>>>> /Contents " +
            std::to_string(far) + " 0 R>>");
  b.Set(4, "<</Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding>>");
  b.SetStream(far, "", "BT /F1 24 Tf 20 30 Td (Far) Tj ET");
  b.EndRevision(form, "/Root 1 0 R");
  return b.bytes();
}

class ReaderTest : public DocumentTest {
 protected:
  // Loads from a buffer the fixture keeps; returns the error code (0 when
  // the document loaded).
  TPDFErrorCode Load(std::string bytes) {
    doc::Close(doc);
    doc = nullptr;
    bytes_ = std::move(bytes);
    return CodeOf(
        [&] { doc = doc::LoadFromBuffer(lib, bytes_.data(), static_cast<uint32_t>(bytes_.size())); });
  }
  std::string Text(uint32_t number) { return TextOf(doc::GetFromDoc(doc, number)); }

  std::string bytes_;
};

}  // namespace orvo::test

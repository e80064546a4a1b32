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

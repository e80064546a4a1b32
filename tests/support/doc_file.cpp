/*
 * Runs load, change and save under the allocation-failure sweep. It also saves a document in the
 * plain layout, setting its layout flags back afterwards.
 */
#include "support/doc_file.h"

#include "core/memory.h"
#include "document/document.h"
#include "document/reader.h"
#include "document/save.h"
#include "support/counting_alloc.h"

namespace orvo::test {

ScopedClose::~ScopedClose() { doc::Close(doc); }

int64_t SweepLoadChangeSave(const std::vector<uint8_t>& file, const std::function<void(TPDFDoc*)>& change) {
  return SweepAllocationFailures([&](TPDFLib* lib) {
    TPDFDoc* doc = doc::LoadFromBuffer(lib, file.data(), static_cast<uint32_t>(file.size()));
    // Declared before change and the save, so the document is closed even when a run stops at a
    // failing allocation.
    ScopedClose closer{doc};
    change(doc);
    uint32_t size = 0;
    MemFree(lib, doc::SaveToBuffer(doc, &size));
  });
}

std::string SerializeWholeDocument(TPDFDoc* doc) {
  // The plain layout: it takes any document, one without pages too.
  struct Layout {
    TPDFDoc* doc;
    uint8_t linearized, packed;
    ~Layout() {
      doc->linearized = linearized;
      doc->packed = packed;
    }
  } restore{doc, doc->linearized, doc->packed};
  doc->linearized = 0;
  doc->packed = 0;
  uint32_t size = 0;
  void* buffer = doc::SaveToBuffer(doc, &size);
  std::string bytes(static_cast<const char*>(buffer), size);
  MemFree(doc::LibOf(doc), buffer);
  return bytes;
}

}  // namespace orvo::test

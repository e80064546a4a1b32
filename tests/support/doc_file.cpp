#include "support/doc_file.h"

#include "core/memory.h"
#include "document/document.h"
#include "document/save.h"

namespace orvo::test {

ScopedClose::~ScopedClose() { doc::Close(doc); }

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

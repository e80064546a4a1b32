#include "support/doc_file.h"

#include "core/memory.h"
#include "document/document.h"
#include "document/save.h"

namespace orvo::test {

std::string SerializeWholeDocument(TPDFDoc* doc) {
  uint32_t size = 0;
  void* buffer = doc::SaveToBuffer(doc, &size);
  std::string bytes(static_cast<const char*>(buffer), size);
  MemFree(doc::LibOf(doc), buffer);
  return bytes;
}

}  // namespace orvo::test

/*
 * Creates the document's TableIndex on first request and frees it at the close. Both steps
 * construct or destroy it in place in library memory, and doc->tableIndex stays null whenever no
 * index exists.
 */
#include "document/table_index.h"

#include <new>

#include "core/api.h"
#include "core/context.h"

namespace orvo::doc {

TableIndex& IndexOf(TPDFDoc* doc) {
  if (doc->tableIndex == nullptr) {
    TPDFLib* lib = LibOf(doc);
    void* p = MemAlloc(lib, sizeof(TableIndex));
    if (p == nullptr) Raise(lib, err::kNotEnoughMemory);
    try {
      doc->tableIndex = ::new (p) TableIndex(lib);
    } catch (...) {  // its hash table allocates as it is made
      MemFree(lib, p);
      throw;
    }
  }
  return *doc->tableIndex;
}

void FreeIndex(TPDFDoc* doc) noexcept {
  if (doc->tableIndex == nullptr) return;
  doc->tableIndex->~TableIndex();
  MemFree(LibOf(doc), doc->tableIndex);
  doc->tableIndex = nullptr;
}

}  // namespace orvo::doc

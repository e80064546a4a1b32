// What the object table works out about its source when it first needs
// it, and the objects a save keeps alive outside the table: one record
// per document, made on first need, for the table's own files.
#pragma once

#include <cstdint>
#include <functional>
#include <unordered_map>

#include "core/memory.h"

#include "document/document.h"

namespace orvo::doc {

// A reference held by a parked object (or by a page's inherited
// attributes, or by a free-standing object a caller holds) to a parked
// object, by the target's place in the list.
struct ParkedRef {
  TCosObj* ref;
  size_t target;
  bool inFreeStanding;
};

// What the table works out about its source when it first needs it, and
// the objects a save keeps alive outside the table while it writes.
struct TableIndex {
  explicit TableIndex(TPDFLib* lib)
      : endStreams(ctx::MakeVector<uint32_t>(lib)),
        starts(ctx::MakeVector<uint32_t>(lib)),
        objectStreams(ctx::MakeVector<uint32_t>(lib)),
        failures(16, std::hash<uint32_t>(), std::equal_to<uint32_t>(),
                 ctx::Allocator<std::pair<const uint32_t, TPDFErrorCode>>(lib)),
        parked(ctx::MakeVector<TCosObj*>(lib)),
        parkedRefs(ctx::MakeVector<ParkedRef>(lib)) {}
  // Every position of "endstream" in the source, ascending.
  ctx::Vector<uint32_t> endStreams;
  bool endStreamsMade = false;
  // Where the objects the table places in the source begin, ascending.
  ctx::Vector<uint32_t> starts;
  bool startsMade = false;
  // The object streams the cross-reference data name as holding objects,
  // as they were noted; sorted, without repeats, when `objectStreamsSorted`.
  ctx::Vector<uint32_t> objectStreams;
  bool objectStreamsSorted = true;
  // The error of each object stream that failed to unpack.
  std::unordered_map<uint32_t, TPDFErrorCode, std::hash<uint32_t>, std::equal_to<uint32_t>,
                     ctx::Allocator<std::pair<const uint32_t, TPDFErrorCode>>>
      failures;
  // Loaded objects that nothing the file will hold reaches: the caller or
  // one of the document's lists may still hold them (an image not drawn
  // yet, an action not linked yet), so a save takes them out of the table
  // instead of freeing them, and puts them back after it has written.
  ctx::Vector<TCosObj*> parked;
  // Every reference to a parked object, each set to a number no object
  // has until its target is back.
  ctx::Vector<ParkedRef> parkedRefs;
};

// The document's index, made when it has none (may raise 0x00002).
TableIndex& IndexOf(TPDFDoc* doc);
// Frees the index, at the close.
void FreeIndex(TPDFDoc* doc) noexcept;

}  // namespace orvo::doc

// The hint tables of a linearized file: the page offset table, the shared
// object table and the outline table, laid out the way readers parse them
// (each per-page item for all pages in turn, every run of one item padded
// to a byte boundary).
#pragma once

#include <cstdint>

#include "core/memory.h"
#include "document/document.h"

namespace orvo::doc {

struct PageHint {
  uint32_t objectCount;
  uint32_t length;       // bytes from the page object to the end of its section
  uint32_t sharedBegin;  // first of its identifiers in HintInput::shared
  uint32_t sharedCount;
};

struct HintInput {
  ctx::Vector<PageHint> pages;
  // Shared-object identifiers of the later pages, one run per page.
  ctx::Vector<uint32_t> shared;
  uint32_t firstPagePosition;  // hint position of the first page object
  // Groups of the shared object table: the first-page section's objects
  // from the first page object on, then the shared section's.
  ctx::Vector<uint32_t> groupLengths;
  uint32_t firstPageGroups;
  uint32_t firstSharedNumber;    // 0 when the shared section is empty
  uint32_t firstSharedPosition;  // 0 when the shared section is empty
  bool outlines;
  uint32_t outlineNumber;
  uint32_t outlinePosition;
  uint32_t outlineCount;
  uint32_t outlineLength;
};

// Bits needed for `value`; 0 for 0.
uint32_t BitLength(uint32_t value);

// Writes the tables into `data`; `sharedAt` and `outlineAt` receive the
// byte offsets of the shared object and outline tables in it.
void WriteHintTables(const HintInput& in, TULStream* data, uint32_t* sharedAt, uint32_t* outlineAt);

}  // namespace orvo::doc

/*
 * Writes the page offset, shared object and outline hint tables of a linearized file into one
 * stream, bit-packed. WriteHintTables first scans the pages for the least value and bit width of
 * each per-page item. It then writes each table's header fields at fixed widths, and each item for
 * all pages in turn through Bits, aligning to a byte after every run. Finally it reports the
 * offsets where the shared object and outline tables start.
 */
#include "document/hint_tables.h"

#include <algorithm>

#include "core/stream.h"
#include "core/text_forms.h"

namespace orvo::doc {

namespace {

// Numerators of shared objects are not used (every object is needed whole
// before its page can be drawn); they take this many bits, all zero.
constexpr uint32_t kNumeratorBits = 4;
constexpr uint32_t kDenominator = 8;

class Bits {
 public:
  explicit Bits(TULStream* s) : w_{s, 0, 8} {}
  // A zero count writes nothing, so an item whose values are all equal (width 0) takes no bits at
  // all.
  void Put(uint32_t value, uint32_t count) {
    if (count > 0) core::BitWriterPut(&w_, value, count);
  }
  // Ends a run of items at a byte boundary.
  void Align() { core::BitWriterFlush(&w_); }

 private:
  TULBitWriter w_;
};

struct Range {
  uint32_t least = UINT32_MAX;
  uint32_t greatest = 0;
  void Add(uint32_t v) {
    least = std::min(least, v);
    greatest = std::max(greatest, v);
  }
  // An empty range, one that had no value added, reads as least 0 and width 0.
  uint32_t Least() const { return least == UINT32_MAX ? 0 : least; }
  // Width of the span: lengths 900, 1200 and 1500 give BitLength(1500 - 900) = BitLength(600) = 10
  // bits.
  uint32_t DeltaBits() const { return least == UINT32_MAX ? 0 : BitLength(greatest - least); }
};

}  // namespace

uint32_t BitLength(uint32_t value) {
  uint32_t n = 0;
  while (value != 0) {
    ++n;
    value >>= 1;
  }
  return n;
}

void WriteHintTables(const HintInput& in, TULStream* data, uint32_t* sharedAt, uint32_t* outlineAt) {
  Range objects, lengths;
  uint32_t mostShared = 0;
  for (const PageHint& p : in.pages) {
    objects.Add(p.objectCount);
    lengths.Add(p.length);
    mostShared = std::max(mostShared, p.sharedCount);
  }
  const auto groups = static_cast<uint32_t>(in.groupLengths.size());
  const uint32_t objectBits = objects.DeltaBits();
  const uint32_t lengthBits = lengths.DeltaBits();
  const uint32_t sharedCountBits = BitLength(mostShared);
  // Identifiers run from 0 to groups - 1, so 5 groups need BitLength(4) = 3 bits.
  const uint32_t identifierBits = groups > 0 ? BitLength(groups - 1) : 0;

  Bits b(data);
  b.Put(objects.Least(), 32);
  b.Put(in.firstPagePosition, 32);
  b.Put(objectBits, 16);
  b.Put(lengths.Least(), 32);
  b.Put(lengthBits, 16);
  b.Put(0, 32);  // content offsets: each page's content starts its section
  b.Put(0, 16);
  b.Put(lengths.Least(), 32);  // content lengths: the page lengths
  b.Put(lengthBits, 16);
  b.Put(sharedCountBits, 16);
  b.Put(identifierBits, 16);
  b.Put(kNumeratorBits, 16);
  b.Put(kDenominator, 16);
  for (const PageHint& p : in.pages) b.Put(p.objectCount - objects.Least(), objectBits);
  b.Align();
  for (const PageHint& p : in.pages) b.Put(p.length - lengths.Least(), lengthBits);
  b.Align();
  for (const PageHint& p : in.pages) b.Put(p.sharedCount, sharedCountBits);
  b.Align();
  for (const PageHint& p : in.pages)
    for (uint32_t i = 0; i < p.sharedCount; ++i) b.Put(in.shared[p.sharedBegin + i], identifierBits);
  b.Align();
  for (const PageHint& p : in.pages)
    for (uint32_t i = 0; i < p.sharedCount; ++i) b.Put(0, kNumeratorBits);
  b.Align();
  // The content lengths item repeats the page lengths, matching the header above that reused their
  // least value and width.
  for (const PageHint& p : in.pages) b.Put(p.length - lengths.Least(), lengthBits);
  b.Align();

  *sharedAt = core::StreamGetPosition(data);
  Range group;
  for (uint32_t g : in.groupLengths) group.Add(g);
  const uint32_t groupBits = group.DeltaBits();
  b.Put(in.firstSharedNumber, 32);
  b.Put(in.firstSharedPosition, 32);
  b.Put(in.firstPageGroups, 32);
  b.Put(groups, 32);
  b.Put(0, 16);  // one object per group
  b.Put(group.Least(), 32);
  b.Put(groupBits, 16);
  for (uint32_t g : in.groupLengths) b.Put(g - group.Least(), groupBits);
  b.Align();
  for (uint32_t i = 0; i < groups; ++i) b.Put(0, 1);  // no signatures
  b.Align();

  *outlineAt = 0;
  if (in.outlines) {
    *outlineAt = core::StreamGetPosition(data);
    b.Put(in.outlineNumber, 32);
    b.Put(in.outlinePosition, 32);
    b.Put(in.outlineCount, 32);
    b.Put(in.outlineLength, 32);
  }
}

}  // namespace orvo::doc

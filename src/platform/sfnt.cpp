/*
 * Reads sfnt font structures through an SfntSource, checking that each read lies within it.
 * Lookups go from a face's table directory, found inside a collection when the header marks one,
 * to a table record by tag. From there the code picks and opens a format 4 cmap subtable and maps
 * a character code to a glyph. It also sizes the component records of composite glyphs. Each
 * function returns false or 0 rather than reading past the data it was given.
 */
#include "platform/sfnt.h"

#include <algorithm>
#include <cstring>

namespace orvo::platform {

bool SfntSource::U16(uint64_t offset, uint16_t* value) const {
  uint8_t b[2];
  if (!Read(offset, b, 2)) return false;
  *value = ReadU16(b);
  return true;
}

bool SfntSource::U32(uint64_t offset, uint32_t* value) const {
  uint8_t b[4];
  if (!Read(offset, b, 4)) return false;
  *value = ReadU32(b);
  return true;
}

bool SfntMemory::Fetch(uint64_t offset, void* destination, uint32_t length) const {
  std::memcpy(destination, data_ + offset, length);
  return true;
}

// A single font has its directory at 0 and `version` is its sfnt version. In a collection, the
// face count at 8 and the offsets from 12 give the face's directory, whose version is then read;
// faceIndex 2 reads its offset at 20.
bool SfntFaceDirectory(const SfntSource& src, uint32_t faceIndex, uint32_t* directory, uint32_t* version,
                       bool* collection) {
  if (!src.U32(0, version)) return false;
  *directory = 0;
  *collection = *version == kSfntCollection;
  if (!*collection) return true;
  uint32_t faces = 0;
  if (!src.U32(8, &faces) || faceIndex >= faces) return false;
  return src.U32(12 + 4 * uint64_t{faceIndex}, directory) && src.U32(*directory, version);
}

// The table count sits at directory + 4, and every record after the offset table must lie within
// the source before any is read.
bool SfntTableCount(const SfntSource& src, uint32_t directory, uint16_t* count) {
  return src.Holds(directory, kSfntOffsetTableLength) && src.U16(uint64_t{directory} + 4, count) &&
         src.Holds(uint64_t{directory} + kSfntOffsetTableLength, uint64_t{kSfntRecordLength} * *count);
}

bool SfntFindTable(const SfntSource& src, uint32_t directory, uint32_t tag, SfntTableRecord* record) {
  uint16_t count = 0;
  if (!SfntTableCount(src, directory, &count)) return false;
  // The first record carrying the tag wins, and it counts only when its offset and length lie
  // inside the source.
  for (uint32_t i = 0; i < count; ++i) {
    uint8_t raw[kSfntRecordLength];
    if (!src.Read(uint64_t{directory} + kSfntOffsetTableLength + uint64_t{kSfntRecordLength} * i, raw,
                  kSfntRecordLength))
      return false;
    *record = SfntRecordAt(raw);
    if (record->tag == tag) return src.Holds(record->offset, record->length);
  }
  return false;
}

// Only in-bounds format 4 subtables are ranked; ties keep the earlier record, and a score of 0 or
// less never chooses, so false when none scores above 0.
bool SfntPickFormat4(const uint8_t* cmap, uint32_t length, SfntCmapRank rank, SfntCmapChoice* choice) {
  if (length < 4) return false;
  const uint32_t count = ReadU16(cmap + 2);
  int32_t best = 0;
  // The loop also stops when the next record would run past `length`: a table of 20 bytes yields
  // at most two records (4 + 2 × 8).
  for (uint32_t i = 0; i < count && 4 + uint64_t{i + 1} * 8 <= length; ++i) {
    const uint8_t* entry = cmap + 4 + size_t{8} * i;
    const uint16_t platform = ReadU16(entry), encoding = ReadU16(entry + 2);
    const uint32_t offset = ReadU32(entry + 4);
    if (offset > length || length - offset < 4 || ReadU16(cmap + offset) != 4) continue;
    const int32_t score = rank(platform, encoding);
    if (score > best) {
      best = score;
      *choice = SfntCmapChoice{offset, platform, encoding};
    }
  }
  return best > 0;
}

bool SfntFormat4::Open(const uint8_t* cmap, uint32_t tableLength, uint32_t offset) {
  if (offset > tableLength || tableLength - offset < 4) return false;
  const uint8_t* subtable = cmap + offset;
  // The subtable's declared length is capped at what the table holds; segCount is the stored
  // doubled count halved.
  const uint32_t length = std::min<uint32_t>(ReadU16(subtable + 2), tableLength - offset);
  if (length < 14) return false;
  segCount = ReadU16(subtable + 6) / 2u;
  // 14 header bytes, 2 pad bytes and four arrays of segCount 16-bit values; with segCount 2, fixed
  // is 32 and glyphIds begins 32 bytes in.
  const uint64_t fixed = 16 + uint64_t{8} * segCount;
  if (fixed > length) return false;
  ends = subtable + 14;
  starts = ends + 2 * size_t{segCount} + 2;
  deltas = starts + 2 * size_t{segCount};
  rangeOffsets = deltas + 2 * size_t{segCount};
  glyphIds = rangeOffsets + 2 * size_t{segCount};
  glyphIdCount = static_cast<uint32_t>((length - fixed) / 2);
  return true;
}

uint32_t SfntFormat4::Glyph(uint32_t code) const {
  // Relies on end codes ascending, as the format requires: the first segment ending at or above
  // `code` is the only candidate, and if it starts above `code` the result is 0.
  for (uint32_t i = 0; i < segCount; ++i) {
    if (End(i) < code) continue;
    return Start(i) > code ? 0 : SfntSegmentGlyph(*this, i, code);
  }
  return 0;
}

// Returns the byte size of the component at `at`, or 0 when it would run past `length`; `more` is
// set only on success. For flags 0x0021 the size is 8 and more is true.
uint32_t SfntComponentRecord(const uint8_t* glyph, uint32_t length, uint32_t at, bool* more) {
  constexpr uint16_t kArgWords = 0x0001, kHaveScale = 0x0008, kMoreComponents = 0x0020, kHaveXYScale = 0x0040,
                     kHaveTwoByTwo = 0x0080;
  if (uint64_t{at} + 4 > length) return 0;
  const uint16_t flags = ReadU16(glyph + at);
  // Flags and glyph index take 4 bytes; the two arguments take 2 bytes as bytes or 4 as words.
  uint32_t size = 4 + ((flags & kArgWords) ? 4 : 2);
  // Only one scale form is counted, tested in this order, so a single scale wins over the others.
  if (flags & kHaveScale)
    size += 2;
  else if (flags & kHaveXYScale)
    size += 4;
  else if (flags & kHaveTwoByTwo)
    size += 8;
  if (uint64_t{at} + size > length) return 0;
  *more = (flags & kMoreComponents) != 0;
  return size;
}

}  // namespace orvo::platform

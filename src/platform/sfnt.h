// The tables of an sfnt font file (a TrueType font, or a collection of
// them) at the level of bytes: their byte order, where a face's table
// directory lies, the records that locate its tables, where the metric
// fields lie, and the format 4 character map. Both the installed-font
// measurements here and the font reader above build on these; what to do
// with a font that does not hold what was asked for is theirs to decide,
// so every step here answers false or 0 rather than raising.
#pragma once

#include <cstddef>
#include <cstdint>

namespace orvo::platform {

inline uint16_t ReadU16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }
inline int16_t ReadS16(const uint8_t* p) { return static_cast<int16_t>(ReadU16(p)); }
inline uint32_t ReadU32(const uint8_t* p) {
  return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
         (static_cast<uint32_t>(p[2]) << 8) | p[3];
}
inline void WriteU16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 8);
  p[1] = static_cast<uint8_t>(v);
}
inline void WriteU32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 24);
  p[1] = static_cast<uint8_t>(v >> 16);
  p[2] = static_cast<uint8_t>(v >> 8);
  p[3] = static_cast<uint8_t>(v);
}

constexpr uint32_t Tag(const char (&t)[5]) {
  return (static_cast<uint32_t>(static_cast<uint8_t>(t[0])) << 24) |
         (static_cast<uint32_t>(static_cast<uint8_t>(t[1])) << 16) |
         (static_cast<uint32_t>(static_cast<uint8_t>(t[2])) << 8) | static_cast<uint8_t>(t[3]);
}

// The versions a face's offset table starts with for TrueType outlines,
// and the tag of a collection's header.
constexpr uint32_t kSfntTrueType = 0x00010000;
constexpr uint32_t kSfntApple = Tag("true");
constexpr uint32_t kSfntCollection = Tag("ttcf");

// Where the fields read from the metric tables lie, and the lengths of the
// tables that hold them all.
constexpr uint32_t kHeadUnitsPerEm = 18, kHeadBBox = 36, kHeadIndexToLocFormat = 50, kHeadLength = 54;
constexpr uint32_t kHheaAscender = 4, kHheaDescender = 6, kHheaNumberOfHMetrics = 34, kHheaLength = 36;
constexpr uint32_t kMaxpNumGlyphs = 4;
constexpr uint32_t kOs2AvgCharWidth = 2, kOs2WinAscent = 74, kOs2WinDescent = 76, kOs2WinLength = 78;

struct SfntTableRecord {
  uint32_t tag;
  uint32_t checksum;
  uint32_t offset;
  uint32_t length;
};

// A directory is a 12-byte offset table followed by 16-byte records.
constexpr uint32_t kSfntOffsetTableLength = 12, kSfntRecordLength = 16;
inline SfntTableRecord SfntRecordAt(const uint8_t* p) {
  return SfntTableRecord{ReadU32(p), ReadU32(p + 4), ReadU32(p + 8), ReadU32(p + 12)};
}

// The bytes of a font, read at offsets from where the font starts.
class SfntSource {
 public:
  explicit SfntSource(uint64_t size) : size_(size) {}
  SfntSource(const SfntSource&) = delete;
  SfntSource& operator=(const SfntSource&) = delete;

  bool Holds(uint64_t offset, uint64_t length) const { return offset <= size_ && length <= size_ - offset; }
  // False when the font does not hold all `length` bytes or they cannot be
  // had; nothing is fetched for an empty range.
  bool Read(uint64_t offset, void* destination, uint32_t length) const {
    return Holds(offset, length) && (length == 0 || Fetch(offset, destination, length));
  }
  bool U16(uint64_t offset, uint16_t* value) const;
  bool U32(uint64_t offset, uint32_t* value) const;

 protected:
  ~SfntSource() = default;

 private:
  virtual bool Fetch(uint64_t offset, void* destination, uint32_t length) const = 0;
  uint64_t size_;
};

// A font wholly in memory.
class SfntMemory final : public SfntSource {
 public:
  SfntMemory(const uint8_t* data, uint64_t size) : SfntSource(size), data_(data) {}
  const uint8_t* Data() const { return data_; }

 private:
  bool Fetch(uint64_t offset, void* destination, uint32_t length) const override;
  const uint8_t* data_;
};

// Where the table directory of face `faceIndex` starts, and the version its
// offset table starts with. In a collection (`*collection` set) that is the
// face's entry of the collection's header, and an index past the
// collection's end is false; a single font has it at 0 whatever the index.
bool SfntFaceDirectory(const SfntSource& src, uint32_t faceIndex, uint32_t* directory, uint32_t* version,
                       bool* collection);

// The table count of the directory at `directory`, when the offset table
// and all the records it counts lie within the font.
bool SfntTableCount(const SfntSource& src, uint32_t directory, uint16_t* count);

// The first record of table `tag` in the directory at `directory`, when the
// directory and that table lie within the font.
bool SfntFindTable(const SfntSource& src, uint32_t directory, uint32_t tag, SfntTableRecord* record);

// The subtable of a character map a reader maps through: among the
// encoding records that lie within the table, the first of those `rank`
// ranks highest (0: not wanted) whose subtable is of format 4.
struct SfntCmapChoice {
  uint32_t offset;  // of the subtable, from the table's start
  uint16_t platform, encoding;
};
using SfntCmapRank = int32_t (*)(uint16_t platform, uint16_t encoding);
bool SfntPickFormat4(const uint8_t* cmap, uint32_t length, SfntCmapRank rank, SfntCmapChoice* choice);

// A format 4 subtable in the file's byte order.
struct SfntFormat4 {
  uint32_t segCount;
  const uint8_t* ends;  // segCount entries each
  const uint8_t* starts;
  const uint8_t* deltas;
  const uint8_t* rangeOffsets;
  const uint8_t* glyphIds;
  uint32_t glyphIdCount;

  // The subtable at `offset` in a character map of `length` bytes. Some
  // fonts give a subtable a length past the table's end: what lies within
  // the table counts. False when that does not hold the subtable's header
  // and segment arrays.
  bool Open(const uint8_t* cmap, uint32_t length, uint32_t offset);

  uint32_t SegmentCount() const { return segCount; }
  uint16_t End(uint32_t i) const { return ReadU16(ends + size_t{2} * i); }
  uint16_t Start(uint32_t i) const { return ReadU16(starts + size_t{2} * i); }
  uint16_t Delta(uint32_t i) const { return ReadU16(deltas + size_t{2} * i); }
  uint16_t RangeOffset(uint32_t i) const { return ReadU16(rangeOffsets + size_t{2} * i); }
  uint32_t GlyphIdCount() const { return glyphIdCount; }
  uint16_t GlyphId(uint32_t i) const { return ReadU16(glyphIds + size_t{2} * i); }

  // The glyph of `code` through the first segment ending at or after it;
  // 0 when that segment starts after it.
  uint32_t Glyph(uint32_t code) const;
};

// The glyph that segment `segment` of a format 4 map gives `code`, which
// the segment spans, before any check against the font's glyph count. A
// segment maps through its delta alone, or through the glyph id its range
// offset points at (counted in whole entries from the offset's own slot):
// 0 for a slot outside the glyph id array and for an id of 0. `Map` is a
// view of the subtable with the accessors of SfntFormat4.
template <class Map>
uint32_t SfntSegmentGlyph(const Map& map, uint32_t segment, uint32_t code) {
  const uint32_t delta = map.Delta(segment), range = map.RangeOffset(segment);
  if (range == 0) return (code + delta) & 0xFFFF;
  const int64_t index =
      static_cast<int64_t>(range / 2) + (code - map.Start(segment)) + segment - map.SegmentCount();
  if (index < 0 || index >= static_cast<int64_t>(map.GlyphIdCount())) return 0;
  const uint32_t g = map.GlyphId(static_cast<uint32_t>(index));
  return g == 0 ? 0 : (g + delta) & 0xFFFF;
}

// Whether a glyph's data (`length` bytes) is a composite glyph: a header
// with a contour count of -1, its component records after it.
constexpr uint32_t kSfntGlyphHeaderLength = 10;
inline bool SfntIsComposite(const uint8_t* glyph, uint32_t length) {
  return length >= kSfntGlyphHeaderLength && ReadU16(glyph) == 0xFFFF;
}

// The length of the component record at `at` in a composite glyph's
// `length` bytes, 0 when the record does not lie wholly within them, and
// whether another record follows it. The component's glyph id lies 2 bytes
// into the record.
uint32_t SfntComponentRecord(const uint8_t* glyph, uint32_t length, uint32_t at, bool* more);

// The advance of a glyph from the horizontal metrics: glyphs past the last
// of the `numberOfHMetrics` (at least 1) full entries share its advance.
inline uint16_t SfntAdvance(const uint8_t* hmtx, uint32_t numberOfHMetrics, uint32_t glyph) {
  return ReadU16(hmtx + 4 * static_cast<uint64_t>(glyph < numberOfHMetrics ? glyph : numberOfHMetrics - 1));
}

}  // namespace orvo::platform

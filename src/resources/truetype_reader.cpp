/*
 * Reads one TrueType font with glyf outlines from a stream into a TPDFTrueTypeFont and checks
 * every range before it is used. Load runs the steps in dependency order: it reads the table
 * directory, then loads the tables and checks the head, maxp and hhea fields. It then builds the
 * loca offsets, walks the composite glyphs, converts the format 4 map to host order and expands it
 * into a code-sorted glyph table with scaled widths. Any failure raises, and TTFLoadFromStream's
 * Owned then frees the partly filled record through TTFFree. The exported helpers do lookups on a
 * loaded font: PostScript name records, map segments, code-to-glyph and glyph-to-code, advances
 * and side bearings, scaling, and the metrics for a font record.
 */
#include <algorithm>
#include <cstring>

#include "core/memory.h"
#include "core/stream.h"
#include "core/text_forms.h"
#include "resources/font.h"
#include "resources/truetype_font.h"

namespace orvo::res {

namespace {

using platform::kHeadBBox;
using platform::kHheaAscender;
using platform::kHheaDescender;

// Every structural check ends here, so all malformed input is reported as the invalid-font-format
// error.
[[noreturn]] void Invalid(TPDFLib* lib) { Raise(lib, err::kInvalidFontFormat); }

// The em sizes Load accepts are 16..16384 units; unitsPerEm is also the divisor in TTFScale, so 0
// can never reach it.
constexpr int16_t kMinUnitsPerEm = 16;
constexpr int16_t kMaxUnitsPerEm = 16384;

// Reads byte ranges of the font relative to where it starts in the stream
// (`size` bytes from there to the stream's end), refusing any range outside
// the stream.
class Source final : public platform::SfntSource {
 public:
  // Offsets passed in are relative to `base`, the font's start; `size` is what remains of the
  // stream from there.
  Source(TPDFLib* lib, TULStream* stream, uint64_t base, uint64_t size)
      : SfntSource(size), lib_(lib), stream_(stream), base_(base) {}
  void Need(uint64_t offset, void* destination, uint32_t length) const {
    // Turns a failed read into a raised invalid-font error, so callers never see a short buffer.
    if (!Read(offset, destination, length)) Invalid(lib_);
  }

 private:
  bool Fetch(uint64_t offset, void* destination, uint32_t length) const override {
    core::StreamSetPosition(stream_, static_cast<uint32_t>(base_ + offset));
    // A short read reports failure, which Need converts into a raise.
    return core::StreamReadFully(stream_, destination, length) == length;
  }
  TPDFLib* lib_;
  TULStream* stream_;
  uint64_t base_;
};

// Linear scan of the directory; when a tag appears twice, the first record wins.
const TTFTableRecord* FindTable(const TPDFTrueTypeFont* font, uint32_t tag) {
  for (uint32_t i = 0; i < font->numTables; ++i)
    if (font->directory[i].tag == tag) return &font->directory[i];
  return nullptr;
}

// The whole table, or its first `limit` bytes; a missing table gives an
// empty one unless it is required. A table shorter than `minimum` is refused.
TTFRawTable LoadTable(TPDFLib* lib, const TPDFTrueTypeFont* font, const Source& src, uint32_t tag,
                      bool required, uint32_t minimum = 0, uint32_t limit = UINT32_MAX) {
  const TTFTableRecord* rec = FindTable(font, tag);
  // A table listed with length 0 is treated as missing.
  if (rec == nullptr || rec->length == 0) {
    if (required) Invalid(lib);
    return TTFRawTable{nullptr, 0};
  }
  if (rec->length < minimum) Invalid(lib);
  // `limit` keeps only the fixed-size part of tables such as head and maxp. For example, maxp is
  // loaded as exactly 32 bytes even when the file's is longer.
  const uint32_t length = std::min(rec->length, limit);
  // Held by a context pointer until the read succeeds, so a failed Need frees the buffer.
  auto data = MakeCtxPtr(lib, static_cast<uint8_t*>(MemAlloc(lib, length)));
  if (data == nullptr) Raise(lib, err::kNotEnoughMemory);
  src.Need(rec->offset, data.get(), length);
  return TTFRawTable{data.release(), length};
}

void ReadDirectory(TPDFLib* lib, TPDFTrueTypeFont* font, const Source& src, uint32_t faceIndex) {
  uint32_t start = 0, version = 0;
  bool collection = false;
  // A single font (not a collection) accepts only face index 0.
  if (!platform::SfntFaceDirectory(src, faceIndex, &start, &version, &collection) ||
      (!collection && faceIndex != 0))
    Invalid(lib);
  // CFF outlines ('OTTO') and anything else: no glyf to subset.
  if (version != platform::kSfntTrueType && version != platform::kSfntApple) Invalid(lib);
  uint16_t numTables = 0;
  if (!platform::SfntTableCount(src, start, &numTables) || numTables == 0) Invalid(lib);
  // numTables is at most 65535, so this product stays within 32 bits.
  const uint32_t bytes = platform::kSfntRecordLength * numTables;
  auto raw = ctx::MakeVector<uint8_t>(lib, bytes);
  src.Need(uint64_t{start} + platform::kSfntOffsetTableLength, raw.data(), bytes);
  font->directory = static_cast<TTFTableRecord*>(MemAlloc(lib, sizeof(TTFTableRecord) * numTables));
  if (font->directory == nullptr) Raise(lib, err::kNotEnoughMemory);
  // Set only once the directory is allocated, so TTFFree never walks records that do not exist.
  font->numTables = numTables;
  for (uint32_t i = 0; i < numTables; ++i) {
    // Each record is checked as soon as it is read; later loads can then trust every offset and
    // length in the directory.
    const TTFTableRecord& r = font->directory[i] =
        platform::SfntRecordAt(raw.data() + size_t{platform::kSfntRecordLength} * i);
    // Offsets in a collection are from the file's start, as in a font.
    if (!src.Holds(r.offset, r.length)) Invalid(lib);
  }
}

// Converts `count` big-endian 16-bit values to host order; a count of 0 gives null instead of an
// empty allocation.
uint16_t* CopyU16(TPDFLib* lib, const uint8_t* p, uint32_t count) {
  if (count == 0) return nullptr;
  auto* out = static_cast<uint16_t*>(MemAlloc(lib, CheckedMul(lib, count, 2)));
  if (out == nullptr) Raise(lib, err::kNotEnoughMemory);
  for (uint32_t i = 0; i < count; ++i) out[i] = ReadU16(p + size_t{2} * i);
  return out;
}

// The Unicode map first, then the symbol map, then a Unicode-platform map.
int32_t MapRank(uint16_t platform, uint16_t encoding) {
  if (platform == 3 && encoding == 1) return 3;
  if (platform == 3 && encoding == 0) return 2;
  return platform == 0 ? 1 : 0;
}

// Only format 4 subtables are read.
void ReadCmap(TPDFLib* lib, TPDFTrueTypeFont* font) {
  const TTFRawTable& t = font->cmapTable;
  // The 4-byte header (version, number of encoding records) must be present before any record is
  // counted.
  if (t.length < 4) Invalid(lib);
  TTFCmap4& c = font->cmap;
  c.version = ReadU16(t.data);
  c.numRecords = ReadU16(t.data + 2);
  // Each encoding record is 8 bytes after that header; for example, 3 records need at least 28
  // bytes.
  if (4ull + 8ull * c.numRecords > t.length) Invalid(lib);
  platform::SfntCmapChoice choice{};
  // MapRank lets the picker prefer (3,1), then (3,0), then any platform-0 format 4 subtable.
  if (!platform::SfntPickFormat4(t.data, t.length, MapRank, &choice)) Invalid(lib);
  c.platform = choice.platform;
  c.encoding = choice.encoding;
  const uint8_t* s = t.data + choice.offset;
  const uint32_t avail = t.length - choice.offset;
  // The format 4 header read below is 14 bytes.
  if (avail < 14) Invalid(lib);
  c.format = ReadU16(s);
  c.length = ReadU16(s + 2);
  c.language = ReadU16(s + 4);
  c.segCountX2 = ReadU16(s + 6);
  c.searchRange = ReadU16(s + 8);
  c.entrySelector = ReadU16(s + 10);
  c.rangeShift = ReadU16(s + 12);
  // segCountX2 must be even and nonzero, because SegmentCount halves it and the segment arrays are
  // indexed by that count.
  if (c.segCountX2 == 0 || (c.segCountX2 & 1u) != 0) Invalid(lib);
  platform::SfntFormat4 map{};
  if (!map.Open(t.data, t.length, choice.offset)) Invalid(lib);
  c.endCount = CopyU16(lib, map.ends, map.segCount);
  c.startCount = CopyU16(lib, map.starts, map.segCount);
  c.idDelta = CopyU16(lib, map.deltas, map.segCount);
  c.idRangeOffset = CopyU16(lib, map.rangeOffsets, map.segCount);
  c.glyphIdCount = map.glyphIdCount;
  c.glyphIdArray = CopyU16(lib, map.glyphIds, c.glyphIdCount);
}

// The map as read, with the accessors the segment lookup uses.
struct HostMap {
  const TTFCmap4& c;
  uint32_t SegmentCount() const { return c.segCountX2 / 2u; }
  uint16_t Start(uint32_t i) const { return c.startCount[i]; }
  uint16_t Delta(uint32_t i) const { return c.idDelta[i]; }
  uint16_t RangeOffset(uint32_t i) const { return c.idRangeOffset[i]; }
  uint32_t GlyphIdCount() const { return c.glyphIdCount; }
  uint16_t GlyphId(uint32_t i) const { return c.glyphIdArray[i]; }
};

void ReadGlyphs(TPDFLib* lib, TPDFTrueTypeFont* font) {
  const uint32_t n = font->numGlyphs;
  const uint32_t entry = font->indexToLocFormat == 0 ? 2 : 4;
  // Needs numGlyphs + 1 entries; numGlyphs is at most 65535, so n + 1 cannot wrap.
  if (static_cast<uint64_t>(n + 1) * entry > font->loca.length) Invalid(lib);
  font->glyphOffsets = static_cast<uint32_t*>(MemAlloc(lib, CheckedMul(lib, n + 1, 4)));
  if (font->glyphOffsets == nullptr) Raise(lib, err::kNotEnoughMemory);
  uint32_t previous = 0;
  for (uint32_t g = 0; g <= n; ++g) {
    const uint8_t* p = font->loca.data + size_t{entry} * g;
    // The short format stores offsets halved; an entry of 0x0010, for example, means byte 32 of
    // glyf.
    const uint32_t at = entry == 2 ? 2u * ReadU16(p) : ReadU32(p);
    // Offsets must not decrease and must stay within glyf, which keeps every TTFGlyphLength
    // non-negative and every slice inside the table.
    if (at < previous || at > font->glyf.length) Invalid(lib);
    font->glyphOffsets[g] = previous = at;
  }
}

// One component record of a composite glyph at `*pos`: its glyph id, and
// `*pos` moved past it (0 once the last record is read). False when the
// record does not lie wholly inside the glyph.
bool ReadComponent(const uint8_t* data, uint32_t length, uint32_t* pos, uint16_t* glyph) {
  const uint32_t at = *pos;
  bool more = false;
  const uint32_t size = platform::SfntComponentRecord(data, length, at, &more);
  if (size == 0) return false;
  *glyph = ReadU16(data + at + 2);
  *pos = more ? at + size : 0;
  return true;
}

// Composite glyphs must be well formed: records inside the glyph, component
// ids inside the font, and no glyph among its own components at any depth.
// One depth-first walk over all glyphs reads each record once.
void CheckComposites(TPDFLib* lib, const TPDFTrueTypeFont* font) {
  enum : uint8_t { kUnseen = 0, kOnPath = 1, kDone = 2 };
  auto state = ctx::MakeVector<uint8_t>(lib, font->numGlyphs);
  struct Frame {
    uint16_t glyph;
    uint32_t pos;  // next record, 0 when none is left
  };
  auto path = ctx::Vector<Frame>(ctx::Allocator<Frame>(lib));
  auto start = [&](uint16_t g) {
    state[g] = kOnPath;
    // A simple glyph gets pos 0 and is marked done on the next pass; a composite one starts
    // reading after the glyph header.
    path.push_back(Frame{g, TTFIsComposite(font, g) ? platform::kSfntGlyphHeaderLength : 0u});
  };
  for (uint32_t root = 0; root < font->numGlyphs; ++root) {
    if (state[root] != kUnseen) continue;
    start(static_cast<uint16_t>(root));
    while (!path.empty()) {
      Frame& f = path.back();
      if (f.pos == 0) {
        state[f.glyph] = kDone;
        path.pop_back();
        continue;
      }
      uint16_t component = 0;
      // f.pos advances before start() may push, so no stale state depends on the reference `f`
      // after the vector grows.
      if (!ReadComponent(TTFGlyphData(font, f.glyph), TTFGlyphLength(font, f.glyph), &f.pos, &component))
        Invalid(lib);
      // A component outside the font is refused, and so is one already on the current path, which
      // would make the glyph contain itself.
      if (component >= font->numGlyphs || state[component] == kOnPath) Invalid(lib);
      if (state[component] == kUnseen) start(component);
    }
  }
}

// Segments must be ascending and apart (as the format requires): then the
// table comes out in ascending code order with one entry per code, and its
// size is bounded by the code space whatever the segment count.
void BuildGlyphTable(TPDFLib* lib, TPDFTrueTypeFont* font) {
  const TTFCmap4& c = font->cmap;
  const uint32_t segCount = c.segCountX2 / 2u;
  uint32_t total = 0;
  int64_t previousEnd = -1;
  for (uint32_t s = 0; s < segCount; ++s) {
    const uint32_t start = c.startCount[s], end = std::min<uint32_t>(c.endCount[s], 0xFFFE);
    if (c.startCount[s] > c.endCount[s]) continue;  // an empty segment maps nothing
    // Comparing with the previous unclamped end refuses both overlapping and descending segments,
    // which keeps the total under 65536.
    if (static_cast<int64_t>(start) <= previousEnd) Invalid(lib);
    previousEnd = c.endCount[s];
    if (start <= end) total += end - start + 1;
  }
  // With no codes nothing is allocated, and lookups below treat the table as empty.
  if (total == 0) return;
  auto* table = static_cast<TPDFGlyphEntry*>(MemAlloc(lib, CheckedMul(lib, total, sizeof(TPDFGlyphEntry))));
  if (table == nullptr) Raise(lib, err::kNotEnoughMemory);
  font->glyphs = table;
  uint32_t count = 0;
  for (uint32_t s = 0; s < segCount; ++s) {
    const uint32_t end = std::min<uint32_t>(c.endCount[s], 0xFFFE);
    // A segment with start > end does not run this loop, just as it was skipped in the count.
    for (uint32_t code = c.startCount[s]; code <= end; ++code) {
      const uint16_t glyph = TTFCmapSegmentLookup(font, code, s);
      table[count++] =
          TPDFGlyphEntry{static_cast<uint16_t>(code), glyph, TTFScale(font, TTFAdvance(font, glyph)), 0};
    }
  }
  font->glyphCount = count;
}

// The order matters. The directory comes first because every later load uses FindTable. The head,
// maxp and hhea fields must be checked before ReadGlyphs uses them, and the glyph offsets must
// exist before CheckComposites. hmtx and numberOfHMetrics must be ready before BuildGlyphTable
// computes widths.
void Load(TPDFLib* lib, TPDFTrueTypeFont* font, const Source& src, uint32_t faceIndex) {
  ReadDirectory(lib, font, src, faceIndex);
  font->cmapTable = LoadTable(lib, font, src, Tag("cmap"), true);
  font->head = LoadTable(lib, font, src, Tag("head"), true, platform::kHeadLength, platform::kHeadLength);
  font->hhea = LoadTable(lib, font, src, Tag("hhea"), true, platform::kHheaLength, platform::kHheaLength);
  font->maxp = LoadTable(lib, font, src, Tag("maxp"), true, 32, 32);
  font->hmtx = LoadTable(lib, font, src, Tag("hmtx"), true);
  font->loca = LoadTable(lib, font, src, Tag("loca"), true);
  // glyf may be empty when every glyph is blank, but it must be listed in the directory.
  font->glyf = LoadTable(lib, font, src, Tag("glyf"), false);
  if (FindTable(font, Tag("glyf")) == nullptr) Invalid(lib);
  font->name = LoadTable(lib, font, src, Tag("name"), false);
  font->post = LoadTable(lib, font, src, Tag("post"), false);
  font->prep = LoadTable(lib, font, src, Tag("prep"), false);
  font->fpgm = LoadTable(lib, font, src, Tag("fpgm"), false);
  font->cvt = LoadTable(lib, font, src, Tag("cvt "), false);
  font->hasPrep = font->prep.length != 0;
  font->hasFpgm = font->fpgm.length != 0;
  font->hasCvt = font->cvt.length != 0;
  font->fpgmLength = font->fpgm.length;
  font->hmtxLength = font->hmtx.length;
  font->locaLength = font->loca.length;

  // The fixed-length loads above guarantee these field offsets lie inside the buffers.
  font->unitsPerEm = ReadS16(font->head.data + platform::kHeadUnitsPerEm);
  font->indexToLocFormat = ReadS16(font->head.data + platform::kHeadIndexToLocFormat);
  font->numGlyphs = ReadU16(font->maxp.data + platform::kMaxpNumGlyphs);
  // The sizes of an em the format allows: viewers' rasterisers refuse a
  // font program outside them.
  if (font->unitsPerEm < kMinUnitsPerEm || font->unitsPerEm > kMaxUnitsPerEm || font->numGlyphs == 0)
    Invalid(lib);
  if (font->indexToLocFormat != 0 && font->indexToLocFormat != 1) Invalid(lib);
  const uint16_t metrics = ReadU16(font->hhea.data + platform::kHheaNumberOfHMetrics);
  // hmtx must hold every long metric of 4 bytes; for example, 300 metrics need at least 1200
  // bytes. The count is then capped at numGlyphs.
  if (metrics == 0 || 4ull * metrics > font->hmtx.length) Invalid(lib);
  font->numberOfHMetrics = std::min(metrics, font->numGlyphs);

  ReadGlyphs(lib, font);
  CheckComposites(lib, font);
  ReadCmap(lib, font);
  BuildGlyphTable(lib, font);
}

void FreeTable(TPDFLib* lib, TTFRawTable& t) {
  MemFree(lib, t.data);
  t = TTFRawTable{nullptr, 0};
}

}  // namespace

TPDFTrueTypeFont* TTFLoadFromStream(TPDFLib* lib, TULStream* stream, uint32_t faceIndex) {
  Owned<TPDFTrueTypeFont> font(lib, AllocRecord<TPDFTrueTypeFont>(lib),
                               [](TPDFLib* l, TPDFTrueTypeFont* f) { TTFFree(l, f); });
  // The font is read from wherever the stream currently stands, so a caller can point it at a font
  // embedded inside a larger stream.
  const uint32_t base = core::StreamGetPosition(stream);
  const uint32_t size = core::StreamGetSize(stream);
  if (base > size) Invalid(lib);
  const Source src(lib, stream, base, size - base);
  Load(lib, font.get(), src, faceIndex);
  return font.release();
}

void TTFFree(TPDFLib* lib, TPDFTrueTypeFont* font) noexcept {
  // Accepts null and frees each buffer of a partly loaded record, which is how a raise during Load
  // is cleaned up.
  if (font == nullptr) return;
  MemFree(lib, font->directory);
  MemFree(lib, font->cmap.endCount);
  MemFree(lib, font->cmap.startCount);
  MemFree(lib, font->cmap.idDelta);
  MemFree(lib, font->cmap.idRangeOffset);
  MemFree(lib, font->cmap.glyphIdArray);
  for (TTFRawTable* t : {&font->hmtx, &font->head, &font->hhea, &font->maxp, &font->prep, &font->fpgm,
                         &font->post, &font->cvt, &font->name, &font->loca, &font->cmapTable, &font->glyf})
    FreeTable(lib, *t);
  MemFree(lib, font->glyphOffsets);
  MemFree(lib, font->glyphs);
  MemFree(lib, font);
}

const uint8_t* TTFFindPostScriptName(const TTFRawTable& name, uint16_t encoding, uint32_t* length) {
  *length = 0;
  if (name.length < 6) return nullptr;
  const uint32_t count = ReadU16(name.data + 2);
  const uint32_t storage = ReadU16(name.data + 4);
  // When the declared record count would run past the table, no record is searched at all.
  if (6ull + 12ull * count > name.length) return nullptr;
  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t* r = name.data + 6 + size_t{12} * i;
    // Matches platform 3 with the requested encoding, language 0x0409 (US English) and name ID 6,
    // the PostScript name; the first such record inside the table is returned.
    if (ReadU16(r) != 3 || ReadU16(r + 2) != encoding || ReadU16(r + 4) != 0x0409 || ReadU16(r + 6) != 6)
      continue;
    const uint32_t len = ReadU16(r + 8);
    const uint64_t at = static_cast<uint64_t>(storage) + ReadU16(r + 10);
    if (at + len > name.length) continue;  // a record pointing outside the table is skipped
    *length = len;
    return name.data + at;
  }
  return nullptr;
}

uint16_t TTFCmapSegmentLookup(const TPDFTrueTypeFont* font, uint32_t code, uint32_t segment) {
  const TTFCmap4& c = font->cmap;
  // Codes outside the segment's range, or a segment past the end, give 0 without touching the
  // arrays.
  if (segment >= c.segCountX2 / 2u || code < c.startCount[segment] || code > c.endCount[segment]) return 0;
  const uint32_t glyph = platform::SfntSegmentGlyph(HostMap{c}, segment, code);
  // A glyph id the font does not have is mapped to 0 (the missing glyph).
  return glyph < font->numGlyphs ? static_cast<uint16_t>(glyph) : 0;
}

TPDFGlyphEntry* TTFFindGlyphEntry(const TPDFTrueTypeFont* font, uint32_t code) {
  TPDFGlyphEntry* first = font->glyphs;
  TPDFGlyphEntry* last = font->glyphs + font->glyphCount;
  TPDFGlyphEntry* it =
      std::lower_bound(first, last, code, [](const TPDFGlyphEntry& e, uint32_t c) { return e.code < c; });
  return it != last && it->code == code ? it : nullptr;
}

uint16_t TTFCodeToGlyph(const TPDFTrueTypeFont* font, uint32_t code) {
  const TPDFGlyphEntry* e = TTFFindGlyphEntry(font, code);
  return e != nullptr ? e->glyph : 0;
}

uint16_t TTFGlyphToCode(const TPDFTrueTypeFont* font, uint16_t glyph) {
  // Scans in ascending code order, so the first match is the smallest code; glyph 0 and an
  // unmapped glyph both give 0.
  for (uint32_t i = 0; i < font->glyphCount; ++i)
    if (font->glyphs[i].glyph == glyph) return font->glyphs[i].code;
  return 0;
}

uint16_t TTFAdvance(const TPDFTrueTypeFont* font, uint32_t glyph) {
  return platform::SfntAdvance(font->hmtx.data, font->numberOfHMetrics, glyph);
}

int16_t TTFLeftSideBearing(const TPDFTrueTypeFont* font, uint32_t glyph) {
  const uint32_t n = font->numberOfHMetrics;
  // Glyphs below numberOfHMetrics take the bearing from their 4-byte record at offset 2. Later
  // glyphs read the trailing array; with n = 2, glyph 5 reads bytes 14..15.
  if (glyph < n) return ReadS16(font->hmtx.data + size_t{4} * glyph + 2);
  const uint64_t at = 4ull * n + 2ull * (glyph - n);
  // Fonts that cut the side-bearing array short: the rest count as 0.
  return at + 2 <= font->hmtx.length ? ReadS16(font->hmtx.data + at) : int16_t{0};
}

int32_t TTFScale(const TPDFTrueTypeFont* font, int32_t value) {
  // Exact integer arithmetic: single precision would put an advance of one
  // em just below 1000.
  return static_cast<int32_t>(static_cast<int64_t>(value) * 1000 / font->unitsPerEm);
}

void TTFFillFontMetrics(TPDFFontMetrics* m, const TPDFTrueTypeFont* font) {
  // Scaled values that exceed the 16-bit metric fields are clamped rather than wrapped.
  auto s16 = [&](int32_t v) { return static_cast<int16_t>(std::clamp<int32_t>(v, INT16_MIN, INT16_MAX)); };
  const uint8_t* head = font->head.data;
  const uint8_t* hhea = font->hhea.data;
  // 32 is the PDF Nonsymbolic flag; cap height and stem width below are fixed values, not read
  // from the font.
  m->flags = 32;
  for (int i = 0; i < 4; ++i)
    m->fontBBox[i] = s16(TTFScale(font, ReadS16(head + kHeadBBox + ptrdiff_t{2} * i)));
  // Needs 12 bytes for the angle and both underline fields; with a shorter post table those three
  // metrics are not set.
  if (font->post.length >= 12) {
    // The high half of the 16.16 angle: degrees rounded toward minus infinity.
    m->italicAngle = static_cast<int16_t>(ReadU32(font->post.data + 4) >> 16);
    m->underlinePosition = s16(TTFScale(font, ReadS16(font->post.data + 8)));
    m->underlineThickness = s16(TTFScale(font, ReadS16(font->post.data + 10)));
  }
  m->ascent = s16(TTFScale(font, ReadS16(hhea + kHheaAscender)));
  m->descent = s16(TTFScale(font, ReadS16(hhea + kHheaDescender)));
  m->capHeight = 667;
  m->stemV = 87;
  for (uint32_t c = 0; c < 256; ++c) {
    m->widths[c] = 0;
    // Code 0 always keeps width 0.
    if (c == 0) continue;
    const TPDFGlyphEntry* e = TTFFindGlyphEntry(font, WinAnsiByteToUnicode(static_cast<uint8_t>(c)));
    if (e != nullptr) m->widths[c] = e->width;
  }
}

}  // namespace orvo::res

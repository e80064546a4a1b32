/*
 * Builds subset TrueType font programs from a parsed font and returns them as memory streams. Both
 * writers mark the wanted glyphs and close the set over composite components with AddComponents.
 * They then build new glyf and loca tables, copy or rebuild the other tables as OutTable entries,
 * and pass them to Assemble. Assemble orders the tables, writes the directory and sets head's
 * checksum adjustment. The simple writer renumbers glyphs from 3 and writes its own cmap, hmtx,
 * hhea, maxp, name and post; the CID writer keeps every glyph id. ComponentWalk reads component
 * indices, both in source glyphs and in renumbered copies.
 */
#include "resources/truetype_subset.h"

#include <algorithm>
#include <cstring>

#include "core/stream.h"
#include "resources/font.h"

namespace orvo::res {

namespace {

using Bytes = ctx::Vector<uint8_t>;

// Walks the component records of a composite glyph; each record must lie
// wholly inside the glyph's data.
class ComponentWalk {
 public:
  // The walk starts past the glyph header and is finished at once for a glyph that is not
  // composite, so Next then returns false straight away.
  ComponentWalk(const uint8_t* data, uint32_t length)
      : data_(data),
        length_(length),
        pos_(platform::kSfntGlyphHeaderLength),
        done_(!platform::SfntIsComposite(data, length)) {}
  // The offset of the next component's glyph index; false at the end.
  bool Next(uint32_t* indexOffset) {
    // SfntComponentRecord gives the record's size, 0 when it cannot be read within the glyph, and
    // sets more when another record follows; a zero size ends the walk with pos_ unchanged.
    bool more = false;
    const uint32_t size = done_ ? 0 : platform::SfntComponentRecord(data_, length_, pos_, &more);
    if (size == 0) return false;
    *indexOffset = pos_ + 2;
    pos_ += size;
    done_ = !more;
    return true;
  }

 private:
  const uint8_t* data_;
  uint32_t length_;
  uint32_t pos_;
  bool done_;
};

void Append(Bytes& out, const void* p, size_t n) {
  const auto* b = static_cast<const uint8_t*>(p);
  out.insert(out.end(), b, b + n);
}
void AppendU16(Bytes& out, uint32_t v) {
  uint8_t b[2];
  WriteU16(b, v);
  Append(out, b, 2);
}
void AppendU32(Bytes& out, uint32_t v) {
  uint8_t b[4];
  WriteU32(b, v);
  Append(out, b, 4);
}

struct OutTable {
  uint32_t tag;
  Bytes data;
};

// Sums the data as big-endian 32-bit words, the last one padded with zeros, wrapping modulo 2^32;
// for bytes 01 02 03 04 05 the sum is 0x01020304 + 0x05000000 = 0x06020304.
uint32_t Checksum(const uint8_t* p, size_t n) {
  uint32_t sum = 0;
  for (size_t i = 0; i < n; i += 4) {
    uint32_t word = 0;
    for (size_t k = 0; k < 4; ++k) word = (word << 8) | (i + k < n ? p[i + k] : 0);
    sum += word;
  }
  return sum;
}

// The fields that let a reader binary-search `count` entries of `size`
// bytes each: searchRange, entrySelector and rangeShift.
void AppendSearchFields(Bytes& b, uint32_t count, uint32_t size) {
  uint32_t log2 = 0;
  while ((2u << log2) <= count) ++log2;
  const uint32_t searchRange = size << log2;
  AppendU16(b, searchRange);
  AppendU16(b, log2);
  AppendU16(b, size * count - searchRange);
}

// Writes the offset table, the directory in tag order and the tables, and
// sets head's checkSumAdjustment so that the whole font sums to the magic.
TULStream* Assemble(TPDFLib* lib, ctx::Vector<OutTable>& tables) {
  // The directory lists tables in ascending tag order, and the tables are written in that same
  // order.
  std::sort(tables.begin(), tables.end(), [](const OutTable& a, const OutTable& b) { return a.tag < b.tag; });
  const uint32_t count = static_cast<uint32_t>(tables.size());
  Bytes header = ctx::MakeVector<uint8_t>(lib);
  AppendU32(header, platform::kSfntTrueType);
  AppendU16(header, count);
  AppendSearchFields(header, count, platform::kSfntRecordLength);
  // The first table follows the 12-byte offset table and one 16-byte record per table.
  uint64_t offset = 12 + 16ull * count;
  OutTable* head = nullptr;
  for (OutTable& t : tables) {
    if (t.tag == Tag("head")) {
      head = &t;
      // The adjustment field is zeroed before head's own checksum is taken, so both the directory
      // checksum and the font sum see it as zero.
      WriteU32(t.data.data() + 8, 0);
    }
    AppendU32(header, t.tag);
    AppendU32(header, Checksum(t.data.data(), t.data.size()));
    AppendU32(header, static_cast<uint32_t>(offset));
    AppendU32(header, static_cast<uint32_t>(t.data.size()));
    // Each offset is rounded up to a word boundary: a 5-byte table advances it by 8.
    offset += (t.data.size() + 3) & ~size_t{3};
    if (offset > kMaxBlock) Raise(lib, err::kInvalidFontFormat);
  }
  if (head != nullptr) {
    // Tables are padded with zeros to whole words: the font's sum is the
    // header's plus every table's.
    uint32_t sum = Checksum(header.data(), header.size());
    for (const OutTable& t : tables) sum += Checksum(t.data.data(), t.data.size());
    // The field was zero in that sum, so writing the constant minus the sum makes the whole font
    // sum to the constant, modulo 2^32.
    WriteU32(head->data.data() + 8, 0xB1B0AFBAu - sum);
  }
  // offset now equals the final size, header and padded tables included.
  core::StreamPtr out(core::StreamMemNew(lib, static_cast<uint32_t>(offset)));
  core::StreamWrite(out.get(), header.data(), static_cast<uint32_t>(header.size()));
  static constexpr uint8_t kZeros[3] = {0, 0, 0};
  for (const OutTable& t : tables) {
    core::StreamWrite(out.get(), t.data.data(), static_cast<uint32_t>(t.data.size()));
    // Pads each table to a multiple of 4: 5 bytes get 3 zeros, 8 bytes none; these zeros match the
    // padding Checksum assumed.
    const uint32_t pad = static_cast<uint32_t>((4 - t.data.size() % 4) % 4);
    if (pad != 0) core::StreamWrite(out.get(), kZeros, pad);
  }
  // Rewound so the caller reads from the start; the caller owns the released stream.
  core::StreamSetPosition(out.get(), 0);
  return out.release();
}

Bytes Copy(TPDFLib* lib, const TTFRawTable& t) {
  Bytes b = ctx::MakeVector<uint8_t>(lib);
  Append(b, t.data, t.length);
  return b;
}

void AddCopied(TPDFLib* lib, ctx::Vector<OutTable>& tables, const char (&tag)[5], const TTFRawTable& t) {
  // Tables absent from the source (length 0) are left out of the font rather than written empty.
  if (t.length != 0) tables.push_back(OutTable{Tag(tag), Copy(lib, t)});
}

// The naming table every simple subset carries.
Bytes FixedNameTable(TPDFLib* lib) {
  struct Record {
    uint16_t platform, encoding, language, nameId, length, offset;
  };
  static constexpr Record kRecords[10] = {
      {1, 0, 0, 1, 5, 0},         {1, 0, 0, 2, 7, 5},        {1, 0, 0, 4, 5, 12},
      {1, 0, 0, 6, 7, 17},        {1, 0, 0, 3, 31, 24},      {3, 1, 0x0409, 1, 10, 55},
      {3, 1, 0x0409, 2, 14, 65},  {3, 1, 0x0409, 4, 10, 79}, {3, 1, 0x0409, 6, 14, 89},
      {3, 1, 0x0409, 3, 30, 103},
  };
  static constexpr const char* kMac[5] = {"Arial", "Regular", "Arial", "ArialMT", "Vastrelo: Arial"};
  Bytes b = ctx::MakeVector<uint8_t>(lib);
  // Format 0, 10 records, and strings starting at 6 + 10 * 12 = 126 bytes.
  AppendU16(b, 0);
  AppendU16(b, 10);
  AppendU16(b, 126);
  for (const Record& r : kRecords) {
    for (uint16_t v : {r.platform, r.encoding, r.language, r.nameId, r.length, r.offset}) AppendU16(b, v);
  }
  // The five Macintosh strings take 5 + 7 + 5 + 7 + 15 = 39 bytes; with the 16 zeros the Windows
  // strings start at 55, as the sixth record says.
  for (const char* s : kMac) Append(b, s, std::strlen(s));
  b.insert(b.end(), 16, 0);  // the unique-id string is padded to its 31 bytes
  // The Windows strings repeat the same text as UTF-16 big-endian, each byte widened to a 16-bit
  // unit, so each length doubles its Macintosh one.
  for (const char* s : {"Arial", "Regular", "Arial", "ArialMT", "Vastrelo: Arial"}) {
    for (const char* p = s; *p != '\0'; ++p) AppendU16(b, static_cast<uint8_t>(*p));
  }
  b.push_back(0);
  return b;
}

// A version 3 post table: no glyph names, the source's angle, underline
// and pitch kept.
Bytes PostTable(TPDFLib* lib, const TPDFTrueTypeFont* font) {
  Bytes b = ctx::MakeVector<uint8_t>(lib, 32);
  // The first 32 bytes hold version, italic angle, underline position and thickness, and the
  // fixed-pitch flag; only the version is replaced.
  if (font->post.length >= 32) {
    std::memcpy(b.data(), font->post.data, 32);
  } else {
    // Without a long enough source post, underline position and thickness get fixed values and the
    // other fields keep the vector's initial contents.
    WriteU16(b.data() + 8, static_cast<uint16_t>(-217));
    WriteU16(b.data() + 10, 150);
  }
  // Version 3 declares that no glyph names follow the 32-byte header.
  WriteU32(b.data(), 0x00030000);
  return b;
}

// A format 4 subtable over (code, glyph) pairs sorted by code, one segment
// per run of consecutive codes with consecutive glyphs, closed by 0xFFFF.
Bytes Format4(TPDFLib* lib, const ctx::Vector<std::pair<uint16_t, uint16_t>>& pairs) {
  ctx::Vector<uint16_t> start = ctx::MakeVector<uint16_t>(lib), end = ctx::MakeVector<uint16_t>(lib),
                        delta = ctx::MakeVector<uint16_t>(lib);
  for (size_t i = 0; i < pairs.size(); ++i) {
    const auto [code, glyph] = pairs[i];
    // The final 0xFFFF segment is added below, so a used code 0xFFFF is dropped here.
    if (code == 0xFFFF) break;
    // For pairs (65,3),(66,4) the second only extends the segment to end at 66; its delta stays 3
    // - 65 wrapped to 65474, which maps both codes.
    if (i > 0 && code == pairs[i - 1].first + 1 && glyph == pairs[i - 1].second + 1) {
      end.back() = code;
      continue;
    }
    start.push_back(code);
    end.push_back(code);
    delta.push_back(static_cast<uint16_t>(glyph - code));
  }
  start.push_back(0xFFFF);
  end.push_back(0xFFFF);
  delta.push_back(1);
  const uint32_t segCount = static_cast<uint32_t>(start.size());
  Bytes b = ctx::MakeVector<uint8_t>(lib);
  AppendU16(b, 4);
  // Length is the 16 fixed bytes plus four 2-byte arrays of segCount entries; the zeroed
  // idRangeOffset array below makes every segment use its delta.
  AppendU16(b, 16 + 8 * segCount);
  AppendU16(b, 0);
  AppendU16(b, 2 * segCount);
  AppendSearchFields(b, segCount, 2);
  for (uint16_t v : end) AppendU16(b, v);
  AppendU16(b, 0);
  for (uint16_t v : start) AppendU16(b, v);
  for (uint16_t v : delta) AppendU16(b, v);
  for (uint32_t i = 0; i < segCount; ++i) AppendU16(b, 0);
  return b;
}

Bytes Head(TPDFLib* lib, const TPDFTrueTypeFont* font, int16_t locaFormat) {
  Bytes b = Copy(lib, font->head);
  // Offset 50 in head is indexToLocFormat, which must match how loca was written.
  WriteU16(b.data() + 50, static_cast<uint16_t>(locaFormat));
  return b;
}

}  // namespace

void AddComponents(TPDFLib* lib, const TPDFTrueTypeFont* font, GlyphSet& glyphs) {
  // A stack of composite glyphs still to walk; a glyph is pushed only when first marked (or from
  // the start), so each composite is walked once and cycles end.
  auto work = ctx::MakeVector<uint16_t>(lib);
  for (uint32_t g = 0; g < font->numGlyphs; ++g)
    if (glyphs[g] && TTFIsComposite(font, g)) work.push_back(static_cast<uint16_t>(g));
  while (!work.empty()) {
    const uint16_t g = work.back();
    work.pop_back();
    ComponentWalk walk(TTFGlyphData(font, g), TTFGlyphLength(font, g));
    uint32_t at = 0;
    while (walk.Next(&at)) {
      const uint16_t c = ReadU16(TTFGlyphData(font, g) + at);
      // Out-of-range ids are skipped, and an already marked glyph is neither marked nor pushed
      // again.
      if (c >= font->numGlyphs || glyphs[c]) continue;
      glyphs[c] = 1;
      if (TTFIsComposite(font, c)) work.push_back(c);
    }
  }
}

GlyphSet MarkedGlyphs(TPDFLib* lib, const TPDFTrueTypeFont* font) {
  GlyphSet set = ctx::MakeVector<uint8_t>(lib, font->numGlyphs);
  // Glyph 0, the notdef glyph, is always kept.
  set[0] = 1;
  for (uint32_t i = 0; i < font->glyphCount; ++i)
    if (font->glyphs[i].used) set[font->glyphs[i].glyph] = 1;
  return set;
}

TULStream* TTFWriteSimpleSubset(TPDFLib* lib, const TPDFTrueTypeFont* font, const uint16_t* units,
                                uint32_t count) {
  auto chars = ctx::MakeVector<uint16_t>(lib);
  chars.assign(units, units + count);
  if (count == 1 && units[0] == 32) {
    // A subset of the space alone would hold no outline: the lowest glyph
    // whose first code lies above the space joins it.
    auto first = ctx::MakeVector<uint16_t>(lib, font->numGlyphs);
    // Walking the table backwards leaves, for each glyph, the code of its earliest entry.
    for (uint32_t i = font->glyphCount; i > 0; --i)
      first[font->glyphs[i - 1].glyph] = font->glyphs[i - 1].code;
    // Glyph 0 is skipped; the first glyph above it whose code exceeds 32 supplies the extra
    // character.
    for (uint32_t g = 1; g < font->numGlyphs; ++g) {
      if (first[g] > 32) {
        chars.push_back(first[g]);
        break;
      }
    }
  }

  GlyphSet set = ctx::MakeVector<uint8_t>(lib, font->numGlyphs);
  for (uint16_t u : chars)
    if (u != 32) set[TTFCodeToGlyph(font, u)] = 1;
  AddComponents(lib, font, set);

  // New ids from 3 in source order; every marked glyph gets one, outline
  // or not, so that every used code and every component has its glyph.
  auto newId = ctx::MakeVector<uint16_t>(lib, font->numGlyphs);
  auto order = ctx::MakeVector<uint16_t>(lib);
  for (uint32_t g = 0; g < font->numGlyphs; ++g) {
    if (!set[g]) continue;
    // Ids are 16-bit; raises before an id would pass 0xFFFF.
    if (order.size() + 3 > 0xFFFF) Raise(lib, err::kInvalidFontFormat);
    // Glyphs 0, 1 and 2 have no outline, so the first marked source glyph becomes 3, the next 4,
    // and so on.
    newId[g] = static_cast<uint16_t>(3 + order.size());
    order.push_back(static_cast<uint16_t>(g));
  }
  const uint32_t total = static_cast<uint32_t>(order.size()) + 3;

  // glyf, each glyph padded to an even length so that short offsets can
  // express it; long offsets when the table outgrows them.
  Bytes glyf = ctx::MakeVector<uint8_t>(lib);
  // offsets[0..3] stay zero, leaving glyphs 0, 1 and 2 empty; glyph 3 + k ends at offsets[k + 4].
  auto offsets = ctx::MakeVector<uint32_t>(lib, total + 1);
  for (uint32_t k = 0; k < order.size(); ++k) {
    const uint16_t g = order[k];
    const size_t at = glyf.size();
    Append(glyf, TTFGlyphData(font, g), TTFGlyphLength(font, g));
    // The walk runs over the copy just appended, so component indices are rewritten in place to
    // new ids; an index out of range becomes 0.
    ComponentWalk walk(glyf.data() + at, TTFGlyphLength(font, g));
    uint32_t index = 0;
    while (walk.Next(&index)) {
      const uint16_t c = ReadU16(glyf.data() + at + index);
      WriteU16(glyf.data() + at + index, c < font->numGlyphs ? newId[c] : 0);
    }
    if (glyf.size() % 2 != 0) glyf.push_back(0);
    if (glyf.size() > kMaxBlock / 2) Raise(lib, err::kInvalidFontFormat);
    offsets[k + 4] = static_cast<uint32_t>(glyf.size());
  }
  // Short loca stores half offsets in 16 bits: a glyf of 131070 bytes stays short (65535), one of
  // 131072 bytes needs long offsets.
  const int16_t locaFormat = glyf.size() / 2 > 0xFFFF ? 1 : 0;
  Bytes loca = ctx::MakeVector<uint8_t>(lib);
  for (uint32_t v : offsets) locaFormat == 0 ? AppendU16(loca, v / 2) : AppendU32(loca, v);

  Bytes hmtx = ctx::MakeVector<uint8_t>(lib);
  const uint16_t space = TTFCodeToGlyph(font, 32);
  // Glyphs 0 and 1 get zero advance and bearing; glyph 2 takes the space glyph's metrics.
  for (int i = 0; i < 2; ++i) AppendU32(hmtx, 0);
  AppendU16(hmtx, TTFAdvance(font, space));
  AppendU16(hmtx, static_cast<uint16_t>(TTFLeftSideBearing(font, space)));
  for (uint16_t g : order) {
    AppendU16(hmtx, TTFAdvance(font, g));
    AppendU16(hmtx, static_cast<uint16_t>(TTFLeftSideBearing(font, g)));
  }

  // cmap: a Macintosh format 0 table by WinAnsi byte and a Windows Unicode
  // format 4 table, both from the used characters themselves, so that two
  // characters drawn with one glyph both map.
  auto pairs = ctx::MakeVector<std::pair<uint16_t, uint16_t>>(lib);
  // The space always maps to glyph 2, whatever the characters are.
  pairs.emplace_back(32, 2);
  uint8_t bytes[256] = {};
  bytes[32] = 2;
  for (uint16_t u : chars) {
    if (u == 32) continue;
    const uint16_t id = newId[TTFCodeToGlyph(font, u)];
    pairs.emplace_back(u, id);
    // 0x00FF gets byte 0xFF directly; other characters go through UnicodeToWinAnsi, and a zero
    // byte means no entry.
    const uint8_t w = u == 0x00FF ? 0xFF : core::UnicodeToWinAnsi(u);
    // Format 0 holds one-byte glyph ids, so ids above 255 reach only the Unicode table.
    if (w != 0 && id <= 0xFF) bytes[w] = static_cast<uint8_t>(id);
  }
  std::sort(pairs.begin(), pairs.end());
  // After sorting, duplicates of one code keep the lowest glyph id, so each code has one mapping.
  pairs.erase(std::unique(pairs.begin(), pairs.end(),
                          [](const auto& a, const auto& b) { return a.first == b.first; }),
              pairs.end());
  Bytes format4 = Format4(lib, pairs);
  Bytes cmap = ctx::MakeVector<uint8_t>(lib);
  // Version 0 and two encoding records: (1,0) at 20 = 4 + 2 * 8 and (3,1) at 282 = 20 + 262, past
  // the format 0 subtable of a 6-byte header and 256 glyph bytes.
  AppendU16(cmap, 0);
  AppendU16(cmap, 2);
  AppendU16(cmap, 1);
  AppendU16(cmap, 0);
  AppendU32(cmap, 20);
  AppendU16(cmap, 3);
  AppendU16(cmap, 1);
  AppendU32(cmap, 282);
  // Format 0 header: format, length 262, language.
  AppendU16(cmap, 0);
  AppendU16(cmap, 262);
  AppendU16(cmap, 0);
  Append(cmap, bytes, 256);
  Append(cmap, format4.data(), format4.size());

  Bytes hhea = Copy(lib, font->hhea);
  // numberOfHMetrics at offset 34 equals the glyph count, since hmtx holds a full entry for every
  // glyph.
  WriteU16(hhea.data() + 34, total);
  Bytes maxp = Copy(lib, font->maxp);
  // maxp's numGlyphs sits at offset 4.
  WriteU16(maxp.data() + 4, total);

  auto tables = ctx::Vector<OutTable>(ctx::Allocator<OutTable>(lib));
  tables.push_back(OutTable{Tag("cmap"), std::move(cmap)});
  AddCopied(lib, tables, "cvt ", font->cvt);
  AddCopied(lib, tables, "fpgm", font->fpgm);
  tables.push_back(OutTable{Tag("glyf"), std::move(glyf)});
  tables.push_back(OutTable{Tag("head"), Head(lib, font, locaFormat)});
  tables.push_back(OutTable{Tag("hhea"), std::move(hhea)});
  tables.push_back(OutTable{Tag("hmtx"), std::move(hmtx)});
  tables.push_back(OutTable{Tag("loca"), std::move(loca)});
  tables.push_back(OutTable{Tag("maxp"), std::move(maxp)});
  tables.push_back(OutTable{Tag("name"), FixedNameTable(lib)});
  tables.push_back(OutTable{Tag("post"), PostTable(lib, font)});
  AddCopied(lib, tables, "prep", font->prep);
  return Assemble(lib, tables);
}

TULStream* TTFWriteCIDSubset(TPDFLib* lib, const TPDFTrueTypeFont* font, const GlyphSet& glyphs) {
  GlyphSet set = ctx::MakeVector<uint8_t>(lib, font->numGlyphs);
  // Only flags for ids below both sizes are copied, then glyph 0 is forced in.
  for (uint32_t g = 0; g < font->numGlyphs && g < glyphs.size(); ++g) set[g] = glyphs[g];
  set[0] = 1;
  AddComponents(lib, font, set);

  // Summing the kept lengths first lets glyf be reserved once.
  uint64_t size = 0;
  for (uint32_t g = 0; g < font->numGlyphs; ++g)
    if (set[g]) size += TTFGlyphLength(font, g);
  Bytes glyf = ctx::MakeVector<uint8_t>(lib);
  glyf.reserve(size);
  Bytes loca = ctx::MakeVector<uint8_t>(lib);
  const bool shortOffsets = font->indexToLocFormat == 0;
  loca.reserve((font->numGlyphs + 1ull) * (shortOffsets ? 2 : 4));
  // One loca entry per glyph plus a final end entry; an unkept glyph gets the same offset as the
  // next, so it is empty while every id keeps its place.
  for (uint32_t g = 0; g <= font->numGlyphs; ++g) {
    // Source glyphs of a short-offset font have even lengths, so the
    // running offset stays even.
    const uint32_t at = static_cast<uint32_t>(glyf.size());
    // Halving is exact only because the running offset stays even, as noted above.
    shortOffsets ? AppendU16(loca, at / 2) : AppendU32(loca, at);
    if (g < font->numGlyphs && set[g]) Append(glyf, TTFGlyphData(font, g), TTFGlyphLength(font, g));
  }

  auto tables = ctx::Vector<OutTable>(ctx::Allocator<OutTable>(lib));
  // The other tables are copied unchanged because ids, codes and metrics still hold; head only
  // takes the source's own loca format.
  AddCopied(lib, tables, "cmap", font->cmapTable);
  AddCopied(lib, tables, "cvt ", font->cvt);
  AddCopied(lib, tables, "fpgm", font->fpgm);
  tables.push_back(OutTable{Tag("glyf"), std::move(glyf)});
  tables.push_back(OutTable{Tag("head"), Head(lib, font, font->indexToLocFormat)});
  AddCopied(lib, tables, "hhea", font->hhea);
  AddCopied(lib, tables, "hmtx", font->hmtx);
  tables.push_back(OutTable{Tag("loca"), std::move(loca)});
  AddCopied(lib, tables, "maxp", font->maxp);
  AddCopied(lib, tables, "prep", font->prep);
  return Assemble(lib, tables);
}

}  // namespace orvo::res

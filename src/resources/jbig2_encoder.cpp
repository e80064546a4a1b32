#include "resources/jbig2_encoder.h"

#include <algorithm>
#include <cstring>

#include "core/memory.h"
#include "core/stream.h"
#include "core/text_forms.h"
#include "resources/ccitt_encoder.h"
#include "resources/jbig2_bitmap.h"
#include "resources/jbig2_huffman.h"
#include "resources/jbig2_symbols.h"

namespace orvo::res {
namespace {

using namespace jbig2;

// Positions are coded as signed 32-bit values.
constexpr uint32_t kMaxPageSide = INT32_MAX;

// The longest symbol code written: common decoders read prefix codes
// through one flat table of at most 2^16 entries. So one text region tells
// at most 2^16 symbols apart.
constexpr uint32_t kMaxSymbolCodeLength = 16;
constexpr uint32_t kMaxGroupSymbols = uint32_t{1} << kMaxSymbolCodeLength;

// The rows of one band of the page: at most this share of the decoding
// limit (16 MiB under the default one), so that the work, the symbol a
// band of one shape makes and the one of the last band stay a few dozen
// megabytes beside the caller's page; at least one row.
constexpr uint32_t kBandShareOfLimit = 64;

uint32_t BandRows(uint32_t decodeLimit, uint32_t rowBytes) {
  const uint32_t rows = decodeLimit / kBandShareOfLimit / rowBytes;
  return rows > 0 ? rows : 1;
}

// The symbol ID table of the text region; each symbol's code is returned.
void WriteSymbolCodes(TPDFLib* lib, TULBitWriter* w, const SymbolRange& symbols, uint32_t n,
                      ctx::Vector<uint32_t>& codes, ctx::Vector<uint8_t>& lengths) {
  auto uses = ctx::MakeVector<uint64_t>(lib, n);
  for (uint32_t i = 0; i < n; ++i) uses[i] = symbols[i].uses;
  WriteSymbolCodeTable(lib, w, std::move(uses), kMaxSymbolCodeLength, codes, lengths);
}

constexpr uint8_t kPageInformationHeader[] = {0x00, 0x00, 0x00, 0x01, 0x30, 0x00,
                                              0x01, 0x00, 0x00, 0x00, 0x13};
constexpr uint8_t kSymbolDictionaryType = 0;
constexpr uint8_t kImmediateTextRegionType = 6;

// A segment header for page 1 with at most one referred-to segment (0: none)
// and its data. A symbol dictionary keeps its own retain bit set.
void WriteSegment(TULStream* out, uint32_t number, uint8_t type, uint32_t referredTo, TULStream* data) {
  core::StreamWriteBigEndian(out, number, 4);
  const uint8_t head[] = {type, static_cast<uint8_t>(referredTo != 0 ? 0x20 : 0x01)};
  core::StreamWrite(out, head, sizeof head);
  // Referred-to numbers take 1, 2 or 4 bytes by the size of this number.
  if (referredTo != 0)
    core::StreamWriteBigEndian(out, referredTo, number <= 256 ? 1 : number <= 65536 ? 2 : 4);
  const uint8_t page = 1;
  core::StreamWrite(out, &page, 1);
  core::StreamWriteBigEndian(out, core::StreamGetSize(data), 4);
  core::StreamCopy(data, out);
}

// The symbols of one dictionary and text region pair.
struct Group {
  SymbolRange symbols;
  uint32_t first;  // of the symbols in the dictionary order
  uint32_t count;
  uint32_t number;  // of the dictionary segment; the region's is one more
};

// What the height classes of one dictionary are made in, kept from one to
// the next: each new one would be fresh memory to the system, which costs
// more to touch than to fill. It goes before the dictionary is written out.
struct Scratch {
  explicit Scratch(TPDFLib* lib) : collective(lib), mmr(core::StreamMemNew(lib, 0)) {}
  Bitmap collective;
  core::StreamPtr mmr;
};

// One height class: the height delta, the width deltas, and the collective
// bitmap (every symbol side by side) MMR-coded after its byte size.
void WriteHeightClass(TPDFLib* lib, TULBitWriter* w, const SymbolRange& symbols, uint32_t heightDelta,
                      Scratch& scratch) {
  uint64_t totalWidth = 0;
  for (const Symbol& s : symbols) totalWidth += s.bitmap.width;
  if (totalWidth > UINT32_MAX - 7) Raise(lib, err::kNotEnoughMemory);
  TULStream* mmr = scratch.mmr.get();
  core::StreamClear(mmr, mmr->capacity);
  if (symbols.size() == 1) {
    // A single symbol is the collective bitmap.
    const BitmapView& only = symbols.front().bitmap;
    CCITTEncodeRows(lib, only.bits, only.width, only.height, only.RowBytes(), mmr);
  } else {
    Bitmap& collective = scratch.collective;
    MakeWhite(lib, collective, static_cast<uint32_t>(totalWidth), symbols.front().bitmap.height);
    uint64_t x = 0;
    for (const Symbol& s : symbols) {
      PasteBits(s.bitmap, collective, x);
      x += s.bitmap.width;
    }
    CCITTEncodeRows(lib, collective.bits.data(), collective.width, collective.height, collective.rowBytes,
                    mmr);
  }
  PutValue(w, kTableB4, heightDelta);
  uint32_t previousWidth = 0;
  for (const Symbol& s : symbols) {
    PutValue(w, kTableB2, static_cast<int32_t>(s.bitmap.width - previousWidth));
    previousWidth = s.bitmap.width;
  }
  PutOutOfBand(w, kTableB2);
  PutValue(w, kTableB1, core::StreamGetSize(mmr));
  core::BitWriterFlush(w);
  core::StreamCopy(mmr, w->stream);
}

void WriteSymbolDictionary(Encoder& e, const Group& g, TULStream* out) {
  TPDFLib* lib = e.lib;
  const uint32_t count = g.count;
  core::StreamPtr data(core::StreamMemNew(lib, 0));
  TULStream* d = data.get();
  // Huffman coding; height deltas with Table B.4, width deltas with B.2.
  const uint8_t flags[] = {0x00, 0x01};
  core::StreamWrite(d, flags, sizeof flags);
  core::StreamWriteBigEndian(d, count, 4);  // exported
  core::StreamWriteBigEndian(d, count, 4);  // new
  TULBitWriter w{d, 0, 8};
  {
    Scratch scratch(lib);
    uint32_t previousHeight = 0;
    for (uint32_t first = 0; first < count;) {
      const uint32_t height = g.symbols[first].bitmap.height;
      uint32_t end = first + 1;
      while (end < count && g.symbols[end].bitmap.height == height) ++end;
      WriteHeightClass(lib, &w, SymbolRange(g.symbols.begin() + first, g.symbols.begin() + end),
                       height - previousHeight, scratch);
      previousHeight = height;
      first = end;
    }
  }
  // Export flags as run lengths: none left out, then all exported.
  PutValue(&w, kTableB1, 0);
  PutValue(&w, kTableB1, count);
  core::BitWriterFlush(&w);
  WriteSegment(out, g.number, kSymbolDictionaryType, 0, d);
}

// The instances of the group's symbols, in the order found, as one text
// region drawn over the whole page.
void WriteTextRegion(Encoder& e, const Group& g, TULStream* out, uint32_t width, uint32_t height) {
  TPDFLib* lib = e.lib;
  core::StreamPtr data(core::StreamMemNew(lib, 0));
  TULStream* d = data.get();
  core::StreamWriteBigEndian(d, width, 4);
  core::StreamWriteBigEndian(d, height, 4);
  core::StreamWriteBigEndian(d, 0, 4);
  core::StreamWriteBigEndian(d, 0, 4);
  // Region flags; text flags (Huffman, strips of 4 rows, top-left
  // corner, OR, S offset 3); Huffman table choice (B.6, B.8, B.12).
  const uint8_t flags[] = {0x00, 0x0C, 0x19, 0x00, 0x10};
  core::StreamWrite(d, flags, sizeof flags);
  // The group's instances are read where they are, not copied out: on a
  // page of many shapes they are the largest record of the coding.
  const uint32_t base = g.first;
  auto inGroup = [&](const Instance& in) { return in.symbol - base < g.count; };
  const auto count = std::count_if(e.instances.begin(), e.instances.end(), inGroup);
  core::StreamWriteBigEndian(d, static_cast<uint32_t>(count), 4);
  TULBitWriter w{d, 0, 8};
  auto codes = ctx::MakeVector<uint32_t>(lib);
  auto lengths = ctx::MakeVector<uint8_t>(lib);
  WriteSymbolCodes(lib, &w, g.symbols, g.count, codes, lengths);
  core::BitWriterFlush(&w);

  PutValue(&w, kTableB12, 1);  // STRIPT starts at -4
  int64_t stripT = -4;
  int64_t firstS = 0;
  auto it = e.instances.begin();
  const auto end = e.instances.end();
  auto skipOthers = [&] {
    while (it != end && !inGroup(*it)) ++it;
  };
  skipOthers();
  while (it != end) {
    const int64_t y0 = it->y;
    const int64_t dt = (y0 - stripT) / 4;
    PutValue(&w, kTableB12, dt);
    stripT += 4 * dt;
    const int64_t last = y0 | 3;
    bool first = true;
    int64_t nextS = 0;
    for (; it != end && it->y <= last; ++it, skipOthers()) {
      const Instance& in = *it;
      const uint32_t k = in.symbol - base;
      if (first) {
        PutValue(&w, kTableB6, in.x - firstS);
        firstS = in.x;
        first = false;
      } else {
        PutValue(&w, kTableB8, in.x - nextS);
      }
      PutBits(&w, static_cast<uint32_t>(in.y - stripT), 2);
      PutBits(&w, codes[k], lengths[k]);
      nextS = int64_t{in.x} + g.symbols[k].bitmap.width + 2;
    }
    PutOutOfBand(&w, kTableB8);
  }
  core::BitWriterFlush(&w);
  WriteSegment(out, g.number + 1, kImmediateTextRegionType, g.number, d);
}

}  // namespace

void JBIG2EncodeRows(TPDFLib* lib, const uint8_t* rows, uint32_t width, uint32_t height, uint32_t rowBytes,
                     TULStream* stream, JBIG2Summary* summary) {
  if (summary != nullptr) *summary = {};
  if (width == 0 || height == 0 || width > kMaxPageSide || height > kMaxPageSide) return;
  Encoder e(lib);
  const uint8_t pad = PaddingMask(width);
  const auto n = static_cast<uint32_t>((static_cast<uint64_t>(width) + 7) / 8);
  auto blank = [&](uint32_t y) {
    const uint8_t* row = rows + static_cast<size_t>(y) * rowBytes;
    for (uint32_t i = 0; i + 1 < n; ++i)
      if (row[i] != 0xFF) return false;
    return (row[n - 1] | pad) == 0xFF;
  };
  // White rows above and below the rest hold no shape, and a white page
  // needs no work at all. The rows between are cut into shapes a band at
  // a time, each band copied in turn: a copy of them all would be as large
  // as the caller's page, which a few header bytes may declare up to the
  // decoding limit. A shape that crosses from one band into the next is
  // coded as two parts, each matched only by a symbol of its own pixels:
  // the approximate match is for whole shapes.
  uint32_t top = 0, bottom = height;
  while (top < bottom && blank(top)) ++top;
  while (bottom > top && blank(bottom - 1)) --bottom;
  const uint32_t bandRows = BandRows(lib->decodeLimit, n);
  for (uint32_t y0 = top; y0 < bottom; y0 += std::min(bandRows, bottom - y0)) {
    const uint32_t rowsInBand = std::min(bandRows, bottom - y0);
    MakeWhite(lib, e.work, width, rowsInBand);
    for (uint32_t y = 0; y < rowsInBand; ++y) {
      uint8_t* row = e.work.Row(y);
      std::memcpy(row, rows + (static_cast<size_t>(y0) + y) * rowBytes, e.work.rowBytes);
      row[e.work.rowBytes - 1] |= pad;
    }
    e.cutAbove = y0 > top;
    e.cutBelow = y0 + rowsInBand < bottom;
    const size_t first = e.instances.size();
    ExtractSymbols(e);
    for (auto it = e.instances.begin() + static_cast<ptrdiff_t>(first); it != e.instances.end(); ++it)
      it->y += static_cast<int32_t>(y0);
  }
  // Not needed any more.
  e.work.bits = ctx::MakeVector<uint8_t>(lib);
  e.cut.bits = ctx::MakeVector<uint8_t>(lib);

  core::StreamWrite(stream, kPageInformationHeader, sizeof kPageInformationHeader);
  core::StreamWriteBigEndian(stream, width, 4);
  core::StreamWriteBigEndian(stream, height, 4);
  const uint8_t zeros[11] = {};
  core::StreamWrite(stream, zeros, sizeof zeros);
  if (!e.found.empty()) {
    OrderSymbolsBySize(e);
    // A page of more distinct shapes than the symbol codes can tell apart
    // is written as several dictionaries, each with its own text region.
    const auto total = static_cast<uint32_t>(e.found.size());
    uint32_t number = 2;
    for (uint32_t first = 0; first < total; first += kMaxGroupSymbols, number += 2) {
      const uint32_t count = std::min(kMaxGroupSymbols, total - first);
      const auto from = e.found.cbegin() + first;
      const Group g{SymbolRange(from, from + count), first, count, number};
      WriteSymbolDictionary(e, g, stream);
      WriteTextRegion(e, g, stream, width, height);
    }
  }
  if (summary != nullptr) {
    summary->components = static_cast<uint32_t>(e.instances.size());
    summary->symbols = static_cast<uint32_t>(e.found.size());
    summary->comparisons = e.comparisons;
  }
}

}  // namespace orvo::res

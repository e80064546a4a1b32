// The JBIG2 coder's segmentation: the page is cut into 8-connected
// components, and each is matched against the shapes found before it or
// kept as a new symbol.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <unordered_map>

#include "core/memory.h"
#include "resources/jbig2_bitmap.h"

namespace orvo::res::jbig2 {

struct Instance {
  int32_t x;
  int32_t y;
  uint32_t symbol;
};

inline constexpr uint32_t kNoSymbol = UINT32_MAX;

// A page of noise makes a hundred thousand of these and more: what is
// needed only to write them is kept apart while they are written.
struct Symbol {
  uint32_t uses = 0;
  uint32_t samePixelHash = kNoSymbol;  // the next symbol whose black pixels hash alike
  uint32_t blackWidth = 0;             // the extent of the black pixels
  uint32_t blackHeight = 0;
  BitmapView bitmap;  // held by Encoder::bits
};

// At most this many symbols are tried for one component, the first ones
// made. Only pages of noise have more plausible symbols than this, and
// their components rarely match any: the bound keeps the work per
// component fixed however many shapes the page has.
inline constexpr uint32_t kMaxTries = 32;

// The first symbols made of one size and black count, tall enough for a
// loose match: only the first few of each can be among the first few tried.
struct BlackCount {
  uint32_t black;
  uint32_t count;
  uint32_t first[kMaxTries];
};

template <class T>
using Deque = std::deque<T, ctx::Allocator<T>>;

// Consecutive symbols of one deque.
class SymbolRange {
 public:
  using Iterator = Deque<Symbol>::const_iterator;
  SymbolRange(const Iterator& begin, const Iterator& end) : begin_(begin), end_(end) {}
  Iterator begin() const { return begin_; }
  Iterator end() const { return end_; }
  size_t size() const { return static_cast<size_t>(end_ - begin_); }
  const Symbol& front() const { return *begin_; }
  const Symbol& operator[](size_t k) const { return begin_[static_cast<ptrdiff_t>(k)]; }

 private:
  Iterator begin_;
  Iterator end_;
};

// The symbols by the hash of their black pixels, each slot the newest of a
// chain through Symbol::samePixelHash. Open addressing in one array at
// most half full, so that a lookup on a page of many shapes reads about
// one cache line. A slot holds only its symbol, whose hash is kept in
// order of creation beside the slots: fresh memory costs more to touch
// than a second read costs to make.
class PixelTable {
 public:
  explicit PixelTable(TPDFLib* lib)
      : slots_(ctx::Vector<uint32_t>(1024, kNoSymbol, ctx::Allocator<uint32_t>(lib))),
        hashes_(ctx::MakeVector<uint64_t>(lib)) {}
  // The newest symbol of `hash`, kNoSymbol when none has it.
  uint32_t Find(uint64_t hash) const { return slots_[Position(hash)]; }
  // Makes `symbol`, the next one made, the newest of `hash`, and returns
  // the one it follows (kNoSymbol when it is the first).
  uint32_t Insert(uint64_t hash, uint32_t symbol) {
    hashes_.push_back(hash);
    if (2 * (used_ + 1) > slots_.size()) Grow();
    uint32_t& slot = slots_[Position(hash)];
    const uint32_t previous = slot;
    if (previous == kNoSymbol) ++used_;
    slot = symbol;
    return previous;
  }

 private:
  size_t Position(uint64_t hash) const {
    const size_t mask = slots_.size() - 1;
    size_t i = hash & mask;
    while (slots_[i] != kNoSymbol && hashes_[slots_[i]] != hash) i = (i + 1) & mask;
    return i;
  }
  void Grow() {
    ctx::Vector<uint32_t> old(slots_.size() * 2, kNoSymbol, slots_.get_allocator());
    old.swap(slots_);
    for (const uint32_t symbol : old)
      if (symbol != kNoSymbol) slots_[Position(hashes_[symbol])] = symbol;
  }
  ctx::Vector<uint32_t> slots_;   // a power of two
  ctx::Vector<uint64_t> hashes_;  // by symbol
  size_t used_ = 0;
};

template <class K, class V>
using Map = std::unordered_map<K, V, std::hash<K>, std::equal_to<K>, ctx::Allocator<std::pair<const K, V>>>;

struct Encoder {
  explicit Encoder(TPDFLib* l)
      : lib(l),
        work(l),
        cut(l),
        bits(l),
        instances(ctx::Allocator<Instance>(l)),
        found(ctx::Allocator<Symbol>(l)),
        scratch(ctx::MakeVector<uint8_t>(l)),
        candidates(ctx::MakeVector<uint32_t>(l)),
        byPixels(l),
        bySize(ctx::Allocator<std::pair<const uint64_t, ctx::Vector<BlackCount>>>(l)) {}
  TPDFLib* lib;
  Bitmap work;
  Bitmap cut;      // the component being added
  BitsStore bits;  // of the symbols
  // Grown in blocks while the page is cut: a page of many shapes would
  // otherwise copy these over and over into ever fresh memory.
  Deque<Instance> instances;
  Deque<Symbol> found;               // in order of creation, then in the dictionary's
  ctx::Vector<uint8_t> scratch;      // difference grid of the matcher
  ctx::Vector<uint32_t> candidates;  // of the component being matched
  // The symbols by a hash of their size and pixels (the first of a chain
  // through Symbol::samePixelHash), for the matches without a difference.
  PixelTable byPixels;
  // The symbols tall enough for a loose match by size, each size's list
  // in order of black count.
  Map<uint64_t, ctx::Vector<BlackCount>> bySize;
  uint64_t comparisons = 0;  // of a component with a symbol
  // Whether the band of the page in `work` is cut from rows above it and
  // below it: a component on such an edge is part of a shape, which only
  // a symbol of the same pixels may stand for.
  bool cutAbove = false;
  bool cutBelow = false;
};

// Cuts the page (or band of a page) in `e.work` into components, whitening
// it as it goes: each becomes an instance of a matching symbol found before
// it, or of a new one.
void ExtractSymbols(Encoder& e);

// Puts the symbols (in place) in order of height and, within a height, of width
// (in order of creation within a size). Each height is a height class of
// its own, so the collective bitmaps hold no more than the symbols' pixels,
// and every width delta is 0 or more: some decoders cannot read the upper
// range line of the table that also codes negative deltas, while the upper
// line of the table for deltas of 0 or more is read by all.
void OrderSymbolsBySize(Encoder& e);

}  // namespace orvo::res::jbig2

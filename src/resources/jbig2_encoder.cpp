#include "resources/jbig2_encoder.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <deque>
#include <span>
#include <unordered_map>

#include "core/memory.h"
#include "core/stream.h"
#include "core/text_forms.h"
#include "resources/ccitt_encoder.h"
#include "resources/image.h"

namespace orvo::res {
namespace {

// Positions are coded as signed 32-bit values.
constexpr uint32_t kMaxPageSide = INT32_MAX;

// The longest symbol code written: common decoders read prefix codes
// through one flat table of at most 2^16 entries. So one text region tells
// at most 2^16 symbols apart.
constexpr uint32_t kMaxSymbolCodeLength = 16;
constexpr uint32_t kMaxGroupSymbols = uint32_t{1} << kMaxSymbolCodeLength;

// ---------------------------------------------------------------------------
// Bitmaps: a 0 bit is black, rows MSB first; the bits of a row's last byte
// beyond the width are kept white (1), so whole bytes can be compared and
// ANDed without masking.

struct Bitmap {
  explicit Bitmap(TPDFLib* lib) : bits(ctx::MakeVector<uint8_t>(lib)) {}
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t rowBytes = 0;
  ctx::Vector<uint8_t> bits;
  uint8_t* Row(uint32_t y) { return bits.data() + static_cast<size_t>(y) * rowBytes; }
  const uint8_t* Row(uint32_t y) const { return bits.data() + static_cast<size_t>(y) * rowBytes; }
};

// Low bits of the last byte that lie beyond `width` (set), 0 when the width
// fills the byte.
inline uint8_t PaddingMask(uint32_t width) {
  return static_cast<uint8_t>((width & 7) == 0 ? 0 : 0xFFu >> (width & 7));
}

void MakeWhite(TPDFLib* lib, Bitmap& b, uint32_t width, uint32_t height) {
  b.width = width;
  b.height = height;
  b.rowBytes = static_cast<uint32_t>((static_cast<uint64_t>(width) + 7) / 8);
  b.bits.assign(CheckedMul(lib, b.rowBytes, height), 0xFF);
}

// Eight bits of a row from bit `bit` on; bits past the row read white.
inline uint8_t BitsAt(const uint8_t* row, uint32_t rowBytes, uint64_t bit) {
  const auto i = static_cast<uint32_t>(bit >> 3);
  const uint32_t s = bit & 7;
  if (s == 0) return row[i];
  const uint32_t next = i + 1 < rowBytes ? row[i + 1] : 0xFFu;
  return static_cast<uint8_t>((static_cast<uint32_t>(row[i]) << s) | (next >> (8 - s)));
}

// The w × h rectangle of `src` at (x, y) as a new bitmap (black wins over
// the white start, as the source bits are ANDed in).
void CopyBits(TPDFLib* lib, const Bitmap& src, uint32_t x, uint32_t y, uint32_t w, uint32_t h, Bitmap& dst) {
  MakeWhite(lib, dst, w, h);
  const uint8_t pad = PaddingMask(w);
  for (uint32_t r = 0; r < h; ++r) {
    const uint8_t* s = src.Row(y + r);
    uint8_t* d = dst.Row(r);
    for (uint32_t j = 0; j < dst.rowBytes; ++j)
      d[j] &= BitsAt(s, src.rowBytes, static_cast<uint64_t>(x) + uint64_t{8} * j);
    d[dst.rowBytes - 1] |= pad;
  }
}

// ANDs all of `src` into `dst` with its top-left corner at (x, 0).
void PasteBits(const Bitmap& src, Bitmap& dst, uint64_t x) {
  const auto byte = static_cast<uint32_t>(x >> 3);
  const uint32_t s = x & 7;
  for (uint32_t r = 0; r < src.height; ++r) {
    const uint8_t* from = src.Row(r);
    uint8_t* to = dst.Row(r);
    for (uint32_t j = 0; j < src.rowBytes; ++j) {
      const uint32_t black = static_cast<uint8_t>(~from[j]);
      if (black == 0) continue;
      to[byte + j] &= static_cast<uint8_t>(~(black >> s));
      if (s != 0 && byte + j + 1 < dst.rowBytes)
        to[byte + j + 1] &= static_cast<uint8_t>(~(black << (8 - s)));
    }
  }
}

// Sets the pixels of columns left..right in rows top..bottom white.
void Whiten(Bitmap& b, uint32_t left, uint32_t top, uint32_t right, uint32_t bottom) {
  const uint32_t first = left >> 3;
  const uint32_t last = right >> 3;
  const auto firstMask = static_cast<uint8_t>(0xFFu >> (left & 7));
  const auto lastMask = static_cast<uint8_t>(0xFFu << (7 - (right & 7)));
  for (uint32_t y = top; y <= bottom; ++y) {
    uint8_t* row = b.Row(y);
    if (first == last) {
      row[first] |= static_cast<uint8_t>(firstMask & lastMask);
      continue;
    }
    row[first] |= firstMask;
    if (last > first + 1) std::memset(row + first + 1, 0xFF, last - first - 1);
    row[last] |= lastMask;
  }
}

inline bool IsBlack(const Bitmap& b, int64_t x, int64_t y) {
  if (x < 0 || y < 0 || x >= b.width || y >= b.height) return false;
  return ((b.Row(static_cast<uint32_t>(y))[x >> 3] >> (7 - (x & 7))) & 1u) == 0;
}

// Leading 0 bits of a byte (8 for 0).
constexpr std::array<uint8_t, 256> kLeadingZeros = [] {
  std::array<uint8_t, 256> t{};
  for (uint32_t b = 0; b < 256; ++b) {
    uint8_t n = 0;
    while (n < 8 && (b & (0x80u >> n)) == 0) ++n;
    t[b] = n;
  }
  return t;
}();

// ---------------------------------------------------------------------------
// Segmentation

struct Instance {
  int32_t x;
  int32_t y;
  uint32_t symbol;
};

constexpr uint32_t kNoSymbol = UINT32_MAX;

struct Symbol {
  explicit Symbol(TPDFLib* lib) : bitmap(lib) {}
  int32_t widthDelta = 0;
  uint32_t code = 0;
  uint8_t codeLength = 0;
  uint32_t uses = 0;
  uint32_t samePixelHash = kNoSymbol;  // the next symbol whose black pixels hash alike
  uint32_t blackWidth = 0;             // the extent of the black pixels
  uint32_t blackHeight = 0;
  Bitmap bitmap;
};

// Symbols no taller than this, or components narrower than the other
// bound, match only where no pixel differs.
constexpr uint32_t kLooseMatchHeight = 13;
constexpr uint32_t kLooseMatchWidth = 5;
// How much narrower or shorter than a component a symbol may be and still
// be tried as its match. Every column or row of the component beyond the
// symbol is a difference holding black pixels, which passes as scattered
// only along thin strokes: farther sizes are not tried at all.
constexpr uint32_t kSizeSlack = 2;
// Nor is a symbol tried whose count of black pixels is far from the
// component's: by more than an eighth of the component's count, and two.
inline uint32_t BlackSlack(uint32_t black) { return 2 + black / 8; }
// At most this many symbols are tried for one component, the first ones
// made. Only pages of noise have more plausible symbols than this, and
// their components rarely match any: the bound keeps the work per
// component fixed however many shapes the page has.
constexpr uint32_t kMaxTries = 32;

// The first symbols made of one size and black count, tall enough for a
// loose match: only the first few of each can be among the first few tried.
struct BlackCount {
  uint32_t black;
  uint32_t count;
  uint32_t first[kMaxTries];
};

inline bool BlackBelow(const BlackCount& b, uint32_t black) { return b.black < black; }

template <class T>
using Deque = std::deque<T, ctx::Allocator<T>>;

// The symbols by the hash of their black pixels, each slot the newest of a
// chain through Symbol::samePixelHash. Open addressing in one array at
// most half full, so that a lookup on a page of many shapes reads about
// one cache line.
class PixelTable {
 public:
  struct Slot {
    uint64_t hash = 0;
    uint32_t symbol = kNoSymbol;  // empty
  };
  explicit PixelTable(TPDFLib* lib) : slots_(ctx::MakeVector<Slot>(lib, 1024)) {}
  // The slot of `hash`: its symbol is kNoSymbol when none has it.
  const Slot& Find(uint64_t hash) const { return slots_[Position(hash)]; }
  // The slot of `hash`, made when missing (its symbol then kNoSymbol). It
  // stays where it is until the next call.
  Slot& Insert(uint64_t hash) {
    if (2 * (used_ + 1) > slots_.size()) Grow();
    Slot& s = slots_[Position(hash)];
    if (s.symbol == kNoSymbol) {
      s.hash = hash;
      ++used_;
    }
    return s;
  }

 private:
  size_t Position(uint64_t hash) const {
    const size_t mask = slots_.size() - 1;
    size_t i = hash & mask;
    while (slots_[i].symbol != kNoSymbol && slots_[i].hash != hash) i = (i + 1) & mask;
    return i;
  }
  void Grow() {
    ctx::Vector<Slot> old(slots_.size() * 2, Slot{}, slots_.get_allocator());
    old.swap(slots_);
    for (const Slot& s : old)
      if (s.symbol != kNoSymbol) slots_[Position(s.hash)] = s;
  }
  ctx::Vector<Slot> slots_;  // a power of two
  size_t used_ = 0;
};

template <class K, class V>
using Map = std::unordered_map<K, V, std::hash<K>, std::equal_to<K>, ctx::Allocator<std::pair<const K, V>>>;

inline uint64_t SizeKey(uint32_t w, uint32_t h) { return (uint64_t{w} << 32) | h; }

struct Box {
  int64_t left, top, right, bottom;
};

struct Encoder {
  explicit Encoder(TPDFLib* l)
      : lib(l),
        work(l),
        cut(l),
        instances(ctx::Allocator<Instance>(l)),
        found(ctx::Allocator<Symbol>(l)),
        symbols(ctx::Allocator<Symbol>(l)),
        scratch(ctx::MakeVector<uint8_t>(l)),
        candidates(ctx::MakeVector<uint32_t>(l)),
        byPixels(l),
        bySize(ctx::Allocator<std::pair<const uint64_t, ctx::Vector<BlackCount>>>(l)) {}
  TPDFLib* lib;
  Bitmap work;
  Bitmap cut;  // the component being added
  // Grown in blocks while the page is cut: a page of many shapes would
  // otherwise copy these over and over into ever fresh memory.
  Deque<Instance> instances;
  Deque<Symbol> found;               // in order of creation
  ctx::Vector<Symbol> symbols;       // in the dictionary's order, once all are found
  ctx::Vector<uint8_t> scratch;      // difference grid of the matcher
  ctx::Vector<uint32_t> candidates;  // of the component being matched
  // The symbols by a hash of their size and pixels (the first of a chain
  // through Symbol::samePixelHash), for the matches without a difference.
  PixelTable byPixels;
  // The symbols tall enough for a loose match by size, each size's list
  // in order of black count.
  Map<uint64_t, ctx::Vector<BlackCount>> bySize;
  uint64_t comparisons = 0;  // of a component with a symbol
};

// Where the black pixels of a bitmap end, counted from its top-left
// corner: a component's box may hold white rows or columns beyond them.
struct Extent {
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t black = 0;  // black pixels
};

Extent BlackExtent(const Bitmap& b) {
  Extent e;
  for (uint32_t y = 0; y < b.height; ++y) {
    const uint8_t* row = b.Row(y);
    uint32_t last = 0;
    for (uint32_t j = 0; j < b.rowBytes; ++j) {
      const auto black = static_cast<uint32_t>(static_cast<uint8_t>(~row[j]));
      if (black == 0) continue;
      e.black += static_cast<uint32_t>(__builtin_popcount(black));
      last = j * 8 + 8 - static_cast<uint32_t>(__builtin_ctz(black));
    }
    if (last == 0) continue;
    e.height = y + 1;
    e.width = std::max(e.width, last);
  }
  return e;
}

// A hash of the black pixels within `extent` (bits beyond it are white).
uint64_t PixelHash(const Bitmap& b, Extent extent) {
  uint64_t h = SizeKey(extent.width, extent.height) * 0x9E3779B97F4A7C15u;
  const uint32_t n = (extent.width + 7) / 8;
  for (uint32_t y = 0; y < extent.height; ++y) {
    const uint8_t* p = b.Row(y);
    uint32_t i = 0;
    for (; i + 8 <= n; i += 8) {
      uint64_t word;
      std::memcpy(&word, p + i, 8);
      h = (h ^ word) * 0xFF51AFD7ED558CCDu;
      h ^= h >> 29;
    }
    for (; i < n; ++i) h = (h ^ p[i]) * 0xC4CEB9FE1A85EC53u;
  }
  return h ^ (h >> 32);
}

// Whether two bitmaps hold the same black pixels, both within `extent`.
bool SameBlackPixels(const Bitmap& a, const Bitmap& b, Extent extent) {
  const uint32_t n = (extent.width + 7) / 8;
  for (uint32_t y = 0; y < extent.height; ++y)
    if (std::memcmp(a.Row(y), b.Row(y), n) != 0) return false;
  return true;
}

// The first black pixel at or after (x, y) in raster order. Whole white
// bytes are skipped; padding bits are white.
bool FindBlackPixel(const Bitmap& b, uint32_t& x, uint32_t& y) {
  uint32_t byte = x >> 3;
  for (; y < b.height; ++y, byte = 0) {
    const uint8_t* row = b.Row(y);
    for (; byte < b.rowBytes; ++byte) {
      if (row[byte] == 0xFF) continue;
      x = byte * 8 + kLeadingZeros[static_cast<uint8_t>(~row[byte])];
      return true;
    }
  }
  return false;
}

// Walks on the white pixels around the component that holds the black
// pixel (sx, sy), keeping it on the walker's right, and returns its
// bounding box. The walker never leaves the ring of pixels around the
// component; the step bound only guards against a walk that would not
// come back to its start.
Box TraceOutline(const Bitmap& b, uint32_t sx, uint32_t sy) {
  static constexpr int kDx[4] = {1, 0, -1, 0};  // east, south, west, north
  static constexpr int kDy[4] = {0, 1, 0, -1};
  Box box{sx, sy, sx, sy};
  int64_t x = sx;
  int64_t y = sy;
  uint32_t d;
  if (!IsBlack(b, x + 1, y))
    d = 0;
  else if (!IsBlack(b, x, y - 1))
    d = 3;
  else if (!IsBlack(b, x - 1, y))
    d = 2;
  else
    d = 1;
  x += kDx[d];
  y += kDy[d];
  const int64_t startX = x;
  const int64_t startY = y;
  const uint64_t maxSteps = 4 * (static_cast<uint64_t>(b.width) + 2) * (static_cast<uint64_t>(b.height) + 2);
  for (uint64_t step = 0; step < maxSteps; ++step) {
    if (x < box.left) box.left = x + 1;
    if (y < box.top) box.top = y + 1;
    if (x > box.right) box.right = x - 1;
    if (y > box.bottom) box.bottom = y - 1;
    uint32_t next = (d + 2) & 3;  // back where it came from, when all else is black
    for (const uint32_t turn : {1u, 0u, 3u}) {
      const uint32_t t = (d + turn) & 3;
      if (!IsBlack(b, x + kDx[t], y + kDy[t])) {
        next = t;
        break;
      }
    }
    d = next;
    x += kDx[d];
    y += kDy[d];
    if (x == startX && y == startY) break;
  }
  return box;
}

// Whether component `c` may be drawn as symbol `s`: laid over each other at
// their top-left corners, the pixels where they differ must be scattered.
bool Matches(Encoder& e, const Bitmap& c, const Bitmap& s) {
  const uint32_t w = c.width;
  const uint32_t h = c.height;
  const uint32_t n = c.rowBytes;
  const uint32_t threshold = (s.height < 13 || w < 5) ? 1 : 4;
  auto diffRow = [&](uint32_t y, uint32_t j) -> uint8_t {
    const uint8_t other = (y < s.height && j < s.rowBytes) ? s.Row(y)[j] : 0xFF;
    return static_cast<uint8_t>(c.Row(y)[j] ^ other);
  };
  if (threshold == 1) {
    for (uint32_t y = 0; y < h; ++y)
      for (uint32_t j = 0; j < n; ++j)
        if (diffRow(y, j) != 0) return false;
    return true;
  }
  // The differences row by row; a row's marked pixels are judged as soon
  // as the row below it is known, so a poor match stops early.
  e.scratch.resize(CheckedMul(e.lib, n, h));
  auto marked = [&](int64_t x, int64_t y) -> uint32_t {
    if (x < 0 || y < 0 || x >= w || y >= h) return 0;
    return (e.scratch[static_cast<size_t>(y) * n + (x >> 3)] >> (7 - (x & 7))) & 1u;
  };
  auto rowPasses = [&](uint32_t y) {
    for (uint32_t j = 0; j < n; ++j) {
      uint32_t v = e.scratch[static_cast<size_t>(y) * n + j];
      while (v != 0) {
        const uint32_t bit = kLeadingZeros[v];
        v &= ~(0x80u >> bit);
        const int64_t x = int64_t{j} * 8 + bit;
        uint32_t count = 0;
        for (int64_t dy = -1; dy <= 1 && count < threshold; ++dy)
          for (int64_t dx = -1; dx <= 1 && count < threshold; ++dx) count += marked(x + dx, y + dy);
        if (count >= threshold) return false;
      }
    }
    return true;
  };
  for (uint32_t y = 0; y < h; ++y) {
    for (uint32_t j = 0; j < n; ++j) e.scratch[static_cast<size_t>(y) * n + j] = diffRow(y, j);
    if (y > 0 && !rowPasses(y - 1)) return false;
  }
  return rowPasses(h - 1);
}

// The first symbol, in order of creation, that component `c` matches.
// Under the strict test only a symbol of the same black pixels passes (and
// one of those passes any test): they are found by the hash of those pixels
// (`hash`, within `extent`). The loose test is tried on the first few
// symbols of nearly the component's size and black count that come before
// them.
uint32_t MatchSymbol(Encoder& e, const Bitmap& c, Extent extent, uint64_t hash) {
  uint32_t found = kNoSymbol;
  {
    // Newest first; symbols alike but for white margins may differ in size.
    for (uint32_t i = e.byPixels.Find(hash).symbol; i != kNoSymbol; i = e.found[i].samePixelHash) {
      const Symbol& s = e.found[i];
      if (s.bitmap.width > c.width || s.bitmap.height > c.height) continue;
      if (s.blackWidth != extent.width || s.blackHeight != extent.height) continue;
      ++e.comparisons;
      if (SameBlackPixels(c, s.bitmap, extent)) found = i;
    }
  }
  if (c.width < kLooseMatchWidth || c.height < kLooseMatchHeight) return found;
  e.candidates.clear();
  const uint32_t minHeight = std::max(kLooseMatchHeight, c.height - std::min(c.height, kSizeSlack));
  const uint32_t slack = BlackSlack(extent.black);
  const uint32_t minBlack = extent.black - std::min(extent.black, slack);
  const uint32_t maxBlack = extent.black + slack;
  for (uint32_t w = c.width - std::min(c.width - 1, kSizeSlack); w <= c.width; ++w)
    for (uint32_t h = minHeight; h <= c.height; ++h) {
      const auto sized = e.bySize.find(SizeKey(w, h));
      if (sized == e.bySize.end()) continue;
      const ctx::Vector<BlackCount>& counts = sized->second;
      for (auto it = std::lower_bound(counts.begin(), counts.end(), minBlack, BlackBelow);
           it != counts.end() && it->black <= maxBlack; ++it)
        for (uint32_t k = 0; k < it->count && it->first[k] < found; ++k) e.candidates.push_back(it->first[k]);
    }
  const size_t tries = std::min<size_t>(e.candidates.size(), kMaxTries);
  std::partial_sort(e.candidates.begin(), e.candidates.begin() + static_cast<ptrdiff_t>(tries),
                    e.candidates.end());
  for (size_t k = 0; k < tries; ++k) {
    ++e.comparisons;
    if (Matches(e, c, e.found[e.candidates[k]].bitmap)) return e.candidates[k];
  }
  return found;
}

void AddComponent(Encoder& e, const Box& box) {
  const auto left = static_cast<uint32_t>(box.left);
  const auto top = static_cast<uint32_t>(box.top);
  const auto w = static_cast<uint32_t>(box.right - box.left + 1);
  const auto h = static_cast<uint32_t>(box.bottom - box.top + 1);
  Bitmap& cut = e.cut;
  const bool wholePage = w == e.work.width && h == e.work.height;
  if (wholePage) {
    // The page itself is the component's bitmap, and nothing is left to find:
    // its bits move instead of being copied, so a page of one shape costs
    // one image, not three.
    cut.width = w;
    cut.height = h;
    cut.rowBytes = e.work.rowBytes;
    cut.bits = std::move(e.work.bits);
    e.work.height = 0;
  } else {
    CopyBits(e.lib, e.work, left, top, w, h, cut);
    Whiten(e.work, left, top, static_cast<uint32_t>(box.right), static_cast<uint32_t>(box.bottom));
  }
  const Extent extent = BlackExtent(cut);
  const uint64_t hash = PixelHash(cut, extent);
  const uint32_t match = MatchSymbol(e, cut, extent, hash);
  if (match != kNoSymbol) {
    e.instances.push_back({static_cast<int32_t>(left), static_cast<int32_t>(top), match});
    ++e.found[match].uses;
    return;
  }
  const auto index = static_cast<uint32_t>(e.found.size());
  e.instances.push_back({static_cast<int32_t>(left), static_cast<int32_t>(top), index});
  if (h >= kLooseMatchHeight) {
    ctx::Vector<BlackCount>& counts =
        e.bySize.try_emplace(SizeKey(w, h), ctx::MakeVector<BlackCount>(e.lib)).first->second;
    auto it = std::lower_bound(counts.begin(), counts.end(), extent.black, BlackBelow);
    if (it == counts.end() || it->black != extent.black)
      it = counts.insert(it, BlackCount{extent.black, 0, {}});
    if (it->count < kMaxTries) it->first[it->count++] = index;
  }
  Symbol& s = e.found.emplace_back(e.lib);
  s.blackWidth = extent.width;
  s.blackHeight = extent.height;
  PixelTable::Slot& head = e.byPixels.Insert(hash);
  s.samePixelHash = head.symbol;
  head.symbol = index;
  s.bitmap.width = w;
  s.bitmap.height = h;
  s.bitmap.rowBytes = cut.rowBytes;
  if (wholePage)
    s.bitmap.bits = std::move(cut.bits);
  else
    s.bitmap.bits.assign(cut.bits.begin(), cut.bits.end());
  s.uses = 1;
}

void ExtractSymbols(Encoder& e) {
  uint32_t x = 0;
  uint32_t y = 0;
  while (FindBlackPixel(e.work, x, y)) {
    AddComponent(e, TraceOutline(e.work, x, y));
    // Everything before the pixel just found is white, and so is the pixel.
  }
}

// Puts the symbols in order of height and, within a height, of width
// (in order of creation within a size). Each height is a height class of
// its own, so the collective bitmaps hold no more than the symbols' pixels,
// and every width delta is 0 or more: some decoders cannot read the upper
// range line of the table that also codes negative deltas, while the upper
// line of the table for deltas of 0 or more is read by all.
void OrderSymbolsBySize(Encoder& e) {
  const auto n = static_cast<uint32_t>(e.found.size());
  // Sorted by size, then by index: the keys sit side by side, where the
  // symbols they come from are spread over the heap.
  struct Key {
    uint64_t size;
    uint32_t index;
    bool operator<(const Key& o) const { return size != o.size ? size < o.size : index < o.index; }
  };
  auto order = ctx::MakeVector<Key>(e.lib, n);
  for (uint32_t i = 0; i < n; ++i) order[i] = {SizeKey(e.found[i].bitmap.height, e.found[i].bitmap.width), i};
  std::sort(order.begin(), order.end());
  auto position = ctx::MakeVector<uint32_t>(e.lib, n);
  e.symbols.reserve(n);
  for (uint32_t k = 0; k < n; ++k) {
    position[order[k].index] = k;
    e.symbols.emplace_back(std::move(e.found[order[k].index]));
  }
  e.found.clear();
  for (Instance& in : e.instances) in.symbol = position[in.symbol];
}

// ---------------------------------------------------------------------------
// Huffman coding

enum LineKind : uint8_t { kRange, kLower, kUpper, kOutOfBand };

struct Line {
  uint8_t prefixLength;
  uint8_t rangeLength;
  int32_t low;  // first value; for a lower-range line the last one
  LineKind kind = kRange;
};

// Canonical prefix codes from code lengths: by increasing length, and in
// index order within a length; a length of 0 gets no code.
template <class Length>
void AssignCodes(const Length* lengths, uint32_t n, uint32_t* codes) {
  uint32_t maxLength = 0;
  for (uint32_t i = 0; i < n; ++i) maxLength = std::max<uint32_t>(maxLength, lengths[i]);
  uint32_t first = 0;
  uint32_t countBefore = 0;
  for (uint32_t len = 1; len <= maxLength; ++len) {
    first = (first + countBefore) << 1;
    uint32_t code = first;
    countBefore = 0;
    for (uint32_t i = 0; i < n; ++i)
      if (lengths[i] == len) {
        codes[i] = code++;
        ++countBefore;
      }
  }
}

template <size_t N>
struct Table {
  std::array<Line, N> lines;
  std::array<uint32_t, N> codes{};
  constexpr explicit Table(const std::array<Line, N>& l) : lines(l) {
    uint32_t maxLength = 0;
    for (const Line& line : lines) maxLength = std::max<uint32_t>(maxLength, line.prefixLength);
    uint32_t first = 0;
    uint32_t countBefore = 0;
    for (uint32_t len = 1; len <= maxLength; ++len) {
      first = (first + countBefore) << 1;
      uint32_t code = first;
      countBefore = 0;
      for (size_t i = 0; i < N; ++i)
        if (lines[i].prefixLength == len) {
          codes[i] = code++;
          ++countBefore;
        }
    }
  }
};

// The standard tables used here, lines in their published order.
constexpr Table<4> kTableB1(std::array<Line, 4>{
    {{1, 4, 0}, {2, 8, 16}, {3, 16, 272}, {3, 32, 65808, kUpper}}});
constexpr Table<7> kTableB2(std::array<Line, 7>{
    {{1, 0, 0}, {2, 0, 1}, {3, 0, 2}, {4, 3, 3}, {5, 6, 11}, {6, 32, 75, kUpper}, {6, 0, 0, kOutOfBand}}});
constexpr Table<6> kTableB4(std::array<Line, 6>{
    {{1, 0, 1}, {2, 0, 2}, {3, 0, 3}, {4, 3, 4}, {5, 6, 12}, {5, 32, 76, kUpper}}});
constexpr Table<14> kTableB6(std::array<Line, 14>{{{5, 10, -2048},
                                                   {4, 9, -1024},
                                                   {4, 8, -512},
                                                   {4, 7, -256},
                                                   {5, 6, -128},
                                                   {5, 5, -64},
                                                   {4, 5, -32},
                                                   {2, 7, 0},
                                                   {3, 7, 128},
                                                   {3, 8, 256},
                                                   {4, 9, 512},
                                                   {4, 10, 1024},
                                                   {6, 32, -2049, kLower},
                                                   {6, 32, 2048, kUpper}}});
constexpr Table<21> kTableB8(std::array<Line, 21>{{{8, 3, -15},
                                                   {9, 1, -7},
                                                   {8, 1, -5},
                                                   {9, 0, -3},
                                                   {7, 0, -2},
                                                   {4, 0, -1},
                                                   {2, 1, 0},
                                                   {5, 0, 2},
                                                   {6, 0, 3},
                                                   {3, 4, 4},
                                                   {6, 1, 20},
                                                   {4, 4, 22},
                                                   {4, 5, 38},
                                                   {5, 6, 70},
                                                   {5, 7, 134},
                                                   {6, 7, 262},
                                                   {7, 8, 390},
                                                   {6, 10, 646},
                                                   {9, 32, -16, kLower},
                                                   {9, 32, 1670, kUpper},
                                                   {2, 0, 0, kOutOfBand}}});
constexpr Table<13> kTableB12(std::array<Line, 13>{{{1, 0, 1},
                                                    {2, 0, 2},
                                                    {3, 1, 3},
                                                    {5, 0, 5},
                                                    {5, 1, 6},
                                                    {6, 1, 8},
                                                    {7, 0, 10},
                                                    {7, 1, 11},
                                                    {7, 2, 13},
                                                    {7, 3, 17},
                                                    {7, 4, 25},
                                                    {8, 5, 41},
                                                    {8, 32, 73, kUpper}}});

inline void PutBits(TULBitWriter* w, uint32_t value, uint32_t count) {
  if (count > 0) core::BitWriterPut(w, value, count);
}

template <size_t N>
void PutValue(TULBitWriter* w, const Table<N>& t, int64_t value) {
  for (size_t i = 0; i < N; ++i) {
    const Line& l = t.lines[i];
    bool hit = false;
    uint64_t offset = 0;
    switch (l.kind) {
      case kRange:
        hit = value >= l.low && value < l.low + (int64_t{1} << l.rangeLength);
        offset = static_cast<uint64_t>(value - l.low);
        break;
      case kLower:
        hit = value <= l.low;
        offset = static_cast<uint64_t>(l.low - value);
        break;
      case kUpper:
        hit = value >= l.low;
        offset = static_cast<uint64_t>(value - l.low);
        break;
      case kOutOfBand:
        break;
    }
    if (!hit) continue;
    PutBits(w, t.codes[i], l.prefixLength);
    PutBits(w, static_cast<uint32_t>(offset), l.rangeLength);
    return;
  }
}

template <size_t N>
void PutOutOfBand(TULBitWriter* w, const Table<N>& t) {
  for (size_t i = 0; i < N; ++i)
    if (t.lines[i].kind == kOutOfBand) PutBits(w, t.codes[i], t.lines[i].prefixLength);
}

// Code lengths of a Huffman code for `counts` (0: unused, length 0). Ties
// take leaves before joined nodes and joined nodes in the order made. A
// code longer than `maxLength` flattens the counts and starts again.
void BuildCodeLengths(TPDFLib* lib, const ctx::Vector<uint64_t>& counts, uint32_t maxLength,
                      ctx::Vector<uint8_t>& lengths) {
  const auto n = static_cast<uint32_t>(counts.size());
  lengths.assign(n, 0);
  auto weights = ctx::MakeVector<uint64_t>(lib);
  weights.assign(counts.begin(), counts.end());
  auto leaves = ctx::MakeVector<uint32_t>(lib);
  for (uint32_t i = 0; i < n; ++i)
    if (weights[i] > 0) leaves.push_back(i);
  if (leaves.empty()) return;
  if (leaves.size() == 1) {
    lengths[leaves[0]] = 1;
    return;
  }
  // Nodes 0..n-1 are the symbols, then the joined nodes in creation order.
  auto parent = ctx::MakeVector<uint32_t>(lib);
  auto nodeWeight = ctx::MakeVector<uint64_t>(lib);
  for (;;) {
    std::stable_sort(leaves.begin(), leaves.end(),
                     [&](uint32_t a, uint32_t b) { return weights[a] < weights[b]; });
    const size_t joined = leaves.size() - 1;
    parent.assign(n + joined, UINT32_MAX);
    nodeWeight.assign(n + joined, 0);
    for (uint32_t i = 0; i < n; ++i) nodeWeight[i] = weights[i];
    size_t nextLeaf = 0;
    size_t nextJoined = n;
    size_t made = n;
    auto take = [&]() -> size_t {
      if (nextLeaf < leaves.size() &&
          (nextJoined == made || nodeWeight[leaves[nextLeaf]] <= nodeWeight[nextJoined]))
        return leaves[nextLeaf++];
      return nextJoined++;
    };
    for (size_t k = 0; k < joined; ++k) {
      const size_t a = take();
      const size_t b = take();
      nodeWeight[made] = nodeWeight[a] + nodeWeight[b];
      parent[a] = static_cast<uint32_t>(made);
      parent[b] = static_cast<uint32_t>(made);
      ++made;
    }
    // Depths from the root down: joined nodes are made after their children.
    auto depth = ctx::MakeVector<uint32_t>(lib, made);
    for (size_t k = made - 1; k-- > 0;)
      if (parent[k] != UINT32_MAX) depth[k] = depth[parent[k]] + 1;
    uint32_t deepest = 0;
    for (const uint32_t leaf : leaves) deepest = std::max(deepest, depth[leaf]);
    if (deepest <= maxLength) {
      for (const uint32_t leaf : leaves) lengths[leaf] = static_cast<uint8_t>(depth[leaf]);
      return;
    }
    for (const uint32_t leaf : leaves) weights[leaf] = (weights[leaf] + 1) / 2;
  }
}

// The symbol ID table of the text region: the symbols' code lengths,
// run-coded with a prefix code of its own that is written first.
void WriteSymbolCodes(TPDFLib* lib, TULBitWriter* w, Symbol* symbols, uint32_t n) {
  auto uses = ctx::MakeVector<uint64_t>(lib, n);
  for (uint32_t i = 0; i < n; ++i) uses[i] = symbols[i].uses;
  auto lengths = ctx::MakeVector<uint8_t>(lib);
  BuildCodeLengths(lib, uses, kMaxSymbolCodeLength, lengths);

  struct Item {
    uint8_t runCode;
    uint8_t extra;
  };
  auto items = ctx::MakeVector<Item>(lib);
  auto runCounts = ctx::MakeVector<uint64_t>(lib, 35);
  auto add = [&](uint8_t code, uint8_t extra) {
    items.push_back({code, extra});
    ++runCounts[code];
  };
  for (uint32_t i = 0; i < n;) {
    const uint8_t len = lengths[i];
    uint32_t run = 1;
    while (i + run < n && lengths[i + run] == len) ++run;
    i += run;
    if (len == 0) {
      while (run >= 11) {
        const uint32_t k = std::min<uint32_t>(run, 138);
        add(34, static_cast<uint8_t>(k - 11));
        run -= k;
      }
      if (run >= 3) {
        add(33, static_cast<uint8_t>(run - 3));
        run = 0;
      }
      for (; run > 0; --run) add(0, 0);
      continue;
    }
    for (; run > 7; run -= 7) {
      add(len, 0);
      add(32, 3);
    }
    if (run >= 4) {
      add(len, 0);
      add(32, static_cast<uint8_t>(run - 4));
    } else {
      for (; run > 0; --run) add(len, 0);
    }
  }
  auto runLengths = ctx::MakeVector<uint8_t>(lib);
  BuildCodeLengths(lib, runCounts, 15, runLengths);
  uint32_t runCodes[35] = {};
  AssignCodes(runLengths.data(), 35, runCodes);
  for (uint32_t i = 0; i < 35; ++i) PutBits(w, runLengths[i], 4);
  for (const Item& item : items) {
    PutBits(w, runCodes[item.runCode], runLengths[item.runCode]);
    if (item.runCode == 32) PutBits(w, item.extra, 2);
    if (item.runCode == 33) PutBits(w, item.extra, 3);
    if (item.runCode == 34) PutBits(w, item.extra, 7);
  }
  auto codes = ctx::MakeVector<uint32_t>(lib, n);
  AssignCodes(lengths.data(), n, codes.data());
  for (uint32_t i = 0; i < n; ++i) {
    symbols[i].code = codes[i];
    symbols[i].codeLength = lengths[i];
  }
}

// ---------------------------------------------------------------------------
// Segments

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
  Symbol* symbols;
  uint32_t count;
  uint32_t number;  // of the dictionary segment; the region's is one more
};

// One height class: the height delta, the width deltas, and the collective
// bitmap (every symbol side by side) MMR-coded after its byte size.
void WriteHeightClass(TPDFLib* lib, TULBitWriter* w, std::span<Symbol> symbols, uint32_t heightDelta) {
  uint64_t totalWidth = 0;
  uint32_t previousWidth = 0;
  for (Symbol& s : symbols) {
    totalWidth += s.bitmap.width;
    s.widthDelta = static_cast<int32_t>(s.bitmap.width - previousWidth);
    previousWidth = s.bitmap.width;
  }
  if (totalWidth > UINT32_MAX - 7) Raise(lib, err::kNotEnoughMemory);
  core::StreamPtr mmr(core::StreamMemNew(lib, 0));
  if (symbols.size() == 1) {
    // A single symbol is the collective bitmap.
    const Bitmap& only = symbols.front().bitmap;
    CCITTEncodeRows(lib, only.bits.data(), only.width, only.height, only.rowBytes, mmr.get());
  } else {
    Bitmap collective(lib);
    MakeWhite(lib, collective, static_cast<uint32_t>(totalWidth), symbols.front().bitmap.height);
    uint64_t x = 0;
    for (const Symbol& s : symbols) {
      PasteBits(s.bitmap, collective, x);
      x += s.bitmap.width;
    }
    CCITTEncodeRows(lib, collective.bits.data(), collective.width, collective.height, collective.rowBytes,
                    mmr.get());
  }
  PutValue(w, kTableB4, heightDelta);
  for (const Symbol& s : symbols) PutValue(w, kTableB2, s.widthDelta);
  PutOutOfBand(w, kTableB2);
  PutValue(w, kTableB1, core::StreamGetSize(mmr.get()));
  core::BitWriterFlush(w);
  core::StreamCopy(mmr.get(), w->stream);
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
  uint32_t previousHeight = 0;
  for (uint32_t first = 0; first < count;) {
    const uint32_t height = g.symbols[first].bitmap.height;
    uint32_t end = first + 1;
    while (end < count && g.symbols[end].bitmap.height == height) ++end;
    WriteHeightClass(lib, &w, std::span<Symbol>(g.symbols + first, end - first), height - previousHeight);
    previousHeight = height;
    first = end;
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
  const uint32_t first = static_cast<uint32_t>(g.symbols - e.symbols.data());
  auto instances = ctx::MakeVector<Instance>(lib);
  for (const Instance& in : e.instances)
    if (in.symbol - first < g.count) instances.push_back({in.x, in.y, in.symbol - first});
  core::StreamWriteBigEndian(d, static_cast<uint32_t>(instances.size()), 4);
  TULBitWriter w{d, 0, 8};
  WriteSymbolCodes(lib, &w, g.symbols, g.count);
  core::BitWriterFlush(&w);

  PutValue(&w, kTableB12, 1);  // STRIPT starts at -4
  int64_t stripT = -4;
  int64_t firstS = 0;
  const size_t n = instances.size();
  for (size_t i = 0; i < n;) {
    const int64_t y0 = instances[i].y;
    const int64_t dt = (y0 - stripT) / 4;
    PutValue(&w, kTableB12, dt);
    stripT += 4 * dt;
    const int64_t last = y0 | 3;
    bool first = true;
    int64_t nextS = 0;
    for (; i < n && instances[i].y <= last; ++i) {
      const Instance& in = instances[i];
      const Symbol& s = g.symbols[in.symbol];
      if (first) {
        PutValue(&w, kTableB6, in.x - firstS);
        firstS = in.x;
        first = false;
      } else {
        PutValue(&w, kTableB8, in.x - nextS);
      }
      PutBits(&w, static_cast<uint32_t>(in.y - stripT), 2);
      PutBits(&w, s.code, s.codeLength);
      nextS = int64_t{in.x} + s.bitmap.width + 2;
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
  // White rows above and below the rest hold no shape: the working copy is
  // only the band between them, and a white page needs none.
  uint32_t top = 0, bottom = height;
  while (top < bottom && blank(top)) ++top;
  while (bottom > top && blank(bottom - 1)) --bottom;
  if (top < bottom) {
    MakeWhite(lib, e.work, width, bottom - top);
    for (uint32_t y = top; y < bottom; ++y) {
      uint8_t* row = e.work.Row(y - top);
      std::memcpy(row, rows + static_cast<size_t>(y) * rowBytes, e.work.rowBytes);
      row[e.work.rowBytes - 1] |= pad;
    }
    ExtractSymbols(e);
    for (Instance& instance : e.instances) instance.y += static_cast<int32_t>(top);
    e.work.bits = ctx::MakeVector<uint8_t>(lib);  // not needed any more
  }

  core::StreamWrite(stream, kPageInformationHeader, sizeof kPageInformationHeader);
  core::StreamWriteBigEndian(stream, width, 4);
  core::StreamWriteBigEndian(stream, height, 4);
  const uint8_t zeros[11] = {};
  core::StreamWrite(stream, zeros, sizeof zeros);
  if (!e.found.empty()) {
    OrderSymbolsBySize(e);
    // A page of more distinct shapes than the symbol codes can tell apart
    // is written as several dictionaries, each with its own text region.
    const auto total = static_cast<uint32_t>(e.symbols.size());
    uint32_t number = 2;
    for (uint32_t first = 0; first < total; first += kMaxGroupSymbols, number += 2) {
      const Group g{e.symbols.data() + first, std::min(kMaxGroupSymbols, total - first), number};
      WriteSymbolDictionary(e, g, stream);
      WriteTextRegion(e, g, stream, width, height);
    }
  }
  if (summary != nullptr) {
    summary->components = static_cast<uint32_t>(e.instances.size());
    summary->symbols = static_cast<uint32_t>(e.symbols.size());
    summary->comparisons = e.comparisons;
  }
}

}  // namespace orvo::res

using namespace orvo;

extern "C" {

ORVO_API void PDFImageEncodeJBIG2(TPDFImage* image, TULStream* stream) {
  api::CallOnVoid(image, [&] {
    if (stream == nullptr) Raise(image->lib, err::kInvalidObject);
    if (!res::IsBilevel(image)) Raise(image->lib, err::kColorImageBwCompression);
    res::JBIG2EncodeRows(image->lib, image->pixels, image->width, image->height, image->rowBytes, stream);
  });
}

}  // extern "C"

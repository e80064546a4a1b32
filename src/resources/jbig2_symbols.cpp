#include "resources/jbig2_symbols.h"

#include <algorithm>
#include <cstring>

#include "resources/bilevel_bits.h"

namespace orvo::res::jbig2 {
namespace {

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

inline bool BlackBelow(const BlackCount& b, uint32_t black) { return b.black < black; }

struct Box {
  int64_t left, top, right, bottom;
};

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
bool Matches(Encoder& e, const Bitmap& c, const BitmapView& s) {
  const uint32_t w = c.width;
  const uint32_t h = c.height;
  const uint32_t n = c.rowBytes;
  const uint32_t symbolRowBytes = s.RowBytes();
  const uint32_t threshold = (s.height < 13 || w < 5) ? 1 : 4;
  auto diffRow = [&](uint32_t y, uint32_t j) -> uint8_t {
    const uint8_t other = (y < s.height && j < symbolRowBytes) ? s.Row(y)[j] : 0xFF;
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
// them, unless `strict`.
uint32_t MatchSymbol(Encoder& e, const Bitmap& c, Extent extent, uint64_t hash, bool strict) {
  uint32_t found = kNoSymbol;
  {
    // Newest first; symbols alike but for white margins may differ in size.
    for (uint32_t i = e.byPixels.Find(hash); i != kNoSymbol; i = e.found[i].samePixelHash) {
      const Symbol& s = e.found[i];
      if (s.bitmap.width > c.width || s.bitmap.height > c.height) continue;
      if (s.blackWidth != extent.width || s.blackHeight != extent.height) continue;
      ++e.comparisons;
      if (SameBlackPixels(c, s.bitmap, extent)) found = i;
    }
  }
  if (strict || c.width < kLooseMatchWidth || c.height < kLooseMatchHeight) return found;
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
  const bool split = (e.cutAbove && top == 0) || (e.cutBelow && box.bottom + 1 == e.work.height);
  if (wholePage) {
    // The page (or band) itself is the component's bitmap, and nothing is
    // left to find: its bits move instead of being copied, so a band of one
    // shape costs one band, not three.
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
  const uint32_t match = MatchSymbol(e, cut, extent, hash, split);
  if (match != kNoSymbol) {
    e.instances.push_back({static_cast<int32_t>(left), static_cast<int32_t>(top), match});
    ++e.found[match].uses;
    // The bits of a whole band go back to be the next band's.
    if (wholePage) e.work.bits = std::move(cut.bits);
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
  Symbol& s = e.found.emplace_back();
  s.blackWidth = extent.width;
  s.blackHeight = extent.height;
  s.samePixelHash = e.byPixels.Insert(hash, index);
  s.bitmap = wholePage ? e.bits.Adopt(cut) : e.bits.Keep(cut);
  s.uses = 1;
}

}  // namespace

void ExtractSymbols(Encoder& e) {
  uint32_t x = 0;
  uint32_t y = 0;
  while (FindBlackPixel(e.work, x, y)) {
    AddComponent(e, TraceOutline(e.work, x, y));
    // Everything before the pixel just found is white, and so is the pixel.
  }
}

void OrderSymbolsBySize(Encoder& e) {
  const auto n = static_cast<uint32_t>(e.found.size());
  auto position = ctx::MakeVector<uint32_t>(e.lib, n);
  {
    // Sorted by size, then by index: the keys sit side by side, where the
    // symbols they come from are spread over the heap.
    struct Key {
      uint64_t size;
      uint32_t index;
      bool operator<(const Key& o) const { return size != o.size ? size < o.size : index < o.index; }
    };
    auto order = ctx::MakeVector<Key>(e.lib, n);
    for (uint32_t i = 0; i < n; ++i)
      order[i] = {SizeKey(e.found[i].bitmap.height, e.found[i].bitmap.width), i};
    std::sort(order.begin(), order.end());
    for (uint32_t k = 0; k < n; ++k) position[order[k].index] = k;
  }
  for (Instance& in : e.instances) in.symbol = position[in.symbol];
  // Cycle by cycle where they are: a second record of every shape would be
  // as much fresh memory again.
  for (uint32_t i = 0; i < n; ++i)
    while (position[i] != i) {
      const uint32_t j = position[i];
      std::swap(e.found[i], e.found[j]);
      std::swap(position[i], position[j]);
    }
}

}  // namespace orvo::res::jbig2

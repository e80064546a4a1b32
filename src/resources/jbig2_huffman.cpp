/*
 * Makes length-limited Huffman code lengths and writes a text region's symbol ID table with them.
 * BuildCodeLengths runs a two-queue Huffman build over the used weights, derives each leaf's
 * depth, and halves the weights and rebuilds until the deepest leaf fits `maxLength`.
 * WriteSymbolCodeTable calls it twice: first for the symbols' lengths, then for the run codes that
 * describe those lengths. Those run codes' own 4-bit lengths are written first, then the runs, and
 * the canonical symbol codes come from the lengths.
 */
#include "resources/jbig2_huffman.h"

#include <algorithm>
#include <utility>

namespace orvo::res::jbig2 {

void BuildCodeLengths(TPDFLib* lib, ctx::Vector<uint64_t> weights, uint32_t maxLength,
                      ctx::Vector<uint8_t>& lengths) {
  const auto n = static_cast<uint32_t>(weights.size());
  lengths.assign(n, 0);
  auto leaves = ctx::MakeVector<uint32_t>(lib);
  for (uint32_t i = 0; i < n; ++i)
    if (weights[i] > 0) leaves.push_back(i);
  if (leaves.empty()) return;
  // A lone used symbol still needs one bit, since a length of 0 means no code.
  if (leaves.size() == 1) {
    lengths[leaves[0]] = 1;
    return;
  }
  // Nodes 0..n-1 are the symbols, then the joined nodes in creation order.
  // A code for many symbols is built in as little memory as it can be:
  // the counts are the leaves' weights, and the depths replace the parents.
  auto parent = ctx::MakeVector<uint32_t>(lib);
  auto joinedWeight = ctx::MakeVector<uint64_t>(lib);
  for (;;) {
    std::stable_sort(leaves.begin(), leaves.end(),
                     [&](uint32_t a, uint32_t b) { return weights[a] < weights[b]; });
    const size_t joined = leaves.size() - 1;
    parent.assign(n + joined, UINT32_MAX);
    joinedWeight.assign(joined, 0);
    auto weightOf = [&](size_t node) { return node < n ? weights[node] : joinedWeight[node - n]; };
    size_t nextLeaf = 0;
    size_t nextJoined = n;
    size_t made = n;
    // Joined nodes are made in order of nondecreasing weight, so the smaller of the two queue
    // fronts is the lightest node; `<=` lets a leaf win a tie.
    auto take = [&]() -> size_t {
      if (nextLeaf < leaves.size() &&
          (nextJoined == made || weights[leaves[nextLeaf]] <= weightOf(nextJoined)))
        return leaves[nextLeaf++];
      return nextJoined++;
    };
    for (size_t k = 0; k < joined; ++k) {
      const size_t a = take();
      const size_t b = take();
      joinedWeight[made - n] = weightOf(a) + weightOf(b);
      parent[a] = static_cast<uint32_t>(made);
      parent[b] = static_cast<uint32_t>(made);
      ++made;
    }
    // Depths from the root down: joined nodes are made after their children.
    auto& depth = parent;
    depth[made - 1] = 0;
    // A parent index is always above its children's, so going downward reads each parent's depth
    // before a child overwrites its own slot; unused symbols keep UINT32_MAX and are skipped.
    for (size_t k = made - 1; k-- > 0;)
      if (parent[k] != UINT32_MAX) depth[k] = depth[parent[k]] + 1;
    uint32_t deepest = 0;
    for (const uint32_t leaf : leaves) deepest = std::max(deepest, depth[leaf]);
    if (deepest <= maxLength) {
      for (const uint32_t leaf : leaves) lengths[leaf] = static_cast<uint8_t>(depth[leaf]);
      return;
    }
    // Halving rounds up, so a used weight never reaches 0 and its leaf stays in the code: 5
    // becomes 3, and 1 stays 1.
    for (const uint32_t leaf : leaves) weights[leaf] = (weights[leaf] + 1) / 2;
  }
}

void WriteSymbolCodeTable(TPDFLib* lib, TULBitWriter* w, ctx::Vector<uint64_t> uses, uint32_t maxLength,
                          ctx::Vector<uint32_t>& codes, ctx::Vector<uint8_t>& lengths) {
  const auto n = static_cast<uint32_t>(uses.size());
  BuildCodeLengths(lib, std::move(uses), maxLength, lengths);

  // Run codes 0..31 are lengths, 32 repeats the previous length 3..6
  // times, 33 and 34 write runs of 3..10 and 11..138 zero lengths.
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
      // 150 zeros are written as 34 with extra 127 (138 zeros), then 34 with extra 1 (12 zeros).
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
    // A run of 9 becomes the length, a repeat of 6 (extra 3), and two more literal lengths.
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
  BuildCodeLengths(lib, std::move(runCounts), 15, runLengths);
  uint32_t runCodes[35] = {};
  AssignCodes(
      35, [&](uint32_t i) -> uint32_t { return runLengths[i]; }, runCodes);
  // A limit of 15 bits keeps each run code length within these 4 bits, so the decoder can rebuild
  // `runCodes` before it reads the items.
  for (uint32_t i = 0; i < 35; ++i) PutBits(w, runLengths[i], 4);
  for (const Item& item : items) {
    PutBits(w, runCodes[item.runCode], runLengths[item.runCode]);
    if (item.runCode == 32) PutBits(w, item.extra, 2);
    if (item.runCode == 33) PutBits(w, item.extra, 3);
    if (item.runCode == 34) PutBits(w, item.extra, 7);
  }
  codes.assign(n, 0);
  AssignCodes(
      n, [&](uint32_t i) -> uint32_t { return lengths[i]; }, codes.data());
}

}  // namespace orvo::res::jbig2

// Prefix coding of the JBIG2 coder: the standard Huffman tables it writes
// values with, and the codes it makes for the symbols of a text region.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

#include "core/memory.h"
#include "core/stream.h"
#include "core/text_forms.h"

namespace orvo::res::jbig2 {

enum LineKind : uint8_t { kRange, kLower, kUpper, kOutOfBand };

struct Line {
  uint8_t prefixLength;
  uint8_t rangeLength;
  int32_t low;  // first value; for a lower-range line the last one
  LineKind kind = kRange;
};

// Canonical prefix codes from code lengths (`lengthOf(i)` for i below n):
// by increasing length, and in index order within a length; a length of 0
// gets no code.
template <class LengthOf>
constexpr void AssignCodes(uint32_t n, LengthOf lengthOf, uint32_t* codes) {
  uint32_t maxLength = 0;
  for (uint32_t i = 0; i < n; ++i) maxLength = std::max<uint32_t>(maxLength, lengthOf(i));
  uint32_t first = 0;
  uint32_t countBefore = 0;
  for (uint32_t len = 1; len <= maxLength; ++len) {
    first = (first + countBefore) << 1;
    uint32_t code = first;
    countBefore = 0;
    for (uint32_t i = 0; i < n; ++i)
      if (lengthOf(i) == len) {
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
    AssignCodes(
        static_cast<uint32_t>(N), [this](uint32_t i) -> uint32_t { return lines[i].prefixLength; },
        codes.data());
  }
};

// The standard tables used here, lines in their published order.
inline constexpr Table<4> kTableB1(std::array<Line, 4>{
    {{1, 4, 0}, {2, 8, 16}, {3, 16, 272}, {3, 32, 65808, kUpper}}});
inline constexpr Table<7> kTableB2(std::array<Line, 7>{
    {{1, 0, 0}, {2, 0, 1}, {3, 0, 2}, {4, 3, 3}, {5, 6, 11}, {6, 32, 75, kUpper}, {6, 0, 0, kOutOfBand}}});
inline constexpr Table<6> kTableB4(std::array<Line, 6>{
    {{1, 0, 1}, {2, 0, 2}, {3, 0, 3}, {4, 3, 4}, {5, 6, 12}, {5, 32, 76, kUpper}}});
inline constexpr Table<14> kTableB6(std::array<Line, 14>{{{5, 10, -2048},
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
inline constexpr Table<21> kTableB8(std::array<Line, 21>{{{8, 3, -15},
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
inline constexpr Table<13> kTableB12(std::array<Line, 13>{{{1, 0, 1},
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
void BuildCodeLengths(TPDFLib* lib, ctx::Vector<uint64_t> counts, uint32_t maxLength,
                      ctx::Vector<uint8_t>& lengths);

// The symbol ID table of a text region: a prefix code of at most
// `maxLength` bits for symbols used `uses[i]` times, written as the
// symbols' code lengths run-coded with a prefix code of its own that is
// written first. The symbols' codes and lengths are returned.
void WriteSymbolCodeTable(TPDFLib* lib, TULBitWriter* w, ctx::Vector<uint64_t> uses, uint32_t maxLength,
                          ctx::Vector<uint32_t>& codes, ctx::Vector<uint8_t>& lengths);

}  // namespace orvo::res::jbig2

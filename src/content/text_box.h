// Text boxes: a string broken into lines at line ends and wrapped at the
// box width, written until the box height is used up. Each returns how
// many characters it consumed, so that the rest can go into another box.
#pragma once

#include <cstdint>

#include "content/paint_box.h"

namespace orvo::content {

struct TextBox {
  double x, y;  // top-left, paint-box units
  double width, height;
  double lineHeight;  // above 0
};

uint32_t TextOutBox(TPBX* pbx, const TextBox& box, const char* text);
uint32_t UnicodeOutBox(TPBX* pbx, const TextBox& box, const uint16_t* text, uint32_t count);

// The line breaking both boxes share: calls line(start, length) for each
// line and returns the index of the first character not written. Every
// line but one cut at a line end holds at least one character, so a
// caller that continues with the rest always progresses.
template <class Char, class Advance, class Line>
uint32_t BreakLines(const Char* text, uint32_t n, double limit, int64_t maxLines, Advance&& advance,
                    Line&& line) {
  if (maxLines <= 0) return 0;
  uint32_t start = 0, length = 0, toSpace = 0;
  int64_t lines = 0;
  double width = 0;
  uint32_t i = 0;
  while (i < n) {
    const Char c = text[i];
    if (c == '\r' || c == '\n') {
      line(start, length);
      uint32_t next = i + 1;
      if (c == '\r' && next < n && text[next] == '\n') ++next;
      start = i = next;
      length = toSpace = 0;
      width = 0;
      if (++lines >= maxLines) return start;
      continue;
    }
    const double w = advance(c);
    if (width + w <= limit || length == 0) {
      width += w;
      ++length;
      if (c == ' ') toSpace = length;
      ++i;
      continue;
    }
    const uint32_t taken = toSpace > 0 ? toSpace : length;
    line(start, taken);
    start = i = start + taken;
    length = toSpace = 0;
    width = 0;
    if (++lines >= maxLines) return start;
  }
  if (length > 0) line(start, length);
  return n;
}

}  // namespace orvo::content

/*
 * Fits text into a box, line by line. Both writers cap the line count with LineLimit and wrap at
 * box.width scaled to points with BreakLines. When a charset is active, the single-byte writer
 * converts its bytes to UTF-16 and hands them to the Unicode writer. Otherwise it writes a single
 * text object: Tj for the first line, then the ' operator, which steps down by TL. The Unicode
 * writer instead places each line with its own UnicodeTextOut call.
 */
#include "content/text_box.h"

#include <cmath>
#include <cstring>

#include "content/text.h"
#include "document/document.h"
#include "platform/code_pages.h"

namespace orvo::content {

namespace {

// Lines that fit the box; raises 0x30002 for a line height that is not a
// positive number, which would make any count of lines fit.
int64_t LineLimit(TPBX* pbx, const TextBox& box) {
  // The negated test also rejects NaN, since NaN > 0 is false.
  if (!(box.lineHeight > 0) || !std::isfinite(box.lineHeight))
    Raise(cos::LibOf(pbx->doc), err::kInvalidRectangle);
  const double n = box.height / box.lineHeight;
  // For example, height 50 and lineHeight 12 give 4.16, which becomes 4 lines. A ratio below 1, or
  // NaN, gives 0 lines, and BreakLines then writes nothing.
  if (!(n >= 1)) return 0;
  // An infinite height is clamped to the 32-bit maximum before the cast.
  return n >= 2147483647.0 ? 2147483647 : static_cast<int64_t>(n);
}

}  // namespace

uint32_t TextOutBox(TPBX* pbx, const TextBox& box, const char* text) {
  if (text == nullptr || *text == 0) return 0;
  const auto* bytes = reinterpret_cast<const uint8_t*>(text);
  const auto n = static_cast<uint32_t>(std::strlen(text));
  // After conversion, the returned count is in UTF-16 units, not in bytes.
  if (platform::CharsetActive(pbx->charset)) {
    auto units =
        platform::MultiByteToUtf16(cos::LibOf(pbx->doc), platform::CharsetToCodePage(pbx->charset), bytes, n);
    return UnicodeOutBox(pbx, box, units.data(), static_cast<uint32_t>(units.size()));
  }
  const int64_t maxLines = LineLimit(pbx, box);
  const TextFont f = ActiveFont(pbx);
  BeginText(pbx);
  SelectFontResource(pbx, kSimpleMode);
  // Each distinct code from 0x20 up is marked once, and only after SelectFontResource has made the
  // records that hold the marks.
  if (f.kind == kTrueTypeFont) {
    uint8_t used[256] = {};
    for (uint32_t i = 0; i < n; ++i) used[bytes[i]] = 1;
    for (uint32_t c = 0x20; c < 256; ++c) {
      const auto b = static_cast<uint8_t>(c);
      if (used[c]) MarkBytesUsed(pbx, f, &b, 1);
    }
  }
  // Upright on the displayed page, so that the lines run across the box
  // and each next line moves down it.
  const UserPoint p = MapPoint(pbx, box.x, box.y + TextHeight(pbx));
  SetTextMatrix(pbx, p.x, p.y, PageTurn(pbx));
  // The leading is in text space, so it is the line height in points divided by the size. For
  // example, 14 × 1 / 10 gives 1.4.
  ContentWriter(pbx).Number(box.lineHeight * pbx->pointScale / pbx->fontSize).Op("TL");
  pbx->textUsed = 1;
  bool first = true;
  double advance[256];
  // All 256 advances are computed up front, so wrapping only looks them up.
  for (uint32_t c = 0; c < 256; ++c) advance[c] = AnsiAdvance(pbx, f, static_cast<uint8_t>(c));
  return BreakLines(
      bytes, n, box.width * pbx->pointScale, maxLines, [&](uint8_t c) { return advance[c]; },
      [&](uint32_t start, uint32_t length) {
        // An empty line from a blank line end still writes "()" with ', so the text moves down a
        // line.
        WriteLiteral(pbx, bytes + start, length, first ? "Tj" : "'");
        first = false;
      });
}

uint32_t UnicodeOutBox(TPBX* pbx, const TextBox& box, const uint16_t* text, uint32_t count) {
  if (text == nullptr || count == 0) return 0;
  const TextFont f = ActiveFont(pbx);
  if (f.kind != kTrueTypeFont) Raise(cos::LibOf(pbx->doc), err::kUnicodeTrueTypeOnly);
  const int64_t maxLines = LineLimit(pbx, box);
  BeginText(pbx);
  uint32_t k = 0;
  return BreakLines(
      text, count, box.width * pbx->pointScale, maxLines,
      [&](uint16_t c) { return UnicodeAdvance(pbx, f, c); },
      [&](uint32_t start, uint32_t length) {
        // An empty line is skipped, but k still advances, so the lines after it keep their places.
        if (length > 0)
          UnicodeTextOut(pbx, box.x, box.y + k * box.lineHeight, 0, text + start,
                         static_cast<int32_t>(length));
        ++k;
      });
}

}  // namespace orvo::content

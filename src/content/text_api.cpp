// The exported text functions of the paint box.
#include "content/text.h"
#include "content/text_box.h"
#include "core/api.h"

using namespace orvo;

extern "C" {

// Each exported function runs its body inside content::OnBox. The ones that return a value also
// pass OnBox a fallback of zero as its second argument. The int flags become bools by comparing
// with zero, so any nonzero value turns on underline or strikeout.
ORVO_API void PBXSetActiveFont(TPBX* pbx, uint32_t font, double size, int underline, int strikeout) {
  // Charset 0 goes to SetActiveFont here. PBXSetActiveFontWithCharset below is the form that
  // forwards a caller's charset.
  content::OnBox(pbx, [&] { content::SetActiveFont(pbx, font, size, 0, underline != 0, strikeout != 0); });
}
ORVO_API void PBXSetActiveFontWithCharset(TPBX* pbx, uint32_t font, double size, uint8_t charset,
                                          int underline, int strikeout) {
  content::OnBox(pbx,
                 [&] { content::SetActiveFont(pbx, font, size, charset, underline != 0, strikeout != 0); });
}
ORVO_API void PBXSetCharacterSpacing(TPBX* pbx, double spacing) {
  content::OnBox(pbx, [&] { content::SetCharacterSpacing(pbx, spacing); });
}
ORVO_API void PBXSetWordSpacing(TPBX* pbx, double spacing) {
  content::OnBox(pbx, [&] { content::SetWordSpacing(pbx, spacing); });
}
ORVO_API void PBXSetHorizontalScaling(TPBX* pbx, double percent) {
  content::OnBox(pbx, [&] { content::SetHorizontalScaling(pbx, percent); });
}
ORVO_API void PBXSetTextRenderingMode(TPBX* pbx, int32_t mode) {
  content::OnBox(pbx, [&] { content::SetTextRenderingMode(pbx, mode); });
}
// The text is a zero-terminated single-byte string. The Unicode form instead takes an explicit
// count of UTF-16 units.
ORVO_API void PBXTextOut(TPBX* pbx, double x, double y, double angle, const char* text) {
  content::OnBox(pbx, [&] { content::TextOut(pbx, x, y, angle, text); });
}
ORVO_API void PBXUnicodeTextOut(TPBX* pbx, double x, double y, double angle, const uint16_t* text,
                                int32_t count) {
  content::OnBox(pbx, [&] { content::UnicodeTextOut(pbx, x, y, angle, text, count); });
}
// The widths and the height come back in paint-box units.
ORVO_API double PBXGetTextWidth(TPBX* pbx, const char* text) {
  return content::OnBox<double>(pbx, 0.0, [&] { return content::TextWidth(pbx, text); });
}
ORVO_API double PBXGetUnicodeWidth(TPBX* pbx, const uint16_t* text, int32_t count) {
  return content::OnBox<double>(pbx, 0.0, [&] { return content::UnicodeWidth(pbx, text, count); });
}
ORVO_API double PBXGetTextHeight(TPBX* pbx) {
  return content::OnBox<double>(pbx, 0.0, [&] { return content::TextHeight(pbx); });
}
ORVO_API void PBXRectRotated(TPBX* pbx, double x, double y, double width, double height, double angle) {
  content::OnBox(pbx, [&] { content::RectRotated(pbx, x, y, width, height, angle); });
}
// The five numbers are packed into a TextBox in field order: x and y as the top-left, then width,
// height and lineHeight. The result is the index of the first character not written, so the rest
// can go into another box.
ORVO_API uint32_t PBXTextOutBox(TPBX* pbx, double x, double y, double width, double height, double lineHeight,
                                const char* text) {
  return content::OnBox<uint32_t>(pbx, 0u, [&] {
    return content::TextOutBox(pbx, {x, y, width, height, lineHeight}, text);
  });
}
// Here count is unsigned 32-bit. PBXUnicodeTextOut takes a signed count.
ORVO_API uint32_t PBXUnicodeOutBox(TPBX* pbx, double x, double y, double width, double height,
                                   double lineHeight, const uint16_t* text, uint32_t count) {
  return content::OnBox<uint32_t>(pbx, 0u, [&] {
    return content::UnicodeOutBox(pbx, {x, y, width, height, lineHeight}, text, count);
  });
}

}  // extern "C"

#include "interactive/control_appearance.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "content/paths.h"
#include "content/state_ops.h"
#include "content/text.h"
#include "core/stream.h"
#include "resources/standard_fonts.h"

namespace orvo::interactive {

namespace {

constexpr double kShrinkStep = 0.1;
// Measurements the shrinking loop makes after its estimate before it
// settles for the size the estimate gave: text width and height grow in
// proportion to the size, so the estimate is within a step or two.
constexpr int kShrinkMeasures = 64;
constexpr int32_t kZapfDingbats = PDF_STD_ZAPF_DINGBATS;
// Check-box mark: its size and the height of its box, as parts of the box height.
constexpr double kMarkSize = 0.75;
constexpr double kMarkBoxHeight = 0.78;

// Writes text as it is, without the separator.
void Raw(TPBX* box, const char* text) {
  core::StreamWrite(box->out, text, static_cast<uint32_t>(std::strlen(text)));
}

// The font index a control's font fields name; a standard font is added to
// the document's list (or found there) in `encoding`.
uint32_t FontIndex(TPBX* box, uint8_t standard, int32_t font, int32_t encoding) {
  if (standard) return res::AppendStandardFont(box->doc, font, encoding);
  return static_cast<uint32_t>(font);
}

void Select(TPBX* box, uint32_t index, double size) {
  content::SetActiveFont(box, index, size, 0, false, false);
}

// Ascent of the active font at the paint box's size, in points.
double Ascent(TPBX* box) { return content::ActiveFont(box).ascent * box->fontSize / 1000; }

struct Extent {
  double tw, th;
};

Extent Measure(TPBX* box, const char* text) {
  return Extent{text != nullptr ? content::TextWidth(box, text) : 0, Ascent(box)};
}

bool Fits(const Extent& e, double width, double height) { return !(e.tw > width) && !(e.th > height); }

// The largest size at which text measured `e` at `size` fits the box,
// given that both extents grow in proportion to the size; minus infinity
// when no positive size fits.
double ProportionalFit(const Extent& e, double size, double width, double height) {
  double fit = std::numeric_limits<double>::infinity();
  auto limit = [&](double extent, double room) {
    if (extent > 0)
      fit = std::min(fit, size * room / extent);
    else if (extent > room)
      fit = -std::numeric_limits<double>::infinity();
  };
  limit(e.tw, width);
  limit(e.th, height);
  return fit;
}

// The series start - 0.1 k, from k = 1, down to the first size at which
// the text fits or that is no longer positive. Each size is measured with
// the font selected at it; the proportional estimate skips the sizes that
// cannot fit, so a huge size or a box nothing fits ends in a few steps.
void Shrink(TPBX* box, TPDFAcroTextBox* r, uint32_t font) {
  const double start = r->size;
  const double width = r->x2 - r->x1, height = r->y2 - r->y1;
  Extent e = Measure(box, r->text);
  double steps = 0, size = start;
  int measures = 0;
  while (!Fits(e, width, height) && size > 0) {
    const double fit = ProportionalFit(e, size, width, height);
    const double target = fit > 0 ? fit : 0;
    const double wanted = std::floor((start - target) / kShrinkStep) - 2;
    steps = std::isfinite(wanted) && wanted > steps + 1 ? wanted : steps + 1;
    size = start - kShrinkStep * steps;
    if (++measures > kShrinkMeasures) size = fit > 0 && fit < start ? fit : 0;
    r->size = size;
    Select(box, font, size);
    if (measures > kShrinkMeasures) break;
    e = Measure(box, r->text);
  }
}

// Fills and strokes the path, leaving out the part whose colour is none.
void PaintPath(TPBX* box, const TPDFColor& border, const TPDFColor& background) {
  const bool fill = !IsNone(background), stroke = !IsNone(border);
  content::PathOp(box, fill && stroke ? "B" : fill ? "f" : stroke ? "S" : "n");
}
void PaintPath(TPBX* box, const TPDFAcroObject* c) { PaintPath(box, c->borderColor, c->backgroundColor); }

void WriteBorderWidth(TPBX* box, double width) {
  if (width >= 0) content::SetLineWidth(box, width);
}
void WriteBorderWidth(TPBX* box, const TPDFAcroObject* c) { WriteBorderWidth(box, c->borderWidth); }

void Frame(TPBX* box, const TPDFAcroObject* c) {
  TextFrame(box, c->borderColor, c->backgroundColor, c->borderWidth);
}

// The WinAnsi codes a viewer may need for what the user types into a field
// drawn with a TrueType font: 32 to 255 but for the codes without a
// character.
bool TypedCode(uint32_t code) {
  return code >= 32 && code != 129 && code != 141 && code != 143 && code != 144 && code != 157 && code != 160;
}

// Marked through the font's own record of used codes, as drawn text is, so
// that the widths and subset written at save cover them.
void MarkTypedCodes(TPBX* box, uint32_t index) {
  TPDFDoc* doc = box->doc;
  if (doc->hooks.fontOps == nullptr || index >= doc->hooks.fontOps->count(doc)) return;
  uint8_t codes[256];
  uint32_t n = 0;
  for (uint32_t code = 32; code <= 255; ++code)
    if (TypedCode(code)) codes[n++] = static_cast<uint8_t>(code);
  content::MarkBytesUsed(box, doc->hooks.fontOps->describe(doc, index), codes, n);
}

TPDFColor Inverse(const TPDFColor& c) {
  TPDFColor r = c;
  for (double& v : r.components) v = 1 - v;
  return r;
}

}  // namespace

TextPlace PlaceInBox(const TPDFAcroTextBox& r, double tw, double th) {
  const int32_t a = r.align;
  if (a < 0 || a > 8) return TextPlace{r.x1, r.y1};
  const int32_t column = a % 3, row = a / 3;
  const double x = column == 0 ? r.x1 : column == 1 ? (r.x1 + r.x2 - tw) / 2 : r.x2 - tw;
  const double y = row == 0 ? r.y1 : row == 1 ? (r.y1 + r.y2 - th) / 2 : r.y2 - th;
  return TextPlace{x, y};
}

void DrawTextInBox(TPBX* box, TPDFAcroTextBox* r, bool shrink) {
  const uint32_t font = FontIndex(box, r->standardFont, r->font, PDF_ENC_WINANSI);
  Select(box, font, r->size);
  if (shrink && r->size > 0) Shrink(box, r, font);
  const Extent e = Measure(box, r->text);
  content::SetFillColor(box, &r->color);
  const TextPlace at = PlaceInBox(*r, e.tw, e.th);
  content::TextOut(box, at.x, at.y, r->angle, r->text != nullptr ? r->text : "");
}

// The text of a multi-line box: its lines top-down from the top of the
// box, each placed across the box by the alignment's column, one line
// pitch of the font apart; lines below the box are left out.
void DrawLinesInBox(TPBX* box, const TPDFAcroTextBox& r, double lineFactor) {
  const uint32_t font = FontIndex(box, r.standardFont, r.font, PDF_ENC_WINANSI);
  Select(box, font, r.size);
  content::SetFillColor(box, &r.color);
  const char* text = r.text != nullptr ? r.text : "";
  const content::TextFont f = content::ActiveFont(box);
  const auto* bytes = reinterpret_cast<const uint8_t*>(text);
  const auto n = static_cast<uint32_t>(std::strlen(text));
  TPDFLib* lib = cos::LibOf(box->doc);
  auto lines = ctx::MakeVector<LineSpan>(lib);
  BreakLines(
      bytes, n, r.x2 - r.x1, [&](uint8_t b) { return content::AnsiAdvance(box, f, b) * box->unitScale; },
      &lines);
  const double pitch = lineFactor * Ascent(box);
  const int32_t column = r.align >= 0 && r.align <= 8 ? r.align % 3 : 0;
  ctx::String line = ctx::MakeString(lib, "");
  for (size_t k = 0; k < lines.size(); ++k) {
    const double y = r.y1 + static_cast<double>(k) * pitch;
    if (k > 0 && y > r.y2) break;
    line.assign(text + lines[k].start, lines[k].length);
    TPDFAcroTextBox place = r;
    place.align = column;
    const TextPlace at = PlaceInBox(place, content::TextWidth(box, line.c_str()), 0);
    content::TextOut(box, at.x, y, 0, line.c_str());
  }
}

void TextFrame(TPBX* box, const TPDFColor& border, const TPDFColor& background, double borderWidth) {
  content::SetStrokeColor(box, &border);
  WriteBorderWidth(box, borderWidth);
  content::SetFillColor(box, &background);
  content::Rectangle(box, 0, 0, content::GetWidth(box), content::GetHeight(box));
  PaintPath(box, border, background);
}

void OpenTextArea(TPBX* box) {
  content::AppendLine(box, "/Tx BMC");
  content::StateStore(box);
  const double w = content::GetWidth(box), h = content::GetHeight(box);
  content::Rectangle(box, kTextInset, kTextInset, w - kTextInset, h - kTextInset);
  content::PathOp(box, "W");
  content::PathOp(box, "n");
  content::BeginText(box);
}

void CloseTextArea(TPBX* box) {
  content::EndText(box);
  content::StateRestore(box);
  content::AppendLine(box, "EMC");
}

void DrawEditBox(TPBX* box, const TPDFAcroObject* c) {
  Frame(box, c);
  OpenTextArea(box);
  const double w = content::GetWidth(box), h = content::GetHeight(box);
  // A password field keeps no value in the file, so its face shows none:
  // not its characters, and not asterisks that would give away their
  // count and show a value the field does not hold.
  const char* text = (c->fieldFlags & field_flags::kPassword) ? nullptr : c->caption;
  TPDFAcroTextBox request{text,           c->standardFont, c->font,    c->fontSize,
                          c->textColor,   kTextInset,      kTextInset, w - kTextInset,
                          h - kTextInset, c->align,        0};
  if (c->fieldFlags & field_flags::kMultiline)
    DrawLinesInBox(box, request, ListLineFactor(c));
  else
    DrawTextInBox(box, &request, false);
  CloseTextArea(box);
  if (!c->standardFont) MarkTypedCodes(box, static_cast<uint32_t>(c->font));
}

TPDFAcroObject ComboFaceOf(const TPDFAcroObject& c) {
  TPDFAcroObject face = c;
  face.align = PDFAcroAlignMiddleLeft;
  face.fieldFlags = 0;
  face.maxLength = 0;
  return face;
}

void DrawCheckBox(TPBX* box, const TPDFAcroObject* c, bool on) {
  content::StateStore(box);
  WriteBorderWidth(box, c);
  content::SetStrokeColor(box, &c->borderColor);
  content::SetFillColor(box, &c->backgroundColor);
  const double w = content::GetWidth(box), h = content::GetHeight(box);
  if (c->shape == PDFAcroCheckCircle)
    content::Circle(box, w / 2, h / 2, std::min(w, h) / 2 - 2);
  else
    content::Rectangle(box, 0, 0, w, h);
  PaintPath(box, c);
  if (on) {
    const char mark[2] = {static_cast<char>(c->mark & 0xFF), 0};
    TPDFAcroTextBox request{mark, 1, kZapfDingbats, kMarkSize * h,      c->textColor,
                            0,    0, w - 1,         kMarkBoxHeight * h, PDFAcroAlignCenter,
                            0};
    DrawTextInBox(box, &request, true);
  }
  content::StateRestore(box);
}

void DrawPushButton(TPBX* box, const TPDFAcroObject* c, const TPDFColor* topLeft,
                    const TPDFColor* bottomRight) {
  const double w = content::GetWidth(box), h = content::GetHeight(box), d = c->bevelWidth;
  content::StateStore(box);
  WriteBorderWidth(box, c);
  // A strip or face whose colour is none is left out.
  auto fill = [&](const TPDFColor* colour, const double(*points)[2], int n) {
    if (IsNone(*colour)) return;
    content::SetFillColor(box, colour);
    content::MoveTo(box, points[0][0], points[0][1]);
    for (int i = 1; i < n; ++i) content::LineTo(box, points[i][0], points[i][1]);
    content::PathOp(box, "f");
  };
  const double topLeftStrip[][2] = {{0, h}, {0, 0}, {w, 0}, {w - d, d}, {d, d}, {d, h - d}, {0, h}};
  const double bottomRightStrip[][2] = {{0, h},         {w, h},     {w, 0}, {w - d, d},
                                        {w - d, h - d}, {d, h - d}, {0, h}};
  fill(topLeft, topLeftStrip, 7);
  fill(bottomRight, bottomRightStrip, 7);
  if (!IsNone(c->backgroundColor)) {
    content::SetFillColor(box, &c->backgroundColor);
    content::Rectangle(box, d, d, w - d, h - d);
    content::PathOp(box, "f");
  }
  if (!IsNone(c->borderColor)) {
    content::SetStrokeColor(box, &c->borderColor);
    content::Rectangle(box, 0, 0, w, h);
    content::PathOp(box, "S");
  }
  content::StateRestore(box);
}

double ListLineFactor(const TPDFAcroObject* c) { return c->standardFont ? StandardLineFactor(c->font) : 1.6; }

double StandardLineFactor(int32_t id) {
  switch (id) {
    case PDF_STD_HELVETICA:
    case PDF_STD_HELVETICA_OBLIQUE:
      return 1.588;
    case PDF_STD_HELVETICA_BOLD:
    case PDF_STD_HELVETICA_BOLD_OBLIQUE:
      return 1.635;
    case PDF_STD_TIMES_ROMAN:
    case PDF_STD_TIMES_BOLD:
      return 1.82;
    case PDF_STD_TIMES_ITALIC:
      return 1.794;
    case PDF_STD_TIMES_BOLD_ITALIC:
      return 1.8;
    case PDF_STD_COURIER:
      return 1.518;
    case PDF_STD_COURIER_BOLD:
    case PDF_STD_COURIER_BOLD_OBLIQUE:
      return 1.566;
    case PDF_STD_COURIER_OBLIQUE:
      return 1.516;
    case PDF_STD_SYMBOL:
      return 1.303;
    case PDF_STD_ZAPF_DINGBATS:
      return 0.963;
    default:
      return 1.6;
  }
}

int32_t DrawListBox(TPBX* box, const TPDFAcroObject* c, char* const* items, uint32_t count,
                    uint32_t selection) {
  Frame(box, c);
  Select(box, FontIndex(box, c->standardFont, c->font, PDF_ENC_WINANSI), c->fontSize);
  const double a = Ascent(box);
  const double f = ListLineFactor(c);
  const double pitch = f * a, gap = (f - 1) * a;
  const bool turned = box->rotation == 1 || box->rotation == 3;
  const double room = (turned ? box->width : box->height) * box->unitScale;
  // Lines that fit; none for a box or pitch that is not positive.
  const double fitting = pitch > 0 ? room / pitch : 0;
  const uint32_t lines =
      fitting >= 1 ? static_cast<uint32_t>(std::min(std::floor(fitting), static_cast<double>(UINT32_MAX)))
                   : 0;
  content::AppendLine(box, "/Tx BMC");
  content::StateStore(box);
  content::SetFillColor(box, &c->textColor);
  int32_t top = -1;
  if (selection == kNoSelection || selection >= count) {
    const uint32_t shown = std::min(lines, count);
    for (uint32_t i = 0; i < shown; ++i) content::TextOut(box, 1, i * pitch + gap / 2, 0, items[i]);
  } else {
    const uint32_t first = lines > 0 ? selection - selection % lines : 0;
    const uint32_t shown = std::min(lines, count - first);
    const TPDFColor inverse = Inverse(c->textColor);
    bool textColour = true;
    for (uint32_t i = first; i < first + shown; ++i) {
      const double y = (i - first) * pitch;
      if (i == selection) {
        content::EndText(box);
        content::SetFillColor(box, &c->textColor);
        content::PathOp(box, "n");
        content::Rectangle(box, 0, y, content::GetWidth(box), (i - first + 1) * pitch + gap / 2);
        content::PathOp(box, "f");
        content::SetFillColor(box, &inverse);
        textColour = false;
      } else if (!textColour) {
        content::SetFillColor(box, &c->textColor);
        textColour = true;
      }
      content::TextOut(box, 1, y + gap / 2, 0, items[i]);
    }
    top = static_cast<int32_t>(std::min<uint32_t>(first, INT32_MAX));
  }
  content::StateRestore(box);
  Raw(box, " EMC\n");
  return top;
}

}  // namespace orvo::interactive
